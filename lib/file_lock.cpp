// lib/file_lock.cpp - advisory whole-file write locks on lock files.
#include "lib/file_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "lib/eintr.h"
#include "lib/error_numbers.h"
#include "lib/file_open.h"
#include "lib/filesys.h"
#include "lib/retry_clock.h"

FILE_LOCK::~FILE_LOCK() {
  if (fd >= 0) close(fd);
}

int FILE_LOCK::lock(const char* path) noexcept {
  if (fd < 0) {
    // Close-on-exec: a program started by the lock holder must not keep the
    // lock file open after the holder lets go of it.
    // The lock file is never opened through a symbolic link (one in its
    // place is replaced by a file of our own).
    fd = open_own_file(path, O_WRONLY, 0664);
    if (fd < 0) return ERR_OPEN;
  }
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;  // to the end of the file, however long it grows
  int rc = retry_on_eintr([&] { return fcntl(fd, F_SETLK, &fl); });
  if (rc < 0) return ERR_FCNTL;
  locked = true;
  return 0;
}

int FILE_LOCK::unlock(const char* path) noexcept {
  if (fd >= 0) close(fd);
  fd = -1;
  kavri_delete_file(path);
  locked = false;
  return 0;
}

int wait_client_mutex(const char* dir, double timeout) noexcept {
  // Created on first use, closed when the process exits.
  static FILE_LOCK file_lock;
  char path[KAVRI_PATH_LEN];
  snprintf(path, sizeof path, "%s/%s", dir, "lockfile");
  const double start = retry_clock.now();
  for (;;) {
    int rc = file_lock.lock(path);
    if (rc == 0) return 0;
    if (rc == ERR_FCNTL) rc = ERR_ALREADY_RUNNING;
    if (retry_clock.now() - start > timeout) return rc;
    retry_clock.sleep(1);
  }
}
