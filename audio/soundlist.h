// The sample list file form (".lst" and ".ls3"): a RecordArray header, 48-byte
// records and the sample bytes each record names by file offset.
#pragma once
#include "audio/sound.h"

// Checks a whole list file image: the record count (0 for none), or -1 when
// the header is short, the record size is not 48, or the records or any
// sample's bytes reach past the end. *recordsAt gets the records' offset.
i32 SoundList_Check(const u8* image, u32 size, u32* recordsAt);
// Merges a list file image into gSoundList2D (or gSoundList3D); as
// SoundList_Load.
i32 SoundList_LoadImage(const u8* image, u32 size, SoundBank* bank, bool threeD);
