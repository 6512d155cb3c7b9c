// The single-instance lock: a named lock that only one process holds. It is
// a file "<name>.lock" in $XDG_RUNTIME_DIR (else /tmp) held with flock, so a
// crashed holder never leaves it taken.
#pragma once

struct PlatLock;

enum PlatLockResult {
  PLAT_LOCK_TAKEN,       // *lock holds it until PlatLock_Release
  PLAT_LOCK_HELD,        // another process holds it
  PLAT_LOCK_FAILED,      // the lock file cannot be made; *lock is null
};

PlatLockResult PlatLock_Create(const char* name, PlatLock** lock);
// Null is ignored.
void PlatLock_Release(PlatLock* lock);
