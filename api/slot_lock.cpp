// api/slot_lock.cpp - the slot's lock file "kavri_lockfile".
#include "api/slot_lock.h"

#include <cstdio>

#include "lib/file_lock.h"
#include "lib/msg_prefix.h"
#include "lib/slot_files.h"

namespace {

FILE_LOCK g_slot_lock;

}  // namespace

int take_slot_lock() noexcept { return g_slot_lock.lock(LOCKFILE_NAME); }

void release_slot_lock() noexcept {
  if (!g_slot_lock.locked) return;
  int rc = g_slot_lock.unlock(LOCKFILE_NAME);
  if (rc) {
    log_line("Can't unlock lockfile (%d)\n", rc);
    std::perror("file unlock failed");
  }
}
