// The save/load page: the save list (its entries, the eight comparators and
// the sort), the page's commands (write, load, delete), its drawing with the
// hover pass, and its input with double click and auto-repeat.
#include "frontend/saveload.h"

#include "actors/group.h"
#include "audio/sound.h"
#include "core/file.h"
#include "core/input.h"
#include "core/log.h"
#include "core/lzh.h"
#include "core/sort.h"
#include "core/space.h"
#include "core/str.h"
#include "core/timer.h"
#include "core/window.h"
#include "frontend/menu.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "render/font.h"
#include "render/material.h"
#include "render/primitives.h"
#include "render/render.h"
#include "render/view.h"
#include "world/level.h"

#include <cstdio>
#include <cstring>
#include <vector>

// Shows the save files as a sortable list and runs the commands on the selected one. The first
// SaveLoadPage_Frame of a visit reads the folder through OpenPage; each frame then makes the
// preview if it is missing, draws, and marks the rectangles under the pointer. SaveLoadPage_Input
// turns the mouse and the menu keys into commands through Press and Act. Back and a successful
// load set gEscPressed just as the key does, and SaveLoadPage_Leave then frees the list and resets
// the page. The selection is an index, so code that reorders or shrinks the list must also set it
// again and drop the preview.
RecordArray gSaveList;
i32 gSavePageReady = 0, gSaveListFirst = 0, gSaveListSelected = -1, gSaveListSortKey = 0;
i32 gSaveListDescending = 1, gSaveListShowTime = 0;
i32 gSavePreviewReady = 0, gSavePreviewMaterial = -1, gSaveDeleteAsked = 0, gSaveButtonEnabled = 0;

// Positions are in 640 x 480 units. The rows are 20 high and 21 apart, the same pitch DrawRows
// uses for its text, so both must change together. On the screen the Time caption stands left of
// Date, although its id is the higher one.
MenuHotRect gSaveHotRects[kSaveHotRectCount] = {
    {kSaveButtonLoad, 85, 90, 100, 30, 0, 0, 0, 1},
    {kSaveButtonSave, 85, 162, 100, 30, 0, 0, 0, 1},
    {kSaveButtonDelete, 455, 90, 100, 30, 0, 0, 0, 1},
    {kSaveButtonBack, 455, 162, 100, 30, 0, 0, 0, 1},
    {kSaveRowFirst + 0, 100, 264, 433, 20, 0, 0, 0, 0},
    {kSaveRowFirst + 1, 100, 285, 433, 20, 0, 0, 0, 0},
    {kSaveRowFirst + 2, 100, 306, 433, 20, 0, 0, 0, 0},
    {kSaveRowFirst + 3, 100, 327, 433, 20, 0, 0, 0, 0},
    {kSaveRowFirst + 4, 100, 348, 433, 20, 0, 0, 0, 0},
    {kSaveRowFirst + 5, 100, 369, 433, 20, 0, 0, 0, 0},
    {kSaveRowFirst + 6, 100, 390, 433, 20, 0, 0, 0, 0},
    {kSaveRowFirst + 7, 100, 411, 433, 20, 0, 0, 0, 0},
    {kSaveScrollUp, 534, 273, 25, 48, 1, 0, 0, 1},
    {kSaveScrollDown, 534, 372, 25, 48, 1, 0, 0, 1},
    {kSaveCaptionName, 160, 242, 100, 20, 0, 0, 0, 0},
    {kSaveCaptionPlayTime, 345, 242, 70, 20, 0, 0, 0, 0},
    {kSaveCaptionTime, 436, 242, 44, 20, 0, 0, 0, 0},
    {kSaveCaptionDate, 491, 242, 44, 20, 0, 0, 0, 0},
};

namespace {

constexpr u32 kSpaceSaveThumbnail = SpaceTag("SVTH");
constexpr i32 kListCapacity = 8, kListGrowth = 2;
constexpr i32 kSoundAct = kMenuSoundClick, kSoundHover = kMenuSoundHover;

// The gRealTimeMs of the last row click that did not load; RowClick measures a double click from
// it.
u32 gLastRowClickMs = 0;

// ---- The list ---------------------------------------------------------------

SaveListEntry* Entry(i32 index) { return RecordArray_Get<SaveListEntry>(&gSaveList, index); }

u32 ThumbnailOf(const SaveListEntry& e) { return e.header.thumbnailOffset; }

// The thumbnail copies are allocations of their own, reachable only through the entries, so they
// are freed before the array that holds their addresses.
void FreeEntries() {
  for (i32 i = 0; i < gSaveList.count; ++i) Space_Free(ThumbnailOf(*Entry(i)));
  RecordArray_Free(&gSaveList);
}

// When the file cannot be examined this is the local time of second 0, not an error; a file that
// is missing is then left out by SaveList_AddFile, which cannot open it.
SaveTime TimeOfFile(const char* path) {
  PlatFsInfo info;
  return SaveTime_Local(PlatFs_Stat(path, &info) ? info.writeTime : 0);
}

// Sort keys of an entry, most significant first.
struct Keys {
  // 64 bits hold both the signed level numbers and the full unsigned range of the play time, so
  // one comparison serves every key.
  i64 k[3];
  i32 n;
};

// Date and time of day are separate keys: key 2 ignores the hour and key 3 ignores the day, so
// 09:00 today and 09:00 last year tie under key 3.
Keys KeysOf(const SaveListEntry& e, i32 key) {
  const GameState& s = e.header.state;
  const SaveTime& t = e.time;
  switch (key) {
    case 0: return {{s.level, s.part, 0}, 2};
    case 1: return {{s.playTimeSeconds, 0, 0}, 1};
    case 2: return {{t.year, t.month, t.day}, 3};
    default: return {{t.hour, t.minute, t.second}, 3};
  }
}

// -1 when a comes first, else 1 (ties too): the larger keys first when
// descending, the smaller ones otherwise.
template <i32 Key, bool Descending>
i32 SaveList_Cmp(const void* a, const void* b) {
  const Keys x = KeysOf(*static_cast<const SaveListEntry*>(a), Key);
  const Keys y = KeysOf(*static_cast<const SaveListEntry*>(b), Key);
  // The first key that differs decides. Descending, level 4 part 1 comes before level 3 part 2,
  // because the parts are not looked at once the levels differ.
  for (i32 i = 0; i < x.n; ++i)
    if (x.k[i] != y.k[i]) return (Descending ? x.k[i] > y.k[i] : x.k[i] < y.k[i]) ? -1 : 1;
  return 1;
}

constexpr SortCompareFn kComparators[8] = {
    SaveList_Cmp<0, true>,  SaveList_Cmp<1, true>,  SaveList_Cmp<2, true>,  SaveList_Cmp<3, true>,
    SaveList_Cmp<0, false>, SaveList_Cmp<1, false>, SaveList_Cmp<2, false>, SaveList_Cmp<3, false>,
};

// Builds the list from nothing. The array is initialised before the folder is tried, so a folder
// that cannot be made leaves an empty list that can still be used.
void ReadFolder() {
  FreeEntries();
  RecordArray_Init(&gSaveList, sizeof(SaveListEntry), kListCapacity, kListGrowth);
  if (!SaveDir_Make()) return;
  char path[kSaveDirSize + 16];
  if (Str_Concat(path, sizeof path, {gSaveDir, "\\Quick.sav"}) < sizeof path) {
    const SaveTime t = TimeOfFile(path);
    // The quick save is added by name because the pattern below does not match it. When there is
    // none, SaveList_AddFile returns without an entry.
    SaveList_AddFile("Quick.sav", &t);
  }
  if (Str_Concat(path, sizeof path, {gSaveDir, "\\Save????.sav"}) >= sizeof path) return;
  FindData f;
  const i32 find = File_FindFirst(path, &f);
  for (bool more = find >= 0; more; more = File_FindNext(find, &f)) {
    // A folder can match the pattern too, and is passed over.
    if (f.attributes & PLATFS_ATTR_DIRECTORY) continue;
    const SaveTime t = SaveTime_Local(FindData_WriteSeconds(f));
    SaveList_AddFile(f.name, &t);
  }
  if (find >= 0) File_FindClose(find);
}

// ---- Commands ------------------------------------------------------------------

void Select(i32 index) {
  gSaveListSelected = index;
  SaveLoadPage_ReleasePreview();
}

// Scrolls so that the last entry is in the bottom row: with 11 entries the first shown is 3 and
// the rows hold 3 to 10. Up to 8 entries need no scrolling.
void ShowLastRows() { gSaveListFirst = gSaveList.count > kSaveListRows ? gSaveList.count - kSaveListRows : 0; }

// ---- Drawing ---------------------------------------------------------------------

// Text in 640 x 480 units at (x, y), left-aligned or centred on x, with its
// shadow offset units below and to the right.
void DrawText(const char* text, f32 x, f32 y, f32 size, u32 colour, f32 offset, u32 shadow, bool centred) {
  // Font_TextWidth is multiplied by the size, so centring is worked out in 640 x 480 units, before
  // the screen scale is applied.
  if (centred) x -= Font_TextWidth(text) * size * 0.5f;
  const f32 sx = gScreenScaleX, sy = gScreenScaleY;
  // The shadow goes first so that the text covers it where they overlap.
  Font_DrawText(text, (x + offset) * sx, (y + offset) * sy, size * sx, shadow);
  Font_DrawText(text, x * sx, y * sy, size * sx, colour);
}

void TextState() {
  R_ColorCombine(kCombineTextureVertex);
  R_AlphaCombine(kCombineTextureVertex);
  R_BlendMode(kBlendAlpha);
}

// Decodes the selected entry's thumbnail into a material, once per selection. An entry without a
// thumbnail leaves gSavePreviewReady at 0, so DrawPreview shows a plain plate and the frame writes
// "Quick Save" over it.
void MakePreview() {
  if (gSavePreviewReady) return;
  const SaveListEntry* e = SaveList_Selected();
  if (!e) return;
  gSavePreviewMaterial = -1;
  const u32 packed = ThumbnailOf(*e);
  const u8* in = packed ? static_cast<const u8*>(Space_Span(packed, e->header.thumbnailSize)) : nullptr;
  if (!in) return;
  const u32 pixels = Space_AllocUninit(kSaveThumbnailBytes, kSpaceMaterialPixels);
  u8* out = static_cast<u8*>(Space_Span(pixels, kSaveThumbnailBytes));
  if (!out) return;
  // LZH_DecodeMem takes both lengths by address, so it is given local copies and the entry's
  // stored size stays as it was. That size was held to kSaveThumbnailBytes when the entry was
  // added.
  u32 inLen = e->header.thumbnailSize, outLen = kSaveThumbnailBytes;
  LZH_DecodeMem(in, out, &inLen, &outLen);
  Material m;
  SaveThumbnail_MakeTexture(&m, "Screen Shot", pixels, kSaveThumbnailSize, kSaveThumbnailSize);
  gSavePreviewMaterial = Materials_Merge(&m);
  gSavePreviewReady = gSavePreviewMaterial >= 0;
}

void DrawPreview() {
  if (!gSavePreviewReady) {
    Ui_FillRect(225, 67, 188, 141, 0x2F7F7F7Fu);
    return;
  }
  // The picture's rows run from the top, texture rows from v = 0.
  const f32 sx = gScreenScaleX, sy = gScreenScaleY, s = gTexCoordScale;
  // The picture fills 225 to 413 by 67 to 208, the same area as the plate. The texture coordinates
  // leave out the outer hundredth on each side, about 2.5 of 256 pixels.
  const f32 x0 = 225 * sx, x1 = 413 * sx, y0 = 67 * sy, y1 = 208 * sy, lo = 0.01f * s, hi = 0.99f * s;
  ScreenRect r{{{x0, y0, lo, lo}, {x0, y1, lo, hi}, {x1, y1, hi, hi}, {x1, y0, hi, lo}}, gSavePreviewMaterial};
  Draw_SaveSlotImage(&r, 0.0f, 0.0f, 1.0f);
}

// Reads the mark left by the last HoverPass. That pass runs after the drawing, so a highlight
// appears one frame after the pointer arrives.
bool Hovered(i32 id) {
  for (const MenuHotRect& r : gSaveHotRects)
    if (r.id == id) return r.flags & kHotHovered;
  return false;
}

bool Pressed(i32 id) {
  for (const MenuHotRect& r : gSaveHotRects)
    if (r.id == id) return (r.flags & kHotPressed) != 0;
  return false;
}

void DrawButtons(i32 common) {
  i32 frame = 0;
  const Model* plate = MenuArt_Model(common, "BUTTON0", &frame);
  for (const Vec3& at : {Vec3{400, 230, 170}, Vec3{400, 230, 80}, Vec3{400, -230, 170}, Vec3{400, -230, 80}})
    MenuArt_Draw(plate, frame, at);
  TextState();
  gCurrentFontIndex = 1;
  const struct {
    i32 id;
    const char* text;
    f32 x, y;
  } captions[4] = {{kSaveButtonLoad, "Load", 135, 90},
                   {kSaveButtonSave, "Save", 135, 162},
                   {kSaveButtonDelete, "Delete", 504, 90},
                   {kSaveButtonBack, "Back", 504, 162}};
  for (const auto& c : captions) {
    // While saving is not possible the Save caption is dim and takes no hover or pressed look,
    // whatever its rectangle's flags say.
    if (c.id == kSaveButtonSave && !gSaveButtonEnabled) {
      DrawText(c.text, c.x, c.y, 26, 0x7F4F4F4Fu, 2, 0x7F000000u, true);
      continue;
    }
    const bool hover = Hovered(c.id);
    // A pressed button's shadow moves from 2 units below and right of the text to 1 unit above and
    // left, which makes the caption look pushed in.
    DrawText(c.text, c.x, c.y, hover ? 28.0f : 26.0f, hover ? kOpaqueWhite : 0xFF8F8F8Fu, Pressed(c.id) ? -1.0f : 2.0f,
             0xFF000000u, true);
  }
}

void DrawRows() {
  char text[40];
  // row is the place on the screen and i the entry in the list; drawing stops at whichever runs
  // out first.
  for (i32 row = 0, i = gSaveListFirst; row < kSaveListRows && i < gSaveList.count; ++row, ++i) {
    const SaveListEntry* e = Entry(i);
    if (!e) break;
    const bool selected = i == gSaveListSelected;
    const f32 size = selected ? 16.0f : 14.0f, y = 269.0f + 21.0f * f32(row);
    const u32 colour = selected ? 0xFFFFCC00u : 0xFFBF6F00u;
    const GameState& s = e->header.state;
    DrawText(LevelPart_Name(s.level, s.part), 100, y, size, colour, 1, 0xFF000000u, false);
    const u32 t = s.playTimeSeconds;
    // Hours are not wrapped at 24: 3725 seconds show as 1:02:05 and 90000 as 25:00:00.
    std::snprintf(text, sizeof text, "%u:%02u:%02u", t / 3600, t / 60 % 60, t % 60);
    DrawText(text, 348, y, size, colour, 1, 0xFF000000u, false);
    const SaveTime& when = e->time;
    if (gSaveListShowTime) std::snprintf(text, sizeof text, "%d:%02d:%02d", when.hour, when.minute, when.second);
    else std::snprintf(text, sizeof text, "%02d.%02d.%d", when.month, when.day, when.year);
    DrawText(text, 442, y, size, colour, 1, 0xFF000000u, false);
  }
}

void DrawBorders(i32 common) {
  i32 frame = 0;
  MenuArt_Draw(MenuArt_Model(common, "SAVEBORDER1", &frame), frame, {400, 0, 0});
  MenuArt_Draw(MenuArt_Model(common, "SAVEBORDER2", &frame), frame, {400, 0, 0});
  // The arrow models are drawn over the border only while the pointer is on an arrow, in a second
  // form while it is pressed.
  if (Hovered(kSaveScrollUp)) {
    const char* name = Pressed(kSaveScrollUp) ? "SAVEBUT_UP2" : "SAVEBUT_UP1";
    MenuArt_Draw(MenuArt_Model(common, name, &frame), frame, {400, 0, 0});
  }
  if (Hovered(kSaveScrollDown)) {
    const char* name = Pressed(kSaveScrollDown) ? "SAVEBUT_DOWN2" : "SAVEBUT_DOWN1";
    MenuArt_Draw(MenuArt_Model(common, name, &frame), frame, {400, 0, 0});
  }
}

// Refreshes the hover marks and the cursor shape for the next frame. It does nothing in the frame
// that opened the delete question, so the cursor is left alone there.
void HoverPass() {
  if (gSaveDeleteAsked) return;
  Cursor_SetShape(0);
  for (MenuHotRect& r : gSaveHotRects) {
    // Mouse_InRect takes fractions of the screen, hence the division by 640 and 480. Leaving a
    // rectangle clears all its flags, the pressed one included.
    if (!Mouse_InRect(f32(r.x) / 640.0f, f32(r.y) / 480.0f, f32(r.x + r.w) / 640.0f, f32(r.y + r.h) / 480.0f)) {
      r.flags = 0;
      continue;
    }
    const bool sounds = r.hoverSound && (r.id != kSaveButtonSave || gSaveButtonEnabled);
    // The sound plays only on entering, when the hover mark is not yet set; without that test it
    // would play in every frame the pointer rests there.
    if (!(r.flags & kHotHovered) && sounds) MenuSound_Play(kSoundHover);
    r.flags |= kHotHovered;
    Cursor_SetShape(gMouseButtons.held[0] ? 3 : 2);
  }
}

void OpenPage() {
  gSaveDeleteAsked = 0;
  // Unsigned subtraction makes the stored time exactly kSaveDoubleClickMs old, and RowClick wants
  // less than that, so the first click on the row selected at opening cannot load it.
  gLastRowClickMs = gRealTimeMs - kSaveDoubleClickMs;  // no click of an earlier visit counts
  ReadFolder();
  // Index 0 is chosen before the sort, so it ends up meaning the first entry in sorted order, not
  // the first one read.
  gSaveListSelected = gSaveList.count > 0 ? 0 : -1;
  gSaveListFirst = 0;
  // Saving needs a loaded level and gSaveAllowed; SaveGame_Write clears the flag after a save.
  gSaveButtonEnabled = gLevelLoaded ? gSaveAllowed : 0;
  Interface_Group("I_COMMON");
  SaveList_Sort(0);
  gSavePageReady = 1;
}

// ---- Input -----------------------------------------------------------------------

void ListUp() {
  if (gSaveListSelected <= 0) return;
  if (gSaveListSelected == gSaveListFirst) {
    if (gSaveListFirst == 0) return;
    --gSaveListFirst;
  }
  MenuSound_Play(kSoundAct);
  Select(gSaveListSelected - 1);
}

void ListDown() {
  if (gSaveListSelected < 0 || gSaveListSelected >= gSaveList.count - 1) return;
  // Scrolls only from the bottom row: with first 0 and selected 7, first becomes 1 and selected 8.
  if (gSaveListSelected == gSaveListFirst + kSaveListRows - 1) ++gSaveListFirst;
  MenuSound_Play(kSoundAct);
  Select(gSaveListSelected + 1);
}

// A load answers 0 and leaves the page; anything else 1.
i32 Load() {
  if (!SaveGame_LoadSelected()) return 1;
  // Leaves by the same way as Escape: SaveLoadPage_Input sees the flag after the command and calls
  // SaveLoadPage_Leave.
  gEscPressed = 1;
  return 0;
}

// A click on another row selects it and starts the double-click time; a second click on the same
// row within 400 ms loads it. A slower one only starts the time again.
i32 RowClick(i32 row) {
  if (gSaveList.count == 0) return 1;
  i32 index = gSaveListFirst + row;
  // A click on an empty row takes the last entry: with 3 entries, row 5 gives index 2.
  if (index > gSaveList.count - 1) index = gSaveList.count - 1;
  const u32 now = gRealTimeMs;
  if (index != gSaveListSelected) {
    Select(index);
    MenuSound_Play(kSoundAct);
    gLastRowClickMs = now;
    return 1;
  }
  if (now - gLastRowClickMs < kSaveDoubleClickMs) {
    MenuSound_Play(kSoundAct);
    return Load();
  }
  gLastRowClickMs = now;
  return 1;
}

// Time and Date share a column, so the first click on the one not shown only switches the column,
// and a further click sorts by it.
void CaptionClick(i32 id) {
  if (id == kSaveCaptionTime && !gSaveListShowTime) {
    gSaveListShowTime = 1;
    return;
  }
  if (id == kSaveCaptionDate && gSaveListShowTime) {
    gSaveListShowTime = 0;
    return;
  }
  if (gSaveList.count == 0) return;
  // The caption ids run in key order: 15 name, 16 play time, 17 date and 18 time become keys 0 to
  // 3.
  const i32 key = id - kSaveCaptionName;
  // Only a click on the current key turns the direction round; another key keeps it. The page
  // opens sorted by key 0 descending, so a first click on "Save Name" makes it ascending.
  if (key == gSaveListSortKey) gSaveListDescending ^= 1;
  gSaveListSortKey = key;
  SaveList_Sort(key);
  // The sort moves entries under the selected index, so the selection and the scroll position go
  // back to the top.
  Select(0);
  gSaveListFirst = 0;
}

// Carries out the command of a rectangle id and returns 0 only when a save was loaded. Rows and
// arrows are handled before the click sound because they play it themselves, and only when
// something happens.
i32 Act(i32 id) {
  if (id >= kSaveRowFirst && id < kSaveRowFirst + kSaveListRows) return RowClick(id - kSaveRowFirst);
  if (id == kSaveScrollUp || id == kSaveScrollDown) {
    (id == kSaveScrollUp ? ListUp : ListDown)();
    return 1;
  }
  MenuSound_Play(kSoundAct);
  switch (id) {
    case kSaveButtonLoad: return Load();
    case kSaveButtonSave:
      if (gSaveButtonEnabled) SaveGame_Write();
      break;
    case kSaveButtonDelete:
      gPopupText = "Are You Sure|You Want to Delete|Saved Game?";
      gSaveDeleteAsked = 1;
      // Nothing is deleted here: SaveGame_DeleteSelected is handed to the popup, and acts on
      // whatever entry is selected when it is called.
      Popup_Open(kPopupAsk, nullptr, SaveGame_DeleteSelected);
      break;
    case kSaveButtonBack: gEscPressed = 1; break;
    default: CaptionClick(id); break;
  }
  return 1;
}

// The held left button over a button: a click acts; a repeating button acts
// again each time its repeat time comes round; otherwise it shows pressed.
i32 Press() {
  Cursor_SetShape(3);
  MenuHotRect* r = MenuHotRects_Held(gSaveHotRects, kSaveHotRectCount);
  if (!r) return 1;
  if (MenuHotRect_Acts(r, kSaveRepeatMs)) return Act(r->id);
  r->flags |= kHotPressed;
  return 1;
}

}  // namespace

SaveTime SaveTime_Local(i64 seconds) {
  PlatLocalTime t{};
  // A time that cannot be converted gives all zeros, which sort below every real date.
  if (!Plat_LocalTime(seconds, &t)) return SaveTime{};
  return {u16(t.year), u16(t.month), u16(t.dayOfWeek), u16(t.day), u16(t.hour), u16(t.minute), u16(t.second), 0};
}

// Checks the file and copies its compressed thumbnail, so the preview needs no further file
// access. A file that cannot be opened is skipped silently; one that opens but fails a check is
// logged.
void SaveList_AddFile(const char* fileName, const SaveTime* time) {
  SaveListEntry e{};
  if (!fileName || Str_Concat(e.path, sizeof e.path, {gSaveDir, "\\", fileName}) >= sizeof e.path) return;
  e.number = SaveFile_NumberOfName(fileName);
  if (time) e.time = *time;
  const u32 file = File_Open(e.path, 0, 0);
  if (!file) return;
  GameState layout;
  // layout serves only the check of the head and is dropped. The size limit comes before the
  // allocation, so a damaged head cannot ask for more than an uncompressed picture takes.
  bool ok = SaveFile_ReadHead(file, &e.header, &layout) && e.header.thumbnailSize <= kSaveThumbnailBytes;
  const u32 size = ok ? e.header.thumbnailSize : 0;
  u32 thumbnail = 0;
  if (size) {
    thumbnail = Space_AllocUninit(size, kSpaceSaveThumbnail);
    void* bytes = Space_Span(thumbnail, size);
    ok = bytes && File_Read(file, bytes, size) == size;
  }
  File_Close(file);
  // From here on the word is a space address and no longer a file offset, also when it is 0.
  e.header.thumbnailOffset = thumbnail;
  if (!ok || RecordArray_Append(&gSaveList, &e) < 0) {
    // No entry took over the copy, so it must be freed here.
    Space_Free(thumbnail);
    Log_Add3("Save file not listed: ", e.path, nullptr);
  }
}

void SaveList_Sort(i32 key) {
  // Ascending comparators lie four places after the descending ones: key 2 becomes 6,
  // SaveList_Cmp<2, false>. Keys 4 to 7 pass unchanged.
  if (key >= 0 && key < 4 && !gSaveListDescending) key += 4;
  if (key < 0 || key >= 8 || gSaveList.count < 2) return;
  u8* records = RecordArray_At(&gSaveList, 0);
  if (records) SortWithSwap(records, size_t(gSaveList.count), sizeof(SaveListEntry), kComparators[key], nullptr);
}

SaveListEntry* SaveList_Selected() { return Entry(gSaveListSelected); }

// Takes a free number, snapshots the game, writes the file and lists it. The entry is read back
// from the finished file, so it goes through the same checks as the others.
i32 SaveGame_Write() {
  if (!gSaveButtonEnabled || !SaveDir_Make()) return 0;
  std::vector<u8> thumbnail(kSaveThumbnailBytes);
  const u32 thumbnailSize = SaveThumbnail_Encode(gSaveThumbnail, thumbnail.data());
  std::vector<i32> listed;
  for (i32 i = 0; i < gSaveList.count; ++i) listed.push_back(Entry(i)->number);
  const i32 number = SaveFile_ChooseNumber(listed.data(), i32(listed.size()));
  char path[kSaveDirSize + 16];
  if (number < 0 || !SaveFile_NumberedPath(number, path, sizeof path)) return 0;
  GameState* state = nullptr;
  GameState_Save(&state);
  const i32 written = state ? SaveFile_Write(path, *state, thumbnail.data(), thumbnailSize, kSaveHeaderSize,
                                             Plat_WallSeconds())
                            : 0;
  GameState_Free(&state);
  if (!written) {
    // Set when the snapshot or the write failed.
    gSaveFailed = 1;  // the line shown after the menu says so
    return 0;
  }
  char name[24];  // room for any number the compiler sees
  std::snprintf(name, sizeof name, "Save%04d.sav", number);
  const SaveTime t = TimeOfFile(path);
  SaveList_AddFile(name, &t);
  // The new entry is appended, not sorted in, so it is the last one, and the list is scrolled to
  // show it.
  Select(gSaveList.count - 1);
  ShowLastRows();
  gSaveButtonEnabled = 0;
  return 1;
}

i32 SaveGame_LoadSelected() {
  const SaveListEntry* e = SaveList_Selected();
  GameState* state = nullptr;
  if (!e || !SaveFile_Read(e->path, &state)) return 0;
  // Set before the restore, because the record may outlive this call as gPendingSnapshot.
  state->releaseAfterRestore = 1;
  if (!GameState_Restore(state)) {
    GameState_Free(&state);
    return 0;
  }
  // Restored at once; a save of another part is level start's to free.
  if (gPendingSnapshot != state) GameState_Free(&state);
  return 1;
}

void SaveGame_DeleteSelected() {
  SaveListEntry* e = SaveList_Selected();
  if (!e) return;
  // A failed removal counts only while the file is still there; an entry whose file has already
  // vanished is dropped from the list.
  if (!PlatFs_Remove(e->path) && File_Exists(e->path)) {
    Log_Add3("Cannot delete ", e->path, nullptr);
    return;
  }
  SaveLoadPage_ReleasePreview();
  // e points into the array, so its thumbnail must be freed before RecordArray_RemoveAt moves or
  // drops the record.
  Space_Free(ThumbnailOf(*e));
  RecordArray_RemoveAt(&gSaveList, gSaveListSelected);
  gSaveListSelected = gSaveList.count > 0 ? 0 : -1;
  gSaveListFirst = 0;
}

// May be called at any time, also twice: the material index is set to -1 once released.
void SaveLoadPage_ReleasePreview() {
  if (gSavePreviewMaterial >= 0) Materials_Release(gSavePreviewMaterial);
  gSavePreviewMaterial = -1;
  gSavePreviewReady = 0;
}

void SaveLoadPage_Frame() {
  TextState();
  R_AlphaCombine(kCombineTexture);
  // Opening happens in the drawing, before the preview is made, so the first frame already shows
  // the sorted list and the first picture.
  if (!gSavePageReady) OpenPage();
  MakePreview();
  DrawPreview();
  Ui_FillRect(80, 265, 465, 185, 0x2F7F7F7Fu);
  Ui_FillRect(80, 240, 465, 25, 0x3FFFFFFFu);
  Ui_FillBar(80, 265, 465, 1, 0x7FFFFFFFu, 0xFF000000u);
  const i32 common = Group_Find("I_COMMON");
  DrawButtons(common);
  TextState();
  gCurrentFontIndex = 0;
  if (!gSavePreviewReady && SaveList_Selected()) {
    DrawText("Quick", 320, 100, 34, 0xFFB5A69Cu, 5, 0xFF000000u, true);
    DrawText("Save", 320, 150, 34, 0xFFB5A69Cu, 5, 0xFF000000u, true);
  }
  DrawText("Save Name", 210, 250, 15, 0xFFFFCC00u, 3, 0xFF000000u, true);
  DrawText("In Game", 380, 250, 15, 0xFFFFCC00u, 3, 0xFF000000u, true);
  DrawText("Time / Date", 485, 250, 15, 0xFFFFCC00u, 3, 0xFF000000u, true);
  DrawRows();
  if (common >= 0) DrawBorders(common);
  HoverPass();
  // Left as the menu's list leaves it.
  R_AlphaCombine(kCombineConstant);
  R_BlendMode(kBlendOpaque);
  R_ConstantColor(0xFF000000u);
}

// Handles one frame of input. Once a load has answered 0, the keys that follow are skipped, so one
// frame cannot load and then move the selection.
i32 SaveLoadPage_Input() {
  gSaveDeleteAsked = 0;
  i32 answer = 1;
  if (gMouseButtons.held[0]) {
    answer = Press();
  } else {
    MenuHotRects_Release(gSaveHotRects, kSaveHotRectCount);
  }
  if (answer && gMenuUp) ListUp();
  if (answer && gMenuDown) ListDown();
  if (answer && gEnterPressed) answer = Load();
  // Tested last, so a flag set by Back or by a load during this call closes the page at once.
  if (gEscPressed) {
    SaveLoadPage_Leave();
    Input_Flush();
  }
  return answer;
}

void SaveLoadPage_Leave() {
  Input_Flush();
  SaveLoadPage_ReleasePreview();
  FreeEntries();
  gSavePageReady = 0;
  // Old hover and pressed marks would otherwise show in the first frame of the next visit, which
  // draws the buttons before its hover pass.
  for (MenuHotRect& r : gSaveHotRects) r.flags = 0;
  gSaveListDescending = 1;
  gSaveListSortKey = 0;
  gMenuSaveLoadPage = 0;
  // Cleared so that the key press that closed the page is not taken again by the menu behind it.
  gEscPressed = gKeyDownEvent = 0;
  gSaveListShowTime = 0;
  Cursor_SetShape(0);
}
