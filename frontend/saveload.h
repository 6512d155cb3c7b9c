// The save/load page: in place of the main menu's list while
// gMenuSaveLoadPage is set, it lists the save folder's files (the quick save
// and the numbered saves) eight rows at a time with their level part, play
// time and date or time, shows the selected save's thumbnail, and offers
// Load, Save (while a game runs and saving is allowed, once per visit),
// Delete (after a question) and Back. Clicking a column's caption sorts the
// list. Each visit reads the folder again and forgets the list on leaving.
//
// The page is drawn by the main page's hook (SaveLoadPage_Frame, which also
// finds the hovered buttons) and reads the input in the main menu's turn
// (SaveLoadPage_Input, before the frame's drawing).
#pragma once
#include "core/containers.h"
#include "frontend/menupage.h"
#include "frontend/savefile.h"

// A local date and time, laid out as the system's SYSTEMTIME.
struct SaveTime {
  u16 year, month, dayOfWeek, day, hour, minute, second, milliseconds;
};
static_assert(sizeof(SaveTime) == 16);
// The local date and time of a moment (seconds since 1970).
SaveTime SaveTime_Local(i64 seconds);

// One record of gSaveList.
struct SaveListEntry {
  char path[kSaveDirSize];  // gSaveDir, '\', the file name
  i32 number;               // SaveFile_NumberOfName of the file name
  SaveTime time;            // the file's time, local
  // The file's head; its thumbnailOffset word holds the space address of a
  // copy of the compressed thumbnail (0 when the file has none).
  SaveFileHeader header;
};

extern RecordArray gSaveList;
extern i32 gSavePageReady;       // the folder was read for this visit
extern i32 gSaveListFirst;       // first shown row
extern i32 gSaveListSelected;    // -1 none
extern i32 gSaveListSortKey;     // the last sort key, 0..3
extern i32 gSaveListDescending;  // 1 at the start of each visit
extern i32 gSaveListShowTime;    // the last column shows times instead of dates
extern i32 gSavePreviewReady;
extern i32 gSavePreviewMaterial;  // the material showing the selected thumbnail, -1 none
extern i32 gSaveDeleteAsked;      // the delete question was opened this frame
extern i32 gSaveButtonEnabled;    // Save works (once per visit)
constexpr i32 kSaveListRows = 8;
constexpr u32 kSaveRepeatMs = 300;   // held scroll arrows act again after this
constexpr u32 kSaveDoubleClickMs = 400;

// The page's buttons (repeating ones act again every kSaveRepeatMs).
constexpr i32 kSaveHotRectCount = 18;
extern MenuHotRect gSaveHotRects[kSaveHotRectCount];
enum : i32 {
  kSaveButtonLoad = 1,
  kSaveButtonSave = 2,
  kSaveButtonDelete = 3,
  kSaveButtonBack = 4,
  kSaveRowFirst = 5,  // 5..12: rows 0..7
  kSaveScrollUp = 13,
  kSaveScrollDown = 14,
  kSaveCaptionName = 15,
  kSaveCaptionPlayTime = 16,
  kSaveCaptionDate = 17,
  kSaveCaptionTime = 18,
};

// Reads one file of the save folder into a new entry; a file that cannot be
// read, or whose head or thumbnail does not check out, is not listed.
void SaveList_AddFile(const char* fileName, const SaveTime* time);
// Key 0 level and part, 1 play time, 2 date, 3 time of day; descending while
// gSaveListDescending is set, else ascending (keys 4 to 7 take the ascending
// comparators directly).
void SaveList_Sort(i32 key);
// The selected entry, or null.
SaveListEntry* SaveList_Selected();

// The page's commands: a new numbered save of the running game, added to the list and selected; the selected save
// loaded (restored at once in the running part, else the part switches);
// the selected save's file deleted with its entry.
i32 SaveGame_Write();
i32 SaveGame_LoadSelected();
void SaveGame_DeleteSelected();
// Drops the preview material; the next frame makes it again for the
// selected entry.
void SaveLoadPage_ReleasePreview();
