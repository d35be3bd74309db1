// lib/descriptor_table.cpp - reserve_descriptor_table: a descriptor opened
// at the table's last wanted place makes the system grow the table to
// hold it, and closing it again leaves the table that size.
#include "lib/descriptor_table.h"

#include <fcntl.h>
#include <unistd.h>

void reserve_descriptor_table(int count) noexcept {
  if (count < 1) return;
  // Any open file will do to copy; the root directory is there even when
  // the standard streams are closed.
  const int base = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (base < 0) return;
  const int high = ::fcntl(base, F_DUPFD_CLOEXEC, count - 1);
  if (high >= 0) ::close(high);
  ::close(base);
}
