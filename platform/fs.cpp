// Case-insensitive resolver, handles and temp-and-rename writes over POSIX.
#include "platform/fs.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

// ---- directory listings --------------------------------------------------

struct Listing {
  timespec mtime{};
  ino_t ino = 0;
  dev_t dev = 0;
  int watch = -1;  // the kernel reports its changes: trusted without a stat
  std::vector<std::string> names;                      // sorted
  std::unordered_set<std::string> exact;
  std::unordered_map<std::string, std::string> folded;  // lower case -> first name
};

std::unordered_map<std::string, Listing> gListings;
// Counts every change to gListings: an answer worked out from the listings
// holds while it stays the same.
u64 gListingsChanged = 0;
// Set by GetListing when a lookup used a directory that is not watched (its
// listing is checked by a stat each time) or could not be listed.
bool gUsedUnwatched = false;

// Hash of strings that string views look up without a copy.
struct PatternHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};

// Answers of lookups of existing paths that walked watched listings alone,
// while gListings stays as it was: a level start asks after the same few
// dozen paths again (most of them missing, each looked for in several
// folders), each answered by one hash lookup instead of a walk.
struct Resolved {
  bool found;
  std::string host;
};
std::unordered_map<std::string, Resolved, PatternHash, std::equal_to<>> gResolved;
u64 gResolvedListings = 0;
constexpr size_t kMaxResolved = 4096;

// Change notices for listed directories, so that a lookup asks the kernel
// nothing but "did anything change" (one read) instead of a stat per path
// component. -2: not opened yet; -1: unavailable, listings are checked by
// their stamps.
int gNotify = -2;
// The current directory the relative listings belong to.
bool gCwdKnown = false;
ino_t gCwdIno = 0;
dev_t gCwdDev = 0;

char FoldChar(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

std::string Fold(const std::string& s) {
  std::string f = s;
  for (char& c : f) c = FoldChar(c);
  return f;
}

bool SameStamp(const Listing& l, const struct stat& st) {
  return l.ino == st.st_ino && l.dev == st.st_dev && l.mtime.tv_sec == st.st_mtim.tv_sec &&
         l.mtime.tv_nsec == st.st_mtim.tv_nsec;
}

bool ReadListing(const std::string& dir, const struct stat& st, Listing* out) {
  DIR* d = opendir(dir.c_str());
  if (!d) return false;
  Listing l;
  l.mtime = st.st_mtim;
  l.ino = st.st_ino;
  l.dev = st.st_dev;
  while (dirent* e = readdir(d)) {
    const char* n = e->d_name;
    if (!strcmp(n, ".") || !strcmp(n, "..") || strchr(n, '\\')) continue;
    l.names.emplace_back(n);
  }
  closedir(d);
  std::sort(l.names.begin(), l.names.end());
  for (const std::string& n : l.names) {
    l.exact.insert(n);
    l.folded.emplace(Fold(n), n);  // keeps the first in sorted order
  }
  *out = std::move(l);
  return true;
}

void ForgetListings() {
  gListings.clear();
  ++gListingsChanged;
}

void ForgetWatch(int wd) {
  for (auto it = gListings.begin(); it != gListings.end();)
    it = it->second.watch == wd ? gListings.erase(it) : std::next(it);
  ++gListingsChanged;
}

// Open holds (PlatFs_HoldRefresh), and what the open holds asked once.
i32 gHolds = 0;
bool gHeldNotices = false, gHeldCwd = false;

// Drops the listings the kernel reported changed since the last lookup (all
// of them when a listed directory itself went, or notices were lost).
void DrainNotices() {
  if (gNotify == -2) {
    gNotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (gNotify < 0) gNotify = -1;
  }
  if (gNotify < 0) return;
  alignas(inotify_event) char buf[4096];
  for (;;) {
    const ssize_t n = read(gNotify, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) ForgetListings();
    if (n <= 0) break;
    for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= n;) {
      inotify_event e;
      memcpy(&e, buf + at, sizeof e);
      if (e.wd < 0 || (e.mask & (IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)))
        ForgetListings();
      else
        ForgetWatch(e.wd);
      at += ssize_t(sizeof(inotify_event) + e.len);
    }
  }
}

// Drops all listings when the current directory is another one.
void CheckCwd() {
  struct stat st;
  if (stat(".", &st) == 0 && (!gCwdKnown || st.st_ino != gCwdIno || st.st_dev != gCwdDev)) {
    ForgetListings();
    gCwdKnown = true;
    gCwdIno = st.st_ino;
    gCwdDev = st.st_dev;
  }
}

// Before every lookup; under a hold, once per hold.
void Refresh(bool relative) {
  if (!gHolds || !gHeldNotices) {
    DrainNotices();
    gHeldNotices = gHolds > 0;
  }
  if (relative && (!gHolds || !gHeldCwd)) {
    CheckCwd();
    gHeldCwd = gHolds > 0;
  }
}

// The cached listing of dir ("" is the current directory), re-read when stale.
const Listing* GetListing(const std::string& dir) {
  const std::string key = dir.empty() ? "." : dir;
  auto it = gListings.find(key);
  if (it != gListings.end() && it->second.watch >= 0) return &it->second;
  gUsedUnwatched = true;
  struct stat st;
  if (stat(key.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
  if (it != gListings.end() && SameStamp(it->second, st)) return &it->second;
  // Watched before it is read, so that no change after the read goes unseen.
  const int wd = gNotify >= 0 ? inotify_add_watch(gNotify, key.c_str(),
                                                  IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                                      IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR)
                              : -1;
  Listing l;
  if (!ReadListing(key, st, &l)) return nullptr;
  l.watch = wd;
  ++gListingsChanged;
  return &(gListings[key] = std::move(l));
}

// ---- paths -----------------------------------------------------------------

struct SplitPath {
  bool absolute = false;
  std::vector<std::string> parts;
};

SplitPath Split(const char* path) {
  SplitPath sp;
  sp.absolute = path[0] == '/' || path[0] == '\\';
  // Each run between separators becomes one part (empty runs none), taken
  // whole rather than a character at a time: paths are split at every lookup.
  for (const char* p = path; *p;) {
    if (*p == '/' || *p == '\\') {
      ++p;
      continue;
    }
    const char* end = p;
    while (*end && *end != '/' && *end != '\\') ++end;
    sp.parts.emplace_back(p, size_t(end - p));
    p = end;
  }
  return sp;
}

std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir == "/") return "/" + name;
  return dir + "/" + name;
}

std::string Root(const SplitPath& sp) { return sp.absolute ? "/" : ""; }

std::string Direct(const SplitPath& sp) {
  std::string s = Root(sp);
  for (const std::string& p : sp.parts) s = Join(s, p);
  return s;
}

// Walks the components of sp; a missing last component is kept as given when
// keepMissingLast is set. *unlisted tells a directory that could not be listed.
bool Walk(const SplitPath& sp, bool keepMissingLast, std::string* out, bool* unlisted = nullptr) {
  std::string cur = Root(sp);
  for (size_t i = 0; i < sp.parts.size(); ++i) {
    const std::string& c = sp.parts[i];
    std::string next = c;
    if (c != "." && c != "..") {
      const Listing* l = GetListing(cur);
      if (!l) {
        if (unlisted) *unlisted = true;
        return false;
      }
      if (!l->exact.count(c)) {
        auto f = l->folded.find(Fold(c));
        if (f != l->folded.end()) {
          next = f->second;
        } else if (!(keepMissingLast && i + 1 == sp.parts.size())) {
          return false;
        }
      }
    }
    cur = Join(cur, next);
  }
  // Assigned whole: a literal assigned into cur trips a false overlap
  // warning of the optimiser.
  *out = cur.empty() ? std::string(".") : std::move(cur);
  return true;
}

bool ResolveString(const char* path, bool create, std::string* out) {
  if (!path || !*path) return false;
  Refresh(path[0] != '/' && path[0] != '\\');
  const bool remembered = !create && gNotify >= 0;
  if (remembered) {
    if (gResolvedListings != gListingsChanged) {
      gResolved.clear();
      gResolvedListings = gListingsChanged;
    }
    const auto it = gResolved.find(std::string_view(path));
    if (it != gResolved.end()) {
      if (it->second.found) *out = it->second.host;
      return it->second.found;
    }
  }
  SplitPath sp = Split(path);
  // With change notices the cached listings answer at once; the host is
  // asked directly only for what could not be listed (a folder without read
  // permission).
  if (gNotify >= 0) {
    bool unlisted = false;
    gUsedUnwatched = false;
    const bool found = Walk(sp, create, out, &unlisted);
    if (remembered && !unlisted && !gUsedUnwatched && gResolvedListings == gListingsChanged &&
        gResolved.size() < kMaxResolved)
      gResolved.emplace(path, Resolved{found, found ? *out : std::string()});
    if (found) return true;
    if (!unlisted) return false;
  }
  std::string direct = Direct(sp);
  struct stat st;
  if (!direct.empty() && stat(direct.c_str(), &st) == 0) {
    *out = std::move(direct);
    return true;
  }
  return Walk(sp, create, out);
}

bool CopyOut(const std::string& s, char* out, u32 outSize) {
  if (!out || s.size() + 1 > outSize) return false;
  memcpy(out, s.c_str(), s.size() + 1);
  return true;
}

void FillInfo(const struct stat& st, const char* name, PlatFsInfo* info) {
  if (!info) return;
  memset(info, 0, sizeof *info);
  if (S_ISDIR(st.st_mode)) {
    info->attributes = PLATFS_ATTR_DIRECTORY;
  } else {
    info->attributes = (st.st_mode & S_IWUSR) ? PLATFS_ATTR_NORMAL : PLATFS_ATTR_READONLY;
    info->size = u64(st.st_size);
  }
  info->writeTime = i64(st.st_mtim.tv_sec);
  snprintf(info->name, sizeof info->name, "%s", name);
}

const char* BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
}

// ---- memory files -----------------------------------------------------------

using MemoryBytes = std::shared_ptr<const std::string>;
std::unordered_map<std::string, MemoryBytes> gMemoryFiles;  // by MemoryKey

// '\' as '/', case folded, empty and "." components dropped.
std::string MemoryKey(const char* path) {
  SplitPath sp = Split(path);
  std::string key = sp.absolute ? "/" : "";
  for (const std::string& p : sp.parts) {
    if (p == ".") continue;
    if (!key.empty() && key.back() != '/') key += '/';
    key += Fold(p);
  }
  return key;
}

MemoryBytes FindMemoryFile(const char* path) {
  if (gMemoryFiles.empty() || !path || !*path) return nullptr;
  auto it = gMemoryFiles.find(MemoryKey(path));
  return it == gMemoryFiles.end() ? nullptr : it->second;
}

// ---- open files -------------------------------------------------------------

// Writes through any handle so far: a size taken at an open holds while it
// stays the same.
u64 gWrites = 0;

struct OpenFile {
  int fd = -1;
  MemoryBytes memory;  // a memory file instead of fd
  u64 position = 0;    // memory files only
  // A read handle's file size at the open, while gWrites is sizeWrites: the
  // handle shares its file for reading only, so no one else writes it.
  i64 size = -1;
  u64 sizeWrites = 0;
  std::string temp;    // PLATFS_CREATE: the file being written
  std::string target;  // PLATFS_CREATE: what it replaces on close
  bool failed = false;
  bool Open() const { return fd >= 0 || memory; }
};

std::vector<OpenFile> gFiles;

OpenFile* GetFile(i32 handle) {
  if (handle < 1 || size_t(handle) > gFiles.size()) return nullptr;
  OpenFile* f = &gFiles[size_t(handle) - 1];
  return f->Open() ? f : nullptr;
}

i32 AddFile(OpenFile f) {
  for (size_t i = 0; i < gFiles.size(); ++i) {
    if (!gFiles[i].Open()) {
      gFiles[i] = std::move(f);
      return i32(i + 1);
    }
  }
  gFiles.push_back(std::move(f));
  return i32(gFiles.size());
}

// Only regular files are opened: a FIFO, a device or a directory in a file's
// place would block the open or the reads, or is no file at all. The open
// itself does not wait (a FIFO without a writer would block it); on a
// regular file the flag changes nothing, so it stays. *size: the file's.
int OpenExisting(const char* path, int flags, i64* size) {
  std::string host;
  if (!ResolveString(path, false, &host)) return -1;
  int fd = open(host.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  struct stat st;
  if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    close(fd);
    return -1;
  }
  if (fd >= 0) *size = i64(st.st_size);
  return fd;
}

i32 OpenTemp(const char* path) {
  OpenFile f;
  if (!ResolveString(path, true, &f.target)) return 0;
  struct stat st;
  bool exists = stat(f.target.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) return 0;
  std::string tmpl = f.target + ".tmpXXXXXX";
  f.fd = mkostemp(tmpl.data(), O_CLOEXEC);
  if (f.fd < 0) return 0;
  f.temp = tmpl;
  fchmod(f.fd, exists ? ((st.st_mode & 07777) | S_IWUSR) : 0644);
  ForgetListings();
  return AddFile(std::move(f));
}

void Release(OpenFile* f) {
  *f = OpenFile();
}

// A rename lasts through a crash once its folder is flushed.
bool SyncFolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = fsync(fd) == 0;
  close(fd);
  return ok;
}

// A write killed before its rename leaves "<target>.tmpXXXXXX" behind: a
// completed write of the same target removes what earlier ones left (files
// of that name only, and none an open handle is still writing).
void RemoveStaleTemps(const std::string& target) {
  const size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  const std::string prefix = target.substr(slash == std::string::npos ? 0 : slash + 1) + ".tmp";
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (const dirent* e = readdir(d)) {
    const std::string_view name = e->d_name;
    if (name.size() != prefix.size() + 6 || name.substr(0, prefix.size()) != prefix) continue;
    const std::string path = target.substr(0, slash == std::string::npos ? 0 : slash + 1) + std::string(name);
    bool open = false;
    for (const OpenFile& f : gFiles) open = open || (f.Open() && f.temp == path);
    struct stat st;
    if (!open && lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) unlink(path.c_str());
  }
  closedir(d);
}

// ---- find -------------------------------------------------------------------

struct FindState {
  std::string dir;
  std::vector<std::string> names;
  size_t next = 0;
};

std::vector<std::unique_ptr<FindState>> gFinds;

bool FindAdvance(FindState* s, PlatFsInfo* info) {
  while (s->next < s->names.size()) {
    const std::string& name = s->names[s->next++];
    struct stat st;
    if (stat(Join(s->dir, name).c_str(), &st) == 0) {
      FillInfo(st, name.c_str(), info);
      return true;
    }
  }
  return false;
}

i32 AddFind(std::unique_ptr<FindState> s) {
  for (size_t i = 0; i < gFinds.size(); ++i) {
    if (!gFinds[i]) {
      gFinds[i] = std::move(s);
      return i32(i + 1);
    }
  }
  gFinds.push_back(std::move(s));
  return i32(gFinds.size());
}

bool MatchFolded(const char* p, const char* n) {
  const char* star = nullptr;
  const char* retry = nullptr;
  while (*n) {
    if (*p == '*') {
      star = p++;
      retry = n;
    } else if (*p == '?' || (*p && FoldChar(*p) == FoldChar(*n))) {
      ++p;
      ++n;
    } else if (star) {
      p = star + 1;
      n = ++retry;
    } else {
      return false;
    }
  }
  while (*p == '*') ++p;
  return *p == 0;
}

}  // namespace

bool PlatFs_Resolve(const char* path, char* out, u32 outSize) {
  std::string s;
  return ResolveString(path, false, &s) && CopyOut(s, out, outSize);
}

bool PlatFs_ResolveCreate(const char* path, char* out, u32 outSize) {
  std::string s;
  return ResolveString(path, true, &s) && CopyOut(s, out, outSize);
}

i32 PlatFs_Open(const char* path, PlatFsMode mode) {
  if (MemoryBytes m = FindMemoryFile(path)) {
    if (mode != PLATFS_READ) return 0;
    OpenFile f;
    f.memory = std::move(m);
    return AddFile(std::move(f));
  }
  if (mode == PLATFS_CREATE) return OpenTemp(path);
  OpenFile f;
  i64 size = -1;
  f.fd = OpenExisting(path, mode == PLATFS_UPDATE ? O_RDWR : O_RDONLY, &size);
  if (f.fd < 0) return 0;
  if (mode == PLATFS_READ) {
    f.size = size;
    f.sizeWrites = gWrites;
  }
  return AddFile(std::move(f));
}

bool PlatFs_Close(i32 handle) {
  OpenFile* f = GetFile(handle);
  if (!f) return false;
  if (f->memory) {
    Release(f);
    return true;
  }
  bool ok = !f->failed;
  if (!f->temp.empty() && ok) ok = fsync(f->fd) == 0;
  ok = close(f->fd) == 0 && ok;
  if (!f->temp.empty()) {
    if (ok) ok = rename(f->temp.c_str(), f->target.c_str()) == 0;
    if (!ok) unlink(f->temp.c_str());
    if (ok) SyncFolderOf(f->target);
    if (ok) RemoveStaleTemps(f->target);
    ForgetListings();
  }
  Release(f);
  return ok;
}

void PlatFs_Discard(i32 handle) {
  if (OpenFile* f = GetFile(handle)) {
    f->failed = true;
    PlatFs_Close(handle);
  }
}

u32 PlatFs_Read(i32 handle, void* buffer, u32 count) {
  OpenFile* f = GetFile(handle);
  if (!f || !buffer) return 0;
  if (f->memory) {
    const u64 size = f->memory->size();
    const u64 n = f->position < size ? std::min<u64>(count, size - f->position) : 0;
    if (n) memcpy(buffer, f->memory->data() + f->position, size_t(n));
    f->position += n;
    return u32(n);
  }
  u32 done = 0;
  while (done < count) {
    ssize_t n = read(f->fd, static_cast<u8*>(buffer) + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += u32(n);
  }
  return done;
}

u64 PlatFs_ReadParts(i32 handle, const PlatFsPart* parts, u32 count) {
  OpenFile* f = GetFile(handle);
  if (!f || !parts || count > kPlatFsMaxParts) return 0;
  for (u32 k = 0; k < count; ++k)
    if (!parts[k].buffer && parts[k].count) return 0;
  u64 done = 0;
  if (f->memory) {
    for (u32 k = 0; k < count; ++k) done += PlatFs_Read(handle, parts[k].buffer, parts[k].count);
    return done;
  }
  iovec io[kPlatFsMaxParts];
  for (u32 k = 0; k < count; ++k) io[k] = {parts[k].buffer, parts[k].count};
  // Short reads go on from where they stopped, as PlatFs_Read's do.
  u32 first = 0;
  while (first < count) {
    if (io[first].iov_len == 0) {
      ++first;
      continue;
    }
    const ssize_t n = readv(f->fd, io + first, int(count - first));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += u64(n);
    for (size_t left = size_t(n); left > 0;) {
      const size_t take = std::min(left, io[first].iov_len);
      io[first].iov_base = static_cast<u8*>(io[first].iov_base) + take;
      io[first].iov_len -= take;
      left -= take;
      if (io[first].iov_len == 0) ++first;
    }
  }
  return done;
}

u32 PlatFs_Write(i32 handle, const void* buffer, u32 count) {
  OpenFile* f = GetFile(handle);
  if (!f || (!buffer && count) || f->memory) return 0;
  ++gWrites;
  u32 done = 0;
  while (done < count) {
    ssize_t n = write(f->fd, static_cast<const u8*>(buffer) + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += u32(n);
  }
  if (done < count) f->failed = true;
  return done;
}

i64 PlatFs_Seek(i32 handle, i64 position) {
  OpenFile* f = GetFile(handle);
  if (!f || position < 0) return -1;
  if (f->memory) return i64(f->position = u64(position));
  return i64(lseek(f->fd, off_t(position), SEEK_SET));
}

i64 PlatFs_Tell(i32 handle) {
  OpenFile* f = GetFile(handle);
  if (f && f->memory) return i64(f->position);
  return f ? i64(lseek(f->fd, 0, SEEK_CUR)) : -1;
}

i64 PlatFs_Size(i32 handle) {
  OpenFile* f = GetFile(handle);
  if (f && f->memory) return i64(f->memory->size());
  if (f && f->size >= 0 && f->sizeWrites == gWrites) return f->size;
  struct stat st;
  return f && fstat(f->fd, &st) == 0 ? i64(st.st_size) : -1;
}

bool PlatFs_SetWriteTime(i32 handle, i64 seconds) {
  OpenFile* f = GetFile(handle);
  if (!f || f->memory) return false;
  const timespec times[2] = {{0, UTIME_OMIT}, {time_t(seconds), 0}};
  return futimens(f->fd, times) == 0;
}

bool PlatFs_Stat(const char* path, PlatFsInfo* info) {
  if (MemoryBytes m = FindMemoryFile(path)) {
    if (info) {
      memset(info, 0, sizeof *info);
      info->attributes = PLATFS_ATTR_READONLY;
      info->size = m->size();
      std::string key = MemoryKey(path);
      snprintf(info->name, sizeof info->name, "%s", BaseName(key));
    }
    return true;
  }
  std::string host;
  struct stat st;
  if (!ResolveString(path, false, &host) || stat(host.c_str(), &st) != 0) return false;
  FillInfo(st, BaseName(host), info);
  return true;
}

bool PlatFs_WildcardMatch(const char* pattern, const char* name) {
  if (MatchFolded(pattern, name)) return true;
  size_t len = strlen(pattern);
  if (len < 2 || strcmp(pattern + len - 2, ".*") || strchr(name, '.')) return false;
  std::string stem(pattern, len - 2);
  return MatchFolded(stem.c_str(), name);
}

namespace {
// Patterns that matched nothing in watched listings (most lookups ask for
// files that are not there: each group is looked for in several folders),
// while gListings stays as it was when they were asked.
std::unordered_set<std::string, PatternHash, std::equal_to<>> gNoMatch;
u64 gNoMatchListings = 0;
}  // namespace

i32 PlatFs_FindFirst(const char* pattern, PlatFsInfo* info) {
  if (!pattern || !pattern[strspn(pattern, "/\\")]) return -1;  // no parts
  Refresh(pattern[0] != '/' && pattern[0] != '\\');
  if (gNoMatchListings != gListingsChanged) {
    gNoMatch.clear();
    gNoMatchListings = gListingsChanged;
  }
  if (gNoMatch.find(std::string_view(pattern)) != gNoMatch.end()) return -1;
  SplitPath sp = Split(pattern);
  std::string last = sp.parts.back();
  sp.parts.pop_back();
  // Nothing matched, and the answer came from watched listings alone: it
  // stands until one of them changes.
  gUsedUnwatched = false;
  auto none = [&] {
    if (!gUsedUnwatched && gNotify >= 0 && gNoMatchListings == gListingsChanged && gNoMatch.size() < 4096)
      gNoMatch.insert(pattern);
    return -1;
  };
  auto s = std::make_unique<FindState>();
  if (!Walk(sp, false, &s->dir)) return none();
  const Listing* l = GetListing(s->dir);
  if (!l) return -1;
  for (const std::string& n : l->names) {
    if (PlatFs_WildcardMatch(last.c_str(), n.c_str())) s->names.push_back(n);
  }
  if (s->names.empty()) return none();
  PlatFsInfo first;
  if (!FindAdvance(s.get(), &first)) return -1;
  if (info) *info = first;
  return AddFind(std::move(s));
}

bool PlatFs_FindNext(i32 handle, PlatFsInfo* info) {
  if (handle < 1 || size_t(handle) > gFinds.size() || !gFinds[size_t(handle) - 1]) return false;
  return FindAdvance(gFinds[size_t(handle) - 1].get(), info);
}

void PlatFs_FindClose(i32 handle) {
  if (handle >= 1 && size_t(handle) <= gFinds.size()) gFinds[size_t(handle) - 1].reset();
}

bool PlatFs_MakeDir(const char* path) {
  std::string host;
  if (!ResolveString(path, true, &host)) return false;
  bool ok = mkdir(host.c_str(), 0755) == 0;
  ForgetListings();
  return ok;
}

bool PlatFs_RemoveDir(const char* path) {
  std::string host;
  if (!ResolveString(path, false, &host)) return false;
  bool ok = rmdir(host.c_str()) == 0;
  ForgetListings();
  return ok;
}

bool PlatFs_Remove(const char* path) {
  std::string host;
  if (!ResolveString(path, false, &host)) return false;
  bool ok = unlink(host.c_str()) == 0;
  ForgetListings();
  return ok;
}

bool PlatFs_Rename(const char* from, const char* to) {
  std::string src, dst;
  if (!ResolveString(from, false, &src) || !ResolveString(to, true, &dst)) return false;
  bool ok = rename(src.c_str(), dst.c_str()) == 0;
  ForgetListings();
  return ok;
}

bool PlatFs_SetNormal(const char* path) {
  std::string host;
  struct stat st;
  if (!ResolveString(path, false, &host) || stat(host.c_str(), &st) != 0) return false;
  if (st.st_mode & S_IWUSR) return true;
  return chmod(host.c_str(), (st.st_mode & 07777) | S_IWUSR) == 0;
}

bool PlatFs_GetCwd(char* out, u32 outSize) {
  return out && outSize && getcwd(out, outSize) != nullptr;
}

bool PlatFs_SetCwd(const char* path) {
  std::string host;
  if (!ResolveString(path, false, &host) || chdir(host.c_str()) != 0) return false;
  ForgetListings();  // listings are keyed by relative paths
  gHeldCwd = false;
  return true;
}

void PlatFs_HoldRefresh() { ++gHolds; }

void PlatFs_ReleaseRefresh() {
  if (gHolds > 0 && --gHolds == 0) gHeldNotices = gHeldCwd = false;
}

void PlatFs_SetMemoryFile(const char* path, const void* data, u64 size) {
  if (!path || !*path || (!data && size)) return;
  const char* bytes = static_cast<const char*>(data);
  gMemoryFiles[MemoryKey(path)] = std::make_shared<const std::string>(bytes, bytes + size);
}

void PlatFs_RemoveMemoryFile(const char* path) {
  if (path) gMemoryFiles.erase(MemoryKey(path));
}

void PlatFs_ClearMemoryFiles() { gMemoryFiles.clear(); }
