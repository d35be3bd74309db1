// api/app_client_shm.h - layout of the client segment and the handle on it.
//
// The segment is 8192 bytes shared with the client: eight channels of 1024
// bytes in a fixed order. Its layout is a format the client relies on, so
// every size and offset is checked at compile time.
#pragma once

#include <cstddef>

#include "api/msg_channel.h"

inline constexpr std::size_t SHM_SEGMENT_SIZE = 8192;
inline constexpr std::size_t GRAPHICS_MSG_TEXT_LEN = 256;
inline constexpr int NGRAPHICS_MODES = 7;

// Graphics modes (indexes into xml_graphics_modes).
inline constexpr int MODE_UNSUPPORTED = 0;
inline constexpr int MODE_HIDE_GRAPHICS = 1;
inline constexpr int MODE_WINDOW = 2;
inline constexpr int MODE_FULLSCREEN = 3;
inline constexpr int MODE_BLANKSCREEN = 4;
inline constexpr int MODE_REREAD_PREFS = 5;
inline constexpr int MODE_QUIT = 6;

/// Tag of each graphics mode, by mode number.
extern const char* const xml_graphics_modes[NGRAPHICS_MODES];

/// The eight channels, in segment order. "in" is client to application,
/// "out" application to client.
struct SHARED_MEM {
  MSG_CHANNEL control_in;       // suspend, resume, quit, abort, reread, network
  MSG_CHANNEL control_out;      // unused by the application
  MSG_CHANNEL graphics_in;      // graphics mode requests
  MSG_CHANNEL graphics_out;     // graphics replies and published addresses
  MSG_CHANNEL heartbeat_in;     // heartbeat, working-set sizes, network state
  MSG_CHANNEL status_out;       // status reports
  MSG_CHANNEL trickle_up_out;   // trickle-up and upload notices
  MSG_CHANNEL trickle_down_in;  // trickle-down and upload-status notices
};

static_assert(sizeof(SHARED_MEM) == SHM_SEGMENT_SIZE);
static_assert(offsetof(SHARED_MEM, control_in) == 0);
static_assert(offsetof(SHARED_MEM, control_out) == 1024);
static_assert(offsetof(SHARED_MEM, graphics_in) == 2048);
static_assert(offsetof(SHARED_MEM, graphics_out) == 3072);
static_assert(offsetof(SHARED_MEM, heartbeat_in) == 4096);
static_assert(offsetof(SHARED_MEM, status_out) == 5120);
static_assert(offsetof(SHARED_MEM, trickle_up_out) == 6144);
static_assert(offsetof(SHARED_MEM, trickle_down_in) == 7168);

/// A decoded graphics request. A new one is all zero.
struct GRAPHICS_MSG {
  int mode = 0;
  char window_station[GRAPHICS_MSG_TEXT_LEN] = {};
  char desktop[GRAPHICS_MSG_TEXT_LEN] = {};
  char display[GRAPHICS_MSG_TEXT_LEN] = {};
};

/// The application's handle on the segment; `shm` is null until attached.
struct APP_CLIENT_SHM {
  SHARED_MEM* shm = nullptr;

  /// Zeroes the whole segment: every channel empty. Requires `shm`.
  void reset_msgs() noexcept;
  /// Fills 'msg' from 'text': "<window_station>", "<desktop>" and
  /// "<display>" (absent elements leave the field as it was), and `mode`
  /// = the highest mode number whose tag the text contains (0 if none).
  /// Returns 0.
  int decode_graphics_msg(const char* text, GRAPHICS_MSG& msg) noexcept;
};
