/*
 * Loads an archive's names and directory at open, then answers path lookups, partial reads and
 * wildcard searches from memory, going back to the file only for entry data. The links and offsets
 * are checked once while loading, and the later calls rely on that. A lookup splits the path into
 * upper-cased segments, follows sibling chains down to the directory and scans the files that come
 * right after its entry. The read position is stored in the entry itself, so users of one entry
 * share it. Searches live in a table common to all archives, so Pak_FindNext needs the archive its
 * handle came from.
 */
#include "core/pak.h"

#include "core/bytereader.h"
#include "core/log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

PakArchive gCinematicArchive;

namespace {

constexpr u32 kSpacePakEntries = SpaceTag("PAKE");
constexpr u32 kPakHeaderSize = 12;
constexpr u32 kPakEntrySize = 44;

struct PakFindData {
  char pattern[1024];  // upper-cased file-name pattern
  i32 next;            // index of the last match
};

// Handle n is slot n - 1. Closed slots stay as null and are reused, so the handles of open
// searches keep their meaning.
std::vector<std::unique_ptr<PakFindData>> gPakFinds;

// The reads must follow the stored order and add up to kPakEntrySize, 11 words of 4 bytes, or the
// following entries would be decoded from the wrong place.
PakEntry DecodeEntry(ByteReader* r) {
  PakEntry e;
  e.unused0 = ByteReader_U32(r);
  e.nameOffset = ByteReader_U32(r);
  e.unused8 = ByteReader_U32(r);
  e.dataOffset = ByteReader_U32(r);
  e.size = ByteReader_U32(r);
  e.attributes = ByteReader_U32(r);
  e.nextSibling = ByteReader_I32(r);
  e.firstChild = ByteReader_I32(r);
  e.unused32 = ByteReader_U32(r);
  ByteReader_U32(r);  // the stored cursor is meaningless
  e.cursor = 0;
  e.unused40 = ByteReader_U32(r);
  return e;
}

// -1 ends a chain. Cycles pass this test, which is why FindInChain limits its steps.
bool ValidLink(i32 link, i32 count) { return link >= -1 && link < count; }

// Names inside the name block, links inside the directory, data inside the file.
bool EntryFits(const PakEntry& e, i32 count, u32 nameBlockSize, u64 fileSize) {
  // The sum is taken in 64 bits so that a large offset plus size cannot wrap round and appear to
  // fit.
  return e.nameOffset < nameBlockSize && ValidLink(e.nextSibling, count) &&
         ValidLink(e.firstChild, count) && u64(e.dataOffset) + e.size <= fileSize;
}

bool ReadExactly(u32 file, void* buffer, u64 count) {
  // File_Read takes a 32-bit count, so a larger one is refused before the cast could cut it down.
  return count <= 0xFFFFFFFFull && File_Read(file, buffer, u32(count)) == count;
}

bool ReadDirectory(PakArchive* a, u64 fileSize) {
  u8 header[kRecordFileHeaderSize];
  if (!ReadExactly(a->file, header, sizeof header)) return false;
  ByteReader hr = ByteReader_Make(header, sizeof header);
  i32 count = ByteReader_I32(&hr);
  u64 bytes = u64(count < 0 ? 0 : count) * kPakEntrySize;
  // The count comes from the file, so it is held against the file size before it decides how much
  // memory to allocate.
  if (count < 0 || kPakHeaderSize + u64(a->nameBlockSize) + sizeof header + bytes > fileSize) {
    return false;
  }
  std::vector<u8> raw(bytes);
  if (!ReadExactly(a->file, raw.data(), bytes)) return false;
  if (!RecordArray_Init(&a->directory, kPakEntrySize, count, 1, kSpacePakEntries)) return false;
  ByteReader r = ByteReader_Make(raw.data(), raw.size());
  for (i32 i = 0; i < count; ++i) {
    PakEntry e = DecodeEntry(&r);
    // A partly filled directory may be left behind: Pak_Open answers a failed load with Pak_Close,
    // which frees it.
    if (!EntryFits(e, count, a->nameBlockSize, fileSize)) return false;
    RecordArray_Append(&a->directory, &e);
  }
  // Append results are not tested in the loop; an entry that was not stored shows up here as a
  // short count.
  return a->directory.count == count;
}

bool ReadArchive(PakArchive* a) {
  i64 fileSize = File_Size(a->file);
  u8 header[kPakHeaderSize];
  if (fileSize < 0 || !ReadExactly(a->file, header, sizeof header)) return false;
  ByteReader hr = ByteReader_Make(header, sizeof header);
  ByteReader_Take(&hr, 8);  // two words the reader does not use
  a->nameBlockSize = ByteReader_U32(&hr);
  if (kPakHeaderSize + u64(a->nameBlockSize) > u64(fileSize)) return false;
  a->nameBlock = static_cast<char*>(malloc(size_t(a->nameBlockSize) + 1));
  if (!a->nameBlock || !ReadExactly(a->file, a->nameBlock, a->nameBlockSize)) return false;
  // The extra byte terminates the last name even when the block itself does not.
  a->nameBlock[a->nameBlockSize] = 0;
  return ReadDirectory(a, u64(fileSize));
}

PakEntry* Entry(const PakArchive* a, i32 index) {
  return RecordArray_Get<PakEntry>(&a->directory, index);
}

// An archive that is not open counts as empty, so the index tests in Pak_EntrySize and Pak_Read
// reject any index.
i32 Count(const PakArchive* a) { return a->file ? a->directory.count : 0; }

const char* Name(const PakArchive* a, i32 index) {
  return a->nameBlock + Entry(a, index)->nameOffset;  // checked at open
}

bool IsDirectory(const PakArchive* a, i32 index) {
  return Entry(a, index)->attributes & kPakAttrDirectory;
}

// The path after the base prefix, upper-cased and split at every '\'.
bool SplitPath(const PakArchive* a, const char* path, std::vector<std::string>* segments) {
  size_t skip = strlen(a->basePath);
  if (!path || strnlen(path, skip) < skip) return false;
  // Starting with one empty segment keeps back() valid. With the base "D:\", the path
  // "D:\data\a.txt" gives "DATA" and "A.TXT".
  segments->assign(1, std::string());
  for (const char* p = path + skip; *p; ++p) {
    if (*p == '\\') {
      segments->emplace_back();
    } else {
      segments->back() += (*p >= 'a' && *p <= 'z') ? char(*p - 32) : *p;
    }
  }
  return true;
}

// Walks a sibling chain from start (inclusive) for an entry named name. A
// chain longer than the directory can only be a cycle, so it ends there.
i32 FindInChain(const PakArchive* a, i32 start, const std::string& name) {
  for (i32 i = start, steps = 0; i != -1 && steps < Count(a); i = Entry(a, i)->nextSibling, ++steps) {
    if (name == Name(a, i)) return i;
  }
  return -1;
}

// The directory entry that segments 0..n-2 lead to; -1 for the root, -2 when
// a directory is missing.
i32 FindDirectory(const PakArchive* a, const std::vector<std::string>& segments) {
  i32 dir = -1;
  for (size_t k = 0; k + 1 < segments.size(); ++k) {
    // The top level is the sibling chain of entry 0, so entry 0 itself is not considered as a
    // directory name. Deeper levels start at the first child.
    i32 start = k == 0 ? Entry(a, 0)->nextSibling : Entry(a, dir)->firstChild;
    dir = start == -1 ? -1 : FindInChain(a, start, segments[k]);
    if (dir == -1) return -2;
  }
  return dir;
}

// Relies on the directory's layout: a directory's files follow its entry directly, up to the next
// directory entry. Callers therefore start at dir + 1, which for the root's -1 is entry 0.
template <typename Match>
i32 ScanFiles(const PakArchive* a, i32 from, Match match) {
  for (i32 i = from; i < Count(a); ++i) {
    if (i > 0 && IsDirectory(a, i)) break;  // entry 0 is compared whatever it is
    if (match(Name(a, i))) return i;
  }
  return -1;
}

// First entry from `from` on, in the same directory, whose name fits pattern
// and may be handed out as a file name.
i32 ScanPattern(const PakArchive* a, i32 from, const char* pattern) {
  return ScanFiles(a, from, [pattern](const char* name) {
    return Pak_WildcardMatch(pattern, name) && File_NameIsPlain(name, sizeof FindData::name - 1);
  });
}

void FillFindData(const PakArchive* a, i32 index, FindData* data) {
  if (!data) return;
  data->attributes = Entry(a, index)->attributes;
  snprintf(data->name, sizeof data->name, "%s", Name(a, index));
}

PakFindData* GetFind(i32 handle) {
  // The sign is tested first, since a negative handle cast to size_t would become huge. A closed
  // slot yields null as well.
  if (handle < 1 || size_t(handle) > gPakFinds.size()) return nullptr;
  return gPakFinds[size_t(handle) - 1].get();
}

i32 AddFind(std::unique_ptr<PakFindData> f) {
  for (size_t i = 0; i < gPakFinds.size(); ++i) {
    if (!gPakFinds[i]) {
      gPakFinds[i] = std::move(f);
      return i32(i + 1);
    }
  }
  gPakFinds.push_back(std::move(f));
  return i32(gPakFinds.size());
}

}  // namespace

i32 Pak_Open(PakArchive* archive, const char* fileName, const char* basePath) {
  if (!archive) return 0;
  *archive = PakArchive{};
  snprintf(archive->basePath, sizeof archive->basePath, "%s", basePath ? basePath : "");
  archive->file = fileName ? File_Open(fileName, 0, 0) : 0;
  if (!archive->file) return 0;
  if (!ReadArchive(archive)) {
    Log_Add3("Broken archive ", fileName, nullptr);
    Pak_Close(archive);
    return 0;
  }
  return 1;
}

void Pak_Close(PakArchive* archive) {
  if (!archive) return;
  if (archive->file) File_Close(archive->file);
  archive->file = 0;
  RecordArray_Free(&archive->directory);
  free(archive->nameBlock);
  archive->nameBlock = nullptr;
  archive->nameBlockSize = 0;
}

i32 Pak_FindEntry(PakArchive* archive, const char* path) {
  std::vector<std::string> segments;
  if (!archive || !Count(archive) || !SplitPath(archive, path, &segments)) return -1;
  i32 dir = FindDirectory(archive, segments);
  if (dir == -2) return -1;
  const std::string& file = segments.back();
  i32 found = ScanFiles(archive, dir + 1, [&file](const char* name) { return file == name; });
  // Finding an entry rewinds it, so the next Pak_Read starts at its first byte, also for anyone
  // already reading the same entry.
  if (found >= 0) Entry(archive, found)->cursor = 0;
  return found;
}

i32 Pak_EntrySize(PakArchive* archive, i32 index, u32) {
  if (!archive || index < 0 || index >= Count(archive)) return -1;
  return i32(Entry(archive, index)->size);
}

i32 Pak_Read(PakArchive* archive, i32 index, void* buffer, u32 count, u32* bytesRead) {
  if (bytesRead) *bytesRead = 0;
  if (!archive || index < 0 || index >= Count(archive)) return 0;
  PakEntry* e = Entry(archive, index);
  // With size 100 and cursor 90, a request for 50 bytes is cut to 10. At the end nothing is left,
  // and the call still answers 1 with *bytesRead at 0.
  u32 left = e->cursor < e->size ? e->size - e->cursor : 0;
  u64 at = u64(e->dataOffset) + e->cursor;
  // Entries share one file handle, so each read has to seek to its own position first.
  if (at > 0xFFFFFFFFull || File_Seek(archive->file, u32(at)) != at) return 0;
  u32 got = File_Read(archive->file, buffer, count < left ? count : left);
  e->cursor += got;
  if (bytesRead) *bytesRead = got;
  return 1;
}

i32 Pak_FindFirst(PakArchive* archive, const char* pattern, FindData* data) {
  std::vector<std::string> segments;
  if (!archive || !Count(archive) || !SplitPath(archive, pattern, &segments)) return -1;
  // An overlong pattern is refused, because a truncated one could match other names.
  if (segments.back().size() >= sizeof PakFindData::pattern) return -1;
  i32 dir = FindDirectory(archive, segments);
  if (dir == -2) return -1;
  i32 found = ScanPattern(archive, dir + 1, segments.back().c_str());
  if (found < 0) return -1;
  auto f = std::make_unique<PakFindData>();
  snprintf(f->pattern, sizeof f->pattern, "%s", segments.back().c_str());
  f->next = found;
  FillFindData(archive, found, data);
  return AddFind(std::move(f));
}

i32 Pak_FindNext(PakArchive* archive, i32 handle, FindData* data) {
  PakFindData* f = GetFind(handle);
  if (!archive || !f || f->next < 0) return 0;
  i32 found = ScanPattern(archive, f->next + 1, f->pattern);
  // After the last match this stores -1, so further calls answer 0 at once; the slot stays taken
  // until Pak_FindClose.
  f->next = found;
  if (found < 0) return 0;
  FillFindData(archive, found, data);
  return 1;
}

void Pak_FindClose(i32 handle) {
  if (GetFind(handle)) gPakFinds[size_t(handle) - 1].reset();
}

// On a mismatch the latest '*' takes one more character and matching resumes behind it. For
// "*.TXT" and "A.B.TXT" the first '.' fails at 'B', and the retries then reach the second. Case
// counts here; the searches pass a pattern already upper-cased by SplitPath.
i32 Pak_WildcardMatch(const char* pattern, const char* name) {
  const char* star = nullptr;
  const char* retry = nullptr;
  while (*name) {
    if (*pattern == '*') {
      star = pattern++;
      retry = name;
    } else if (*pattern && (*pattern == '?' || *pattern == *name)) {
      ++pattern;
      ++name;
    } else if (star) {
      pattern = star + 1;
      name = ++retry;
    } else {
      return 0;
    }
  }
  while (*pattern == '*') ++pattern;
  // Pattern characters left over after trailing stars mean that the name was too short.
  return *pattern == 0;
}
