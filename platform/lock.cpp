/*
 * Takes a named lock by holding flock on an open descriptor, which the returned PlatLock owns
 * until release.
 */
#include "platform/lock.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>

struct PlatLock {
  int fd;
};

static std::string LockPath(const char* name) {
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  std::string path = dir && *dir ? dir : "/tmp";
  return path + "/" + name + ".lock";
}

PlatLockResult PlatLock_Create(const char* name, PlatLock** lock) {
  *lock = nullptr;
  // O_CLOEXEC keeps programs started by exec from inheriting the descriptor, and the lock with it.
  int fd = open(LockPath(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return PLAT_LOCK_FAILED;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Read errno before close, which may overwrite it.
    bool held = errno == EWOULDBLOCK;
    close(fd);
    return held ? PLAT_LOCK_HELD : PLAT_LOCK_FAILED;
  }
  *lock = new PlatLock{fd};
  return PLAT_LOCK_TAKEN;
}

void PlatLock_Release(PlatLock* lock) {
  if (!lock) return;
  flock(lock->fd, LOCK_UN);
  close(lock->fd);
  delete lock;
}
