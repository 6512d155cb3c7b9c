// Box-average shrinking of 5-6-5 pictures (the save thumbnail).
#pragma once
#include "core/types.h"

// Shrinks src (srcWidth x srcHeight, rows without padding) into dst
// (dstWidth x dstHeight), every destination pixel the average of a box of
// about srcWidth/dstWidth x srcHeight/dstHeight source pixels, each colour
// field summed in place. The destination is written completely; boxes are
// at least one pixel and are kept inside the source.
void Image565_Downscale(const u16* src, i32 srcWidth, i32 srcHeight, u16* dst, i32 dstWidth,
                        i32 dstHeight);
