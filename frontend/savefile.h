// Save files: a 16-byte head (magic "SAVE", version, thumbnail size and
// offset), the 404-byte snapshot record, the thumbnail, then the bytes of
// every non-empty block in block order.
#pragma once
#include "frontend/frontend.h"

constexpr char kSaveMagic[4] = {'S', 'A', 'V', 'E'};
constexpr u32 kSaveVersion = 0x00010001;
constexpr u32 kSaveHeaderSize = 420;

struct SaveFileHeader {
  char magic[4];
  u32 version;
  u32 thumbnailSize;    // 0 in "Quick.sav"
  u32 thumbnailOffset;  // 420 in a numbered save, 0 in "Quick.sav"
  GameState state;      // block data words: file offsets, which readers ignore
};
static_assert(sizeof(SaveFileHeader) == kSaveHeaderSize);

constexpr u32 kSaveDirSize = 300;
// G_InstallPath followed by "Save"; rebuilt by every reader and writer.
extern char gSaveDir[kSaveDirSize];

// The head of a save file ready to be written before the blocks of state:
// every descriptor holds the file offset where its bytes begin.
void SaveFile_Describe(const GameState& state, u32 thumbnailSize, SaveFileHeader* header);
// Checks a read head against the file's size and lays the blocks out from
// their sizes: *state gets the record with each block's data word set to the
// file offset of its bytes. False for another magic or version, or blocks
// that do not fit the file.
bool SaveFile_Layout(const SaveFileHeader& header, u64 fileSize, GameState* state);
// Reads a save file into *slot (a record of its own, every block a copy);
// 1 when read, 0 (nothing changed) when it cannot be opened or is damaged.
i32 QuickSave_Read(const char* path, GameState** slot);

// The save list's name of a level part: an entry of the table of 19 levels
// by 6 parts, each "Level<n> Part<m>" (the game's place names for its 25
// parts are game text this program does not hold). Numbers outside the table
// (the main menu's level list reaches part 7, a file may hold anything) are
// named the same way without a look-up.
const char* LevelPart_Name(i32 level, i32 part);
