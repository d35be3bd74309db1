// api/graphics_app.h - the graphics program and the published addresses.
//
// When the slot holds a "graphics_app" soft-link file, the timer thread
// starts and stops that program in a window or full screen as the client
// asks on graphics_in, and answers on graphics_out. The application may
// also publish a web-graphics address and a remote-desktop address, which
// the timer thread sends on graphics_out when the channel is free.
#pragma once

#include <atomic>
#include <mutex>

#include "lib/filesys.h"

inline constexpr const char* GRAPHICS_APP_NAME = "graphics_app";
inline constexpr int PUBLISHED_ADDR_LEN = 256;

/// One instance of the graphics program.
struct GRAPHICS_APP {
  bool fullscreen = false;
  std::atomic<int> pid{0};  // 0 when not running; read by the exit path too

  /// Starts the program at 'path' without waiting, with the arguments
  /// "graphics_app" and, for the full-screen instance, "--fullscreen".
  /// Stores the child's id, or 0 if it could not start. Returns
  /// run_program's result.
  int run(const char* path) noexcept;
  /// True when `pid` is set and that child still exists (an ended child is
  /// reaped).
  bool is_running() noexcept;
  /// Kills the program with SIGKILL if it runs and reaps it; `pid` is
  /// cleared in any case.
  void kill() noexcept;
};

/// The programs and the published addresses. One instance, in
/// graphics_app.cpp; other files see it only through the functions below
/// and the application's calls (kavri_web_graphics_url,
/// kavri_remote_desktop_addr in kavri_api.h).
struct GRAPHICS_STATE {
  GRAPHICS_APP ga_win;
  GRAPHICS_APP ga_full;
  bool looked_for_app = false;                  // timer thread only
  std::atomic<bool> have_graphics_app{false};   // timer thread; read by the exit path
  char graphics_app_path[KAVRI_PATH_LEN] = {};  // timer thread only

  // The addresses are written by the application and read by the timer
  // thread, so the texts are guarded; the flags say one is pending.
  std::mutex addr_mutex;
  char web_graphics_url[PUBLISHED_ADDR_LEN] = {};
  char remote_desktop_addr[PUBLISHED_ADDR_LEN] = {};
  std::atomic<bool> send_web_graphics_url{false};
  std::atomic<bool> send_remote_desktop_addr{false};

  GRAPHICS_STATE() noexcept { ga_full.fullscreen = true; }
};

// On the timer thread while the segment is attached.

/// Every tick: on the first, looks for the graphics program (and says
/// "<mode_hide_graphics/>"); then, if there is one, takes one request from
/// graphics_in, acts on its mode and replies with the mode's tag.
void handle_graphics_msgs() noexcept;
/// Acts on one decoded graphics mode (hide, window, full screen, blank).
void act_on_graphics_mode(int mode) noexcept;
/// Once a second: a window program that has ended is forgotten and the
/// client told "<mode_hide_graphics/>".
void check_graphics_window() noexcept;
/// Once a second: sends the published addresses that are pending while
/// graphics_out is empty.
void send_published_addresses() noexcept;

/// At exit: kills the full-screen then the window program if they still
/// exist. Safe in a signal handler (kill and a non-blocking wait only).
void stop_graphics_apps() noexcept;
