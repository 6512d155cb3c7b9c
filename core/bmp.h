// 24-bit BMP files from 16-bit RGB 5-6-5 images (screenshots, frame captures).
#pragma once
#include "core/types.h"

// Writes pixels (top-down rows of width 5-6-5 values) as a bottom-up 24-bit
// BMP. Creates the file only when no file of that name exists; the bytes go
// to a temporary file that replaces nothing until it is complete. 1, or 0
// when the file exists, cannot be made or was not written completely.
int Bmp_Write565(const char* name, i32 width, i32 height, const u16* pixels);

// Bytes of one stored row: width x 3 rounded up to a multiple of 4.
inline u64 Bmp_RowSize(i32 width) { return (u64(width) * 3 + 3) & ~u64(3); }
