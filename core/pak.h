// The read-only pak archive that can hold the cinematics folder.
//
// While it is open the cinematic loaders find, size and read their files
// through it: an entry index stands for a file handle (-1 meaning none), and
// find-first/next search it as they would search a folder. Archives whose
// names, links or data do not fit the file are refused whole at open.
#pragma once
#include "core/containers.h"
#include "core/file.h"

struct PakEntry {
  u32 unused0;
  u32 nameOffset;  // into the name block
  u32 unused8;
  u32 dataOffset;  // absolute
  u32 size;
  u32 attributes;   // 0x10: a directory
  i32 nextSibling;  // next entry of the same directory, -1 for none
  i32 firstChild;   // a directory's first entry, -1 for none
  u32 unused32;
  u32 cursor;  // read position within the entry, reset by a lookup
  u32 unused40;
};
static_assert(sizeof(PakEntry) == 44);

constexpr u32 kPakAttrDirectory = 0x10;

struct PakArchive {
  char* nameBlock;  // nameBlockSize bytes and a closing zero
  u32 nameBlockSize;
  RecordArray directory;  // PakEntry
  u32 file;               // 0 when closed
  char basePath[1024];    // the prefix of every looked-up path, not compared
};

extern PakArchive gCinematicArchive;

i32 Pak_Open(PakArchive* archive, const char* fileName, const char* basePath);
void Pak_Close(PakArchive* archive);
// Entry index of path, or -1; the entry's cursor goes back to 0.
i32 Pak_FindEntry(PakArchive* archive, const char* path);
// The entry's size, or -1 for an index outside the directory.
i32 Pak_EntrySize(PakArchive* archive, i32 index, u32 unused);
// Reads at the entry's cursor, at most to the end of the entry, and advances
// the cursor. Nonzero on success.
i32 Pak_Read(PakArchive* archive, i32 index, void* buffer, u32 count, u32* bytesRead);
// The last path segment is a wildcard pattern. Answers a search handle with
// the first match in data (attributes and name only), or -1.
i32 Pak_FindFirst(PakArchive* archive, const char* pattern, FindData* data);
i32 Pak_FindNext(PakArchive* archive, i32 handle, FindData* data);
void Pak_FindClose(i32 handle);
// '?' is any one character, '*' any run; other characters match exactly.
i32 Pak_WildcardMatch(const char* pattern, const char* name);
