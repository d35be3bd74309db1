// zip/write/zip_state.cpp - the process-wide state of the archive writer.
#include "zip/write/zip_state.h"

#include "zip/write/zip_write_format.h"

namespace {

ZIP_STATE g_state;
// Limits survive the reset at the start of each call, so that a test can
// set them before running the writer.
std::uint64_t g_max_entry_size = ZIP_MAX_ENTRY_SIZE;
std::uint64_t g_max_archive_size = ZIP_MAX_ARCHIVE_SIZE;

}  // namespace

ZIP_STATE& zip_state() noexcept { return g_state; }

void zip_state_reset() noexcept {
  g_state = ZIP_STATE{};
  g_state.mesg = stdout;
  g_state.max_entry_size = g_max_entry_size;
  g_state.max_archive_size = g_max_archive_size;
}

void zip_set_limits_for_test(std::uint64_t max_entry_size,
                             std::uint64_t max_archive_size) noexcept {
  g_max_entry_size = max_entry_size ? max_entry_size : ZIP_MAX_ENTRY_SIZE;
  g_max_archive_size = max_archive_size ? max_archive_size : ZIP_MAX_ARCHIVE_SIZE;
  g_state.max_entry_size = g_max_entry_size;
  g_state.max_archive_size = g_max_archive_size;
}
