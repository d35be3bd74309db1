// zip/write/zip_test_hooks.cpp - lowered writer limits for tests.
#include "zip/write/zip_test_hooks.h"

#include "zip/write/zip_state.h"
#include "zip/write/zip_write_format.h"

// Overwrites both fields of the shared zip_limits on each call: after (10, 0) the entry limit is
// 10 and an archive limit lowered earlier is gone.
void zip_set_limits_for_test(std::uint64_t max_entry_size,
                             std::uint64_t max_archive_size) noexcept {
  zip_limits.max_entry_size = max_entry_size ? max_entry_size : ZIP_MAX_ENTRY_SIZE;
  zip_limits.max_archive_size = max_archive_size ? max_archive_size : ZIP_MAX_ARCHIVE_SIZE;
}
