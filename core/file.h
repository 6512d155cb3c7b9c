// File wrappers: every file access of the program goes through these.
//
// Names are Windows-style data paths, resolved case-insensitively by the
// platform layer. Handles are 32-bit values, 0 meaning none. A file opened
// with create set gets new contents: they replace the old file only when it
// is closed after every write succeeded (File_Discard drops them), so a
// failed write never leaves a half-written file behind.
#pragma once
#include "core/types.h"

#include <cstddef>

u32 File_Open(const char* name, i32 forWrite, i32 create);
i32 File_Close(u32 handle);
void File_Discard(u32 handle);
u32 File_Read(u32 handle, void* buffer, u32 count);
// Reads on into each buffer in turn, in one call to the system; the bytes
// read in all (0 for more than kFileMaxParts parts).
struct FilePart {
  void* buffer;
  u32 count;
};
constexpr u32 kFileMaxParts = 16;
u64 File_ReadParts(u32 handle, const FilePart* parts, u32 count);
u32 File_Write(u32 handle, const void* buffer, u32 count);
// New position from the start of the file, 0xFFFFFFFF on failure.
u32 File_Seek(u32 handle, u32 position);
u32 File_Tell(u32 handle);
// Size in bytes, -1 on failure.
i64 File_Size(u32 handle);
// The file's modification time, seconds since 1970 (a new file's, for a
// handle opened with create); set after the last write.
bool File_SetWriteTime(u32 handle, i64 seconds);
// Clears the read-only attribute; false when that fails.
bool File_SetNormal(const char* name);
// 1 when a directory search for name finds something (wildcards count).
i32 File_Exists(const char* name);
// Whole file in a heap block of its size plus *size extra bytes (not
// cleared), freed with free(). On success *size is the file size; a short
// read sets *size to 0; an unopenable file leaves *size alone.
u8* File_ReadAll(const char* name, u32* size);

// True when a name read from a file or a script may become one component of
// a path: not empty, at most maxLen characters, no separator, not "." or "..".
bool File_NameIsPlain(const char* name, u32 maxLen);

// The system's find record: attributes at 0, the name at 44.
struct FindData {
  u32 attributes;
  u32 creationTime[2];
  u32 accessTime[2];
  u32 writeTime[2];  // 100 ns units since 1601, low word first
  u32 sizeHigh;
  u32 sizeLow;
  u32 reserved[2];
  char name[260];
  char altName[14];
};
static_assert(offsetof(FindData, name) == 44);
static_assert(sizeof(FindData) == 320);
// The write time of a find record in seconds since 1970.
i64 FindData_WriteSeconds(const FindData& data);

// For the life of this object, lookups ask once whether others changed the
// files (platform PlatFs_HoldRefresh): for a burst of lookups that form one
// search. The program's own writes are seen at once.
struct FileLookupBurst {
  FileLookupBurst();
  ~FileLookupBurst();
  FileLookupBurst(const FileLookupBurst&) = delete;
  FileLookupBurst& operator=(const FileLookupBurst&) = delete;
};

// Directory search; -1 when nothing matches.
i32 File_FindFirst(const char* pattern, FindData* data);
i32 File_FindNext(i32 handle, FindData* data);
void File_FindClose(i32 handle);

