// Files and directories over POSIX, addressed by Windows-style data paths.
//
// A path may use '\' or '/' and any letter case ("DATA\LEVEL01\L01P1.LEV"):
// each component is matched against the directory listing, the exact spelling
// first, then case-insensitively. Listings are cached per directory and re-read
// when the kernel reports a change in the directory (where it cannot, when the
// directory's change time moves), when the program itself changes it, or when
// the current directory is another one.
// Host names holding a '\' cannot be named by a data path and are never seen.
#pragma once
#include "core/types.h"

enum : u32 {
  PLATFS_ATTR_READONLY = 0x01,
  PLATFS_ATTR_DIRECTORY = 0x10,
  PLATFS_ATTR_NORMAL = 0x80,
};

enum PlatFsMode {
  PLATFS_READ,    // existing file, read only
  PLATFS_UPDATE,  // existing file, read and write in place
  PLATFS_CREATE,  // new contents: written to a temporary file beside the target
};

struct PlatFsInfo {
  u32 attributes;
  u64 size;
  i64 writeTime;  // seconds since 1970
  char name[260];
};

// Host path of an existing file or directory; false when there is none or it
// does not fit outSize.
bool PlatFs_Resolve(const char* path, char* out, u32 outSize);
// Host path at which to create path: the existing case variant of every
// component is reused; a missing last component keeps its given spelling.
// False when a parent directory is missing.
bool PlatFs_ResolveCreate(const char* path, char* out, u32 outSize);

// Handles are positive, 0 means none. A PLATFS_CREATE handle replaces the
// target only on PlatFs_Close, after its bytes reach the disk, and only when
// every write succeeded; the rename is flushed with its folder, so after a
// crash the target is the old file or the new one, each whole. Otherwise (or
// after PlatFs_Discard) the old file stays whole.
i32 PlatFs_Open(const char* path, PlatFsMode mode);
bool PlatFs_Close(i32 handle);
void PlatFs_Discard(i32 handle);
u32 PlatFs_Read(i32 handle, void* buffer, u32 count);
// Reads on from the handle's place into each buffer in turn, as PlatFs_Read
// into each would (one call to the host for them all); the bytes read in
// all. At most kPlatFsMaxParts parts.
struct PlatFsPart {
  void* buffer;
  u32 count;
};
constexpr u32 kPlatFsMaxParts = 16;
u64 PlatFs_ReadParts(i32 handle, const PlatFsPart* parts, u32 count);
u32 PlatFs_Write(i32 handle, const void* buffer, u32 count);
i64 PlatFs_Seek(i32 handle, i64 position);  // from the start; -1 on failure
i64 PlatFs_Tell(i32 handle);
i64 PlatFs_Size(i32 handle);
// Sets the modification time (seconds since 1970) of an open file; for a
// PLATFS_CREATE handle, of the file that replaces the target. Later writes
// through the handle move it again.
bool PlatFs_SetWriteTime(i32 handle, i64 seconds);

bool PlatFs_Stat(const char* path, PlatFsInfo* info);
// Windows find-first/next: the last component is a pattern ('*', '?', case
// folded; "*.*" also matches names without a dot). Matches come in name
// order, without "." and "..". FindFirst answers -1 when nothing matches.
i32 PlatFs_FindFirst(const char* pattern, PlatFsInfo* info);
bool PlatFs_FindNext(i32 handle, PlatFsInfo* info);
void PlatFs_FindClose(i32 handle);
bool PlatFs_WildcardMatch(const char* pattern, const char* name);

bool PlatFs_MakeDir(const char* path);
bool PlatFs_RemoveDir(const char* path);
bool PlatFs_Remove(const char* path);
bool PlatFs_Rename(const char* from, const char* to);
// Makes a read-only file writable again (the system's "normal" attributes).
bool PlatFs_SetNormal(const char* path);

bool PlatFs_GetCwd(char* out, u32 outSize);
bool PlatFs_SetCwd(const char* path);

// While a hold is open, lookups ask the kernel for changes made by others
// (and, for relative paths, whether the current folder is another one) once,
// at the first lookup of the hold, instead of at every lookup: for bursts of
// lookups that form one search. The program's own writes and PlatFs_SetCwd
// are seen at once as always; changes by others are seen at the first
// lookup after the last hold is released. Holds nest.
void PlatFs_HoldRefresh();
void PlatFs_ReleaseRefresh();

// Read-only files held in memory, for fuzz targets and tests that feed a
// reader bytes exactly as it would read them from disk. While registered, a
// memory file answers PLATFS_READ opens and PlatFs_Stat of its path (compared
// after '\\' becomes '/', letter case folded, "./" dropped) before the disk
// is asked; PLATFS_UPDATE and PLATFS_CREATE opens of it fail. The bytes are
// copied; handles already open keep the old bytes.
void PlatFs_SetMemoryFile(const char* path, const void* data, u64 size);
void PlatFs_RemoveMemoryFile(const char* path);
void PlatFs_ClearMemoryFiles();
