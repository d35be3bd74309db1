// api/app_client_shm.cpp - the handle on the client segment.
#include "api/app_client_shm.h"

#include <atomic>
#include <cstring>

#include "lib/tag_parse.h"

const char* const xml_graphics_modes[NGRAPHICS_MODES] = {
    "<mode_unsupported/>", "<mode_hide_graphics/>", "<mode_window/>", "<mode_fullscreen/>",
    "<mode_blankscreen/>", "<reread_prefs/>",       "<mode_quit/>",
};

void APP_CLIENT_SHM::reset_msgs() noexcept {
  std::memset(shm, 0, sizeof(SHARED_MEM));
  // Make the cleared flags visible to the other process after the texts.
  std::atomic_thread_fence(std::memory_order_release);
}

int APP_CLIENT_SHM::decode_graphics_msg(const char* text, GRAPHICS_MSG& msg) noexcept {
  parse_str(text, "<window_station>", msg.window_station, sizeof msg.window_station);
  parse_str(text, "<desktop>", msg.desktop, sizeof msg.desktop);
  parse_str(text, "<display>", msg.display, sizeof msg.display);
  // Every tag is tested, so the highest-numbered one present wins.
  msg.mode = 0;
  for (int mode = 0; mode < NGRAPHICS_MODES; mode++) {
    if (match_tag(text, xml_graphics_modes[mode])) msg.mode = mode;
  }
  return 0;
}
