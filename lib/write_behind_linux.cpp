// lib/write_behind_linux.cpp - start_write_behind over Linux's
// sync_file_range, which starts the writeback of a range of a file's pages
// and returns without waiting for it.
#include <fcntl.h>

#include "lib/write_behind.h"

void start_write_behind(int fd, off_t offset, off_t len) noexcept {
  // Errors (ESPIPE for a pipe, EINVAL where the file system has no such
  // operation) leave the data to the final flush, as without the hint.
  (void)::sync_file_range(fd, offset, len, SYNC_FILE_RANGE_WRITE);
}
