// Save files: the form, its writer and its reader, the quick save, the
// numbering of the numbered saves, and the thumbnail's compression and
// texture.
#include "frontend/savefile.h"

#include "core/file.h"
#include "core/log.h"
#include "core/lzh.h"
#include "core/space.h"
#include "core/str.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "render/material.h"

#include <cstdio>
#include <cstring>

// Stores a game state as a fixed header, an optional thumbnail and the state's blocks back to
// back. SaveFile_Describe works out the header for writing; on reading, SaveFile_ReadHead checks
// it and SaveFile_Layout rebuilds the block offsets from the sizes. A Blob's data therefore means
// a file offset in a header or layout and a memory address in a live state, and the two must not
// be mixed. The path helpers go through gSaveDir, which SaveDir_Build fills again on each use.
char gSaveDir[kSaveDirSize];

namespace {

constexpr u32 kBlockSpace = kSpaceBlob;

bool QuickSavePath(char* out, size_t size) {
  return SaveDir_Build() && Str_Concat(out, size, {gSaveDir, "\\Quick.sav"}) < size;
}

bool Put(u32 file, const void* bytes, u32 count) { return bytes && File_Write(file, bytes, count) == count; }

i32 Log2Floor(i32 v) {
  i32 n = 0;
  while (v > 1) v >>= 1, ++n;
  return n;
}

}  // namespace

bool SaveDir_Build() { return Str_Concat(gSaveDir, sizeof gSaveDir, {G_InstallPath, "Save"}) < sizeof gSaveDir; }

bool SaveDir_Make() { return SaveDir_Build() && (File_Exists(gSaveDir) || PlatFs_MakeDir(gSaveDir)); }

// Names in range keep a table slot of their own, so the pointer stays good: level 2, part 3 uses
// slot 1 x 6 + 2 = 8. Names out of range share one buffer, which the next such call overwrites.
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
    // The offset never passes fileSize, so the subtraction cannot wrap, and a huge byteSize is
    // refused before it is added. After the header and thumbnail, blocks of 100, 0 and 40 bytes
    // start at +0, +100 and +100.
    if (b.byteSize > fileSize - at) return false;
    b.data = Addr32<u8>(u32(at));  // file offset of the block's bytes
    at += b.byteSize;
  }
  return true;
}

bool SaveFile_ReadHead(u32 file, SaveFileHeader* header, GameState* layout) {
  const i64 size = File_Size(file);
  return size >= i64(kSaveHeaderSize) && size <= 0xFFFFFFFFll && File_Seek(file, 0) == 0 &&
         File_Read(file, header, kSaveHeaderSize) == kSaveHeaderSize && SaveFile_Layout(*header, u64(size), layout);
}

bool SaveFile_Describe(const GameState& state, u32 thumbnailSize, u32 thumbnailOffset, SaveFileHeader* header) {
  *header = SaveFileHeader{};
  std::memcpy(header->magic, kSaveMagic, 4);
  header->version = kSaveVersion;
  header->thumbnailSize = thumbnailSize;
  header->thumbnailOffset = thumbnailOffset;
  header->state = state;
  header->state.valid = 1;
  header->state.releaseAfterRestore = header->state.singleAllocation = 0;
  u64 at = u64(kSaveHeaderSize) + thumbnailSize;
  for (Blob& b : header->state.blocks) {
    if (!b.data) b.byteSize = 0;
    b.data = Addr32<u8>(u32(at));
    at += b.byteSize;
  }
  return at <= 0xFFFFFFFFull;
}

i32 SaveFile_Write(const char* path, const GameState& state, const u8* thumbnail, u32 thumbnailSize,
                   u32 thumbnailOffset, i64 savedAt) {
  // The head is written once, with the offsets the blocks will have.
  SaveFileHeader header;
  if (!path || !SaveFile_Describe(state, thumbnailSize, thumbnailOffset, &header)) return 0;
  const u32 file = File_Open(path, 1, 1);
  if (!file) {
    Log_Add3("Cannot create ", path, nullptr);
    return 0;
  }
  bool ok = Put(file, &header, sizeof header) && (thumbnailSize == 0 || Put(file, thumbnail, thumbnailSize));
  for (u32 i = 0; i < GS_BLOCK_COUNT && ok; ++i) {
    // The size comes from the header, where blocks without data were given size 0, but the bytes
    // come from state, as the header's data fields now hold file offsets.
    const u32 size = header.state.blocks[i].byteSize;
    if (size) ok = Put(file, Space_Span(state.blocks[i].data.a, size), size);
  }
  ok = ok && File_SetWriteTime(file, savedAt);
  if (!ok) File_Discard(file);
  // Closing puts the bytes on the disk before the file takes the name.
  if (!ok || !File_Close(file)) {
    Log_Add3("Cannot write ", path, nullptr);
    return 0;
  }
  return 1;
}

i32 SaveFile_Read(const char* path, GameState** slot) {
  const u32 file = path ? File_Open(path, 0, 0) : 0;
  if (!file) return 0;
  SaveFileHeader header;
  GameState state{};
  bool ok = SaveFile_ReadHead(file, &header, &state);
  // Each non-empty block gets its own copy, read from where the layout put it.
  for (Blob& b : state.blocks) {
    const u32 at = b.data.a;
    // Cleared before any allocation, so that after a failure the cleanup sees just addresses that
    // were allocated or 0, and never treats a file offset as an address.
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
  // The old state is freed once the new one is complete, so a failed read leaves *slot as it was.
  GameState_Free(slot);
  *slot = new GameState(state);
  return 1;
}

i32 QuickSave_WriteFile() {
  char path[kSaveDirSize + 16];
  if (!gQuickSaveState || !gQuickSaveState->valid || !SaveDir_Make() || !QuickSavePath(path, sizeof path)) return 0;
  return SaveFile_Write(path, *gQuickSaveState, nullptr, 0, 0, Plat_WallSeconds());
}

i32 QuickSave_ReadFile() {
  // Dropped first, unlike in SaveFile_Read, so the old quick save is gone from memory even when
  // the file cannot be read.
  GameState_Free(&gQuickSaveState);
  char path[kSaveDirSize + 16];
  return QuickSavePath(path, sizeof path) ? SaveFile_Read(path, &gQuickSaveState) : 0;
}

bool SaveFile_NumberedPath(i32 number, char* out, size_t size) {
  if (number < 0 || number > kSaveNumberMax || !SaveDir_Build()) return false;
  char name[16];
  std::snprintf(name, sizeof name, "\\Save%04d.sav", number);
  return Str_Concat(out, size, {gSaveDir, name}) < size;
}

// Reads up to four digits from index 4, so "Save0042.sav" gives 42. A null name or one with no
// digit there gives 0. The first four characters are not checked, and the name must have at least
// that many.
i32 SaveFile_NumberOfName(const char* fileName) {
  i32 n = 0;
  for (i32 i = 4; fileName && i < 8 && fileName[i] >= '0' && fileName[i] <= '9'; ++i) n = n * 10 + (fileName[i] - '0');
  return n;
}

i32 SaveFile_ChooseNumber(const i32* listed, i32 count) {
  char path[kSaveDirSize + 16];
  for (i32 number = 0; number <= kSaveNumberMax; ++number) {
    bool used = false;
    for (i32 i = 0; i < count && !used; ++i) used = listed[i] == number;
    if (!used && SaveFile_NumberedPath(number, path, sizeof path) && !File_Exists(path)) return number;
  }
  return -1;
}

u32 SaveThumbnail_Encode(const u16* picture, u8* out) {
  u32 srcLen = kSaveThumbnailBytes, outLen = kSaveThumbnailBytes;
  // The pixels are little-endian 16-bit words, as the file holds them.
  if (!picture || !out || !LZH_EncodeMem(reinterpret_cast<const u8*>(picture), out, &srcLen, &outLen)) return 0;
  return outLen;
}

void SaveThumbnail_MakeTexture(Material* m, const char* name, u32 pixels, i32 width, i32 height) {
  if (!m) return;
  *m = Material{};
  if (name) std::memcpy(m->name, name, strnlen(name, sizeof m->name));
  m->width = width;
  m->height = height;
  if (width <= 0 || height <= 0) return;
  // Positive for wide pictures and negative for tall ones: 256 x 128 gives 1, 128 x 256 gives -1,
  // and both get a largeLog2 of 8.
  m->aspectLog2 = width >= height ? Log2Floor(width / height) : -Log2Floor(height / width);
  m->largeLog2 = m->smallLog2 = Log2Floor(width >= height ? width : height);
  m->frameCount = m->levelCount = 1;
  m->format = kFmt565;
  m->level0Bytes = m->frameBytes = width * height * 2;
  m->pixels = Addr32<u8>(pixels);
  m->identity = Tex_Identity(m);
}
