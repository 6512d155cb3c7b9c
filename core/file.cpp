/*
 * Thin layer between the program's file calls and the PlatFs functions. File calls take an
 * unsigned handle that PlatHandle converts on the way down, while the directory search passes the
 * platform's signed handle through unchanged, a negative one meaning no match. File_ReadAll builds
 * on the open, size, read and close wrappers. Find records are filled here from the platform's own
 * info, with times converted from 1970 seconds to 1601 units and back.
 */
#include "core/file.h"

#include "platform/fs.h"

#include <cstdlib>
#include <cstring>

namespace {

// 1601-01-01 to 1970-01-01, in seconds.
constexpr i64 kFileTimeEpoch = 11644473600ll;
constexpr u64 kFileTimeUnits = 10000000ull;  // 100 ns

// A value above 0x7FFFFFFF would turn negative as an i32, so it becomes 0, the handle that means
// none.
i32 PlatHandle(u32 handle) { return handle > 0x7FFFFFFFu ? 0 : i32(handle); }

void FillFindData(const PlatFsInfo& info, FindData* data) {
  if (!data) return;
  memset(data, 0, sizeof *data);
  data->attributes = info.attributes;
  // The epoch is added while still signed, so times between 1601 and 1970 stay positive. A
  // writeTime of 0 gives 11644473600 x 10000000 = 116444736000000000 units.
  u64 t = u64(info.writeTime + kFileTimeEpoch) * kFileTimeUnits;
  data->writeTime[0] = u32(t);
  data->writeTime[1] = u32(t >> 32);
  data->sizeHigh = u32(info.size >> 32);
  data->sizeLow = u32(info.size);
  // Copies the full 260 bytes whatever the name's length; the next line ends a name that fills
  // them all.
  memcpy(data->name, info.name, sizeof data->name);
  data->name[sizeof data->name - 1] = 0;
}

}  // namespace

u32 File_Open(const char* name, i32 forWrite, i32 create) {
  if (!name) return 0;
  PlatFsMode mode = !forWrite ? PLATFS_READ : create ? PLATFS_CREATE : PLATFS_UPDATE;
  return u32(PlatFs_Open(name, mode));
}

i32 File_Close(u32 handle) { return PlatFs_Close(PlatHandle(handle)) ? 1 : 0; }

void File_Discard(u32 handle) { PlatFs_Discard(PlatHandle(handle)); }

u32 File_Read(u32 handle, void* buffer, u32 count) {
  return PlatFs_Read(PlatHandle(handle), buffer, count);
}

u64 File_ReadParts(u32 handle, const FilePart* parts, u32 count) {
  static_assert(kFileMaxParts == kPlatFsMaxParts);
  if (!parts || count > kFileMaxParts) return 0;
  PlatFsPart p[kFileMaxParts];
  for (u32 k = 0; k < count; ++k) p[k] = {parts[k].buffer, parts[k].count};
  return PlatFs_ReadParts(PlatHandle(handle), p, count);
}

u32 File_Write(u32 handle, const void* buffer, u32 count) {
  return PlatFs_Write(PlatHandle(handle), buffer, count);
}

u32 File_Seek(u32 handle, u32 position) {
  i64 at = PlatFs_Seek(PlatHandle(handle), position);
  return at < 0 || at > 0xFFFFFFFFll ? 0xFFFFFFFFu : u32(at);
}

u32 File_Tell(u32 handle) {
  i64 at = PlatFs_Tell(PlatHandle(handle));
  // A position that does not fit 32 bits is answered as a failure, not cut to its low word.
  return at < 0 || at > 0xFFFFFFFFll ? 0xFFFFFFFFu : u32(at);
}

i64 File_Size(u32 handle) { return PlatFs_Size(PlatHandle(handle)); }

bool File_SetWriteTime(u32 handle, i64 seconds) { return PlatFs_SetWriteTime(PlatHandle(handle), seconds); }

i64 FindData_WriteSeconds(const FindData& data) {
  const u64 t = u64(data.writeTime[1]) << 32 | data.writeTime[0];
  return i64(t / kFileTimeUnits) - kFileTimeEpoch;
}

bool File_SetNormal(const char* name) { return name && PlatFs_SetNormal(name); }

i32 File_Exists(const char* name) {
  if (!name) return 0;
  i32 h = PlatFs_FindFirst(name, nullptr);
  if (h < 0) return 0;
  PlatFs_FindClose(h);
  return 1;
}

u8* File_ReadAll(const char* name, u32* size) {
  u32 h = File_Open(name, 0, 0);
  if (!h) return nullptr;
  u64 extra = size ? *size : 0;
  i64 fileSize = File_Size(h);
  u8* buffer = nullptr;
  if (fileSize >= 0 && u64(fileSize) + extra <= 0xFFFFFFFFull) {
    // The added byte keeps an empty file from asking for 0 bytes, where malloc may answer null and
    // look like a failure.
    buffer = static_cast<u8*>(malloc(size_t(u64(fileSize) + extra) + 1));
  }
  if (buffer && File_Read(h, buffer, u32(fileSize)) != u64(fileSize)) {
    free(buffer);
    buffer = nullptr;
  }
  File_Close(h);
  if (size) *size = buffer ? u32(fileSize) : 0;
  return buffer;
}

bool File_NameIsPlain(const char* name, u32 maxLen) {
  if (!name || !*name) return false;
  // Looks at no more than maxLen + 1 characters, enough to tell that a name is too long; strpbrk
  // then runs only on a name known to end in time.
  size_t len = strnlen(name, size_t(maxLen) + 1);
  if (len > maxLen || strpbrk(name, "\\/")) return false;
  return strcmp(name, ".") != 0 && strcmp(name, "..") != 0;
}

i32 File_FindFirst(const char* pattern, FindData* data) {
  PlatFsInfo info;
  i32 h = pattern ? PlatFs_FindFirst(pattern, &info) : -1;
  if (h >= 0) FillFindData(info, data);
  return h;
}

i32 File_FindNext(i32 handle, FindData* data) {
  PlatFsInfo info;
  if (!PlatFs_FindNext(handle, &info)) return 0;
  FillFindData(info, data);
  return 1;
}

void File_FindClose(i32 handle) { PlatFs_FindClose(handle); }

FileLookupBurst::FileLookupBurst() { PlatFs_HoldRefresh(); }
FileLookupBurst::~FileLookupBurst() { PlatFs_ReleaseRefresh(); }
