// Save files: the quick save "Quick.sav" and the numbered saves
// "Save%04d.sav" of the save folder share one form: a 16-byte head (magic
// "SAVE", version, thumbnail size and offset), the 404-byte snapshot record,
// the compressed thumbnail, then the bytes of every non-empty block in block
// order.
//
// Writers go through the file layer's temporary file: the old file is
// replaced only once every byte of the new one is on the disk, so a failed or
// interrupted save leaves the last good file whole. Readers check the head
// against the file's size (the thumbnail and the blocks, summed in 64 bits,
// within the bytes there are) before they allocate anything; whether the
// blocks make sense for this game is the restore's check.
#pragma once
#include "core/config.h"
#include "frontend/frontend.h"

#include <cstddef>

struct Material;

constexpr char kSaveMagic[4] = {'S', 'A', 'V', 'E'};
constexpr u32 kSaveVersion = 0x00010001;
constexpr u32 kSaveHeaderSize = 420;
// The thumbnail's 256 x 256 5-6-5 pixels, and the most bytes their
// compressed form may take in a file.
constexpr u32 kSaveThumbnailBytes = kSaveThumbnailSize * kSaveThumbnailSize * 2;
// "Save%04d.sav": four digits.
constexpr i32 kSaveNumberMax = 9999;

struct SaveFileHeader {
  char magic[4];
  u32 version;
  u32 thumbnailSize;    // 0 in "Quick.sav" and in a save whose picture did not fit
  u32 thumbnailOffset;  // 420 in a numbered save, 0 in "Quick.sav"
  GameState state;      // block data words: file offsets, which readers ignore
};
static_assert(sizeof(SaveFileHeader) == kSaveHeaderSize);

// G_InstallPath followed by "Save"; rebuilt by every reader and writer.
constexpr u32 kSaveDirSize = kConfigStringSize;
extern char gSaveDir[kSaveDirSize];
// False when the folder's path does not fit.
bool SaveDir_Build();
// Builds gSaveDir and creates the folder when it is missing.
bool SaveDir_Make();

// The head of a save file before the blocks of state: every descriptor
// holds the file offset where its bytes begin (an empty block, where the
// next block's bytes begin). False when the file would pass 4 GiB.
bool SaveFile_Describe(const GameState& state, u32 thumbnailSize, u32 thumbnailOffset, SaveFileHeader* header);
// Checks a read head against the file's size and lays the blocks out from
// their sizes: *state gets the record with each block's data word set to the
// file offset of its bytes. False for another magic or version, or a
// thumbnail or blocks that do not fit the file.
bool SaveFile_Layout(const SaveFileHeader& header, u64 fileSize, GameState* state);
// Reads the head of an open save file and checks it (SaveFile_Layout).
bool SaveFile_ReadHead(u32 file, SaveFileHeader* header, GameState* layout);
// Writes the record and its blocks (and a compressed thumbnail of
// thumbnailSize bytes) to path, the file's time set to savedAt (seconds
// since 1970); 1 when written, 0 (the old file as it was) when not.
i32 SaveFile_Write(const char* path, const GameState& state, const u8* thumbnail, u32 thumbnailSize,
                   u32 thumbnailOffset, i64 savedAt);
// Reads a save file into *slot (a record of its own, every block a copy);
// 1 when read, 0 (nothing changed) when it cannot be opened or is damaged.
i32 SaveFile_Read(const char* path, GameState** slot);

// The path of a numbered save in gSaveDir; false when it does not fit.
bool SaveFile_NumberedPath(i32 number, char* out, size_t size);
// A listed file's save number: the decimal value of the digits among its
// fifth to eighth characters ("Quick.sav" gives 0).
i32 SaveFile_NumberOfName(const char* fileName);
// The number of a new save: the lowest that no listed save uses and whose
// file is not in the save folder either (a file the list does not hold is
// never replaced); -1 when every number is taken.
i32 SaveFile_ChooseNumber(const i32* listed, i32 count);

// Compresses a 256 x 256 picture into out (kSaveThumbnailBytes); its size,
// or 0 when it does not fit (the save then holds no thumbnail).
u32 SaveThumbnail_Encode(const u16* picture, u8* out);
// Fills a material for a single-frame 5-6-5 picture whose pixels lie at the
// space address pixels, as the material loader fills one.
void SaveThumbnail_MakeTexture(Material* m, const char* name, u32 pixels, i32 width, i32 height);

// The save list's name of a level part: an entry of the table of 19 levels
// by 6 parts, each "Level<n> Part<m>" (the game's place names for its 25
// parts are game text this program does not hold). Numbers outside the table
// (the main menu's level list reaches part 7, a file may hold anything) are
// named the same way without a look-up.
const char* LevelPart_Name(i32 level, i32 part);
