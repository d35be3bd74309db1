// api/app_client_shm.cpp - the handle on the client segment.
#include "api/app_client_shm.h"

#include <atomic>
#include <cstring>

const char* const xml_graphics_modes[NGRAPHICS_MODES] = {
    "<mode_unsupported/>", "<mode_hide_graphics/>", "<mode_window/>", "<mode_fullscreen/>",
    "<mode_blankscreen/>", "<reread_prefs/>",       "<mode_quit/>",
};

void APP_CLIENT_SHM::reset_msgs() noexcept {
  std::memset(shm, 0, sizeof(SHARED_MEM));
  // Make the cleared flags visible to the other process after the texts.
  std::atomic_thread_fence(std::memory_order_release);
}
