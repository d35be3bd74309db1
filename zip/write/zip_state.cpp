// zip/write/zip_state.cpp - the process-wide state of the archive writer.
#include "zip/write/zip_state.h"

#include "zip/write/zip_write_format.h"

namespace {

ZIP_STATE g_state;

}  // namespace

ZIP_LIMITS zip_limits = {ZIP_MAX_ENTRY_SIZE, ZIP_MAX_ARCHIVE_SIZE};

ZIP_STATE& zip_state() noexcept { return g_state; }

void zip_state_reset() noexcept {
  g_state = ZIP_STATE{};
  g_state.mesg = stdout;
}
