// The quick-save file "Quick.sav" in the save folder: a 16-byte head, the
// 404-byte snapshot record and the bytes of every non-empty block in block
// order. Numbered saves share the form; their page is not built yet.
//
// The file layer replaces the old file only when every write succeeded, so a
// failed save leaves the last good "Quick.sav" as it was. The reader checks
// the head and that the blocks fit the file; whether the blocks themselves
// make sense for this game is the restore's check.
#include "frontend/savefile.h"

#include "core/config.h"
#include "core/file.h"
#include "core/log.h"
#include "core/space.h"
#include "core/str.h"
#include "platform/fs.h"

#include <cstdio>
#include <cstring>

char gSaveDir[kSaveDirSize];

namespace {

constexpr u32 kBlockSpace = kSpaceBlob;

void BuildSaveDir() { Str_Concat(gSaveDir, sizeof gSaveDir, {G_InstallPath, "Save"}); }

bool MakeSaveDir() { return File_Exists(gSaveDir) || PlatFs_MakeDir(gSaveDir); }

void QuickSavePath(char* out, size_t size) { Str_Concat(out, size, {gSaveDir, "\\Quick.sav"}); }

}  // namespace

const char* LevelPart_Name(i32 level, i32 part) {
  constexpr i32 kLevels = 19, kParts = 6, kNameSize = 32;
  static char table[kLevels * kParts][kNameSize];
  static char outside[kNameSize];
  if (level < 1 || level > kLevels || part < 1 || part > kParts) {
    std::snprintf(outside, sizeof outside, "Level%d Part%d", level, part);
    return outside;
  }
  char* name = table[(level - 1) * kParts + (part - 1)];
  if (!name[0]) std::snprintf(name, kNameSize, "Level%d Part%d", level, part);
  return name;
}

bool SaveFile_Layout(const SaveFileHeader& header, u64 fileSize, GameState* state) {
  if (std::memcmp(header.magic, kSaveMagic, 4) != 0 || header.version != kSaveVersion) return false;
  u64 at = u64(kSaveHeaderSize) + header.thumbnailSize;
  if (at > fileSize) return false;
  *state = header.state;
  for (Blob& b : state->blocks) {
    if (b.byteSize > fileSize - at) return false;
    b.data = Addr32<u8>(u32(at));  // file offset of the block's bytes
    at += b.byteSize;
  }
  return true;
}

void SaveFile_Describe(const GameState& state, u32 thumbnailSize, SaveFileHeader* header) {
  std::memset(header, 0, sizeof *header);
  std::memcpy(header->magic, kSaveMagic, 4);
  header->version = kSaveVersion;
  header->thumbnailSize = thumbnailSize;
  header->thumbnailOffset = thumbnailSize ? kSaveHeaderSize : 0;
  header->state = state;
  header->state.valid = 1;
  header->state.releaseAfterRestore = header->state.singleAllocation = 0;
  // Each descriptor holds where its bytes begin; an empty block, where the
  // next block's bytes begin.
  u32 at = kSaveHeaderSize + thumbnailSize;
  for (Blob& b : header->state.blocks) {
    if (!b.data) b.byteSize = 0;
    b.data = Addr32<u8>(at);
    at += b.byteSize;
  }
}

i32 QuickSave_WriteFile() {
  BuildSaveDir();
  if (!gQuickSaveState || !gQuickSaveState->valid || !MakeSaveDir()) return 0;
  char path[kSaveDirSize + 16];
  QuickSavePath(path, sizeof path);
  SaveFileHeader header;
  SaveFile_Describe(*gQuickSaveState, 0, &header);
  const u32 file = File_Open(path, 1, 1);
  if (!file) {
    Log_Add3("Cannot create ", path, nullptr);
    return 0;
  }
  bool ok = File_Write(file, &header, sizeof header) == sizeof header;
  for (const Blob& b : gQuickSaveState->blocks) {
    if (!ok || !b.byteSize || !b.data) continue;
    const void* bytes = Space_Span(b.data.a, b.byteSize);
    ok = bytes && File_Write(file, bytes, b.byteSize) == b.byteSize;
  }
  if (!ok) {
    File_Discard(file);
    Log_Add3("Cannot write ", path, nullptr);
    return 0;
  }
  return File_Close(file) ? 1 : 0;
}

i32 QuickSave_Read(const char* path, GameState** slot) {
  const u32 file = path ? File_Open(path, 0, 0) : 0;
  if (!file) return 0;
  const i64 size = File_Size(file);
  SaveFileHeader header;
  GameState state{};
  bool ok = size >= i64(sizeof header) && size <= 0xFFFFFFFFll &&
            File_Read(file, &header, sizeof header) == sizeof header && SaveFile_Layout(header, u64(size), &state);
  // Each non-empty block gets its own copy, read from where the layout put it.
  for (Blob& b : state.blocks) {
    const u32 at = b.data.a;
    b.data = Addr32<u8>();
    if (!ok || !b.byteSize) continue;
    b.data = Addr32<u8>(Space_AllocUninit(b.byteSize, kBlockSpace));
    void* bytes = b.data ? Space_Span(b.data.a, b.byteSize) : nullptr;
    ok = bytes && File_Seek(file, at) == at && File_Read(file, bytes, b.byteSize) == b.byteSize;
  }
  File_Close(file);
  if (!ok) {
    for (Blob& b : state.blocks) Space_Free(b.data.a);
    Log_Add3("Save file not read: ", path, nullptr);
    return 0;
  }
  state.valid = 1;
  state.releaseAfterRestore = state.singleAllocation = 0;
  GameState_Free(slot);
  *slot = new GameState(state);
  return 1;
}

void QuickSave_ReadFile() {
  GameState_Free(&gQuickSaveState);
  BuildSaveDir();
  char path[kSaveDirSize + 16];
  QuickSavePath(path, sizeof path);
  QuickSave_Read(path, &gQuickSaveState);
}
