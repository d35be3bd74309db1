// api/graphics_app.cpp - the graphics program and the published addresses.
#include "api/graphics_app.h"

#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <mutex>

#include "api/app_client_shm.h"
#include "api/client_link.h"
#include "api/runtime_state.h"
#include "kavri/kavri_api.h"
#include "lib/file_open.h"
#include "lib/str_util.h"
#include "proc/child_program.h"

// Declared in api/runtime_state.h, for the test hooks.
GRAPHICS_STATE g_graphics;

namespace {

constexpr std::memory_order relaxed = std::memory_order_relaxed;

MSG_CHANNEL& graphics_out() noexcept { return client_shm()->shm->graphics_out; }

void publish(const char* text, char* dst, std::atomic<bool>& flag) noexcept {
  if (runtime_standalone()) return;
  {
    std::lock_guard<std::mutex> lock(g_graphics.addr_mutex);
    bounded_copy(dst, PUBLISHED_ADDR_LEN, text);
  }
  flag.store(true, relaxed);
}

// Sends one pending address if graphics_out is free; the flag stays set
// otherwise, for the next second.
void send_address(std::atomic<bool>& flag, const char* text, const char* format) noexcept {
  if (!flag.load(relaxed) || graphics_out().has_msg()) return;
  char msg[MSG_CHANNEL_BUF_LEN];
  {
    std::lock_guard<std::mutex> lock(g_graphics.addr_mutex);
    std::snprintf(msg, sizeof msg, format, text);
    // Cleared under the guard: an address published after the copy sets
    // the flag again and is sent a second later.
    flag.store(false, relaxed);
  }
  graphics_out().send_msg(msg);
}

}  // namespace

int GRAPHICS_APP::run(const char* path) noexcept {
  char arg0[] = "graphics_app";
  char arg1[] = "--fullscreen";
  char* argv[] = {arg0, fullscreen ? arg1 : nullptr, nullptr};
  int child = 0;
  int rc = run_program(nullptr, path, fullscreen ? 2 : 1, argv, 0, child);
  pid.store(rc == 0 ? child : 0, relaxed);
  return rc;
}

bool GRAPHICS_APP::is_running() noexcept {
  int p = pid.load(relaxed);
  return p != 0 && process_exists(p);
}

void GRAPHICS_APP::kill() noexcept {
  int p = pid.exchange(0, relaxed);
  if (p != 0 && process_exists(p)) {
    kill_program(p);
    // Reaped at once so the killed program leaves no zombie behind; after
    // SIGKILL the wait is short.
    waitpid(p, nullptr, 0);
  }
}

void kavri_web_graphics_url(const char* text) noexcept {
  publish(text, g_graphics.web_graphics_url, g_graphics.send_web_graphics_url);
}

void kavri_remote_desktop_addr(const char* text) noexcept {
  publish(text, g_graphics.remote_desktop_addr, g_graphics.send_remote_desktop_addr);
}

void act_on_graphics_mode(int mode) noexcept {
  GRAPHICS_APP& win = g_graphics.ga_win;
  GRAPHICS_APP& full = g_graphics.ga_full;
  switch (mode) {
    case MODE_HIDE_GRAPHICS:
      // Hiding leaves no graphics at all: the full-screen program and then
      // the window program are stopped, each only if it still runs.
      full.kill();
      win.kill();
      break;
    case MODE_WINDOW:
      if (!win.is_running()) {
        win.pid.store(0, relaxed);
        win.run(g_graphics.graphics_app_path);
      }
      break;
    case MODE_FULLSCREEN:
      if (!full.is_running()) {
        full.pid.store(0, relaxed);
        full.run(g_graphics.graphics_app_path);
      }
      break;
    case MODE_BLANKSCREEN:
      full.kill();
      break;
    default:
      break;
  }
}

void handle_graphics_msgs() noexcept {
  APP_CLIENT_SHM& shm = *client_shm();
  if (!g_graphics.looked_for_app) {
    g_graphics.looked_for_app = true;
    kavri_resolve_filename(GRAPHICS_APP_NAME, g_graphics.graphics_app_path,
                           sizeof g_graphics.graphics_app_path);
    if (std::strcmp(g_graphics.graphics_app_path, GRAPHICS_APP_NAME) == 0) return;
    g_graphics.have_graphics_app.store(true, relaxed);
    shm.shm->graphics_out.send_msg(xml_graphics_modes[MODE_HIDE_GRAPHICS]);
  }
  if (!g_graphics.have_graphics_app.load(relaxed)) return;
  char buf[MSG_CHANNEL_BUF_LEN];
  if (!shm.shm->graphics_in.get_msg(buf)) return;
  GRAPHICS_MSG msg;
  shm.decode_graphics_msg(buf, msg);
  act_on_graphics_mode(msg.mode);
  if (msg.mode >= 0 && msg.mode < NGRAPHICS_MODES)
    shm.shm->graphics_out.send_msg(xml_graphics_modes[msg.mode]);
}

void check_graphics_window() noexcept {
  GRAPHICS_APP& win = g_graphics.ga_win;
  if (win.pid.load(relaxed) != 0 && !win.is_running()) {
    win.pid.store(0, relaxed);
    graphics_out().send_msg(xml_graphics_modes[MODE_HIDE_GRAPHICS]);
  }
}

void send_published_addresses() noexcept {
  send_address(g_graphics.send_web_graphics_url, g_graphics.web_graphics_url,
               "<web_graphics_url>%s</web_graphics_url>");
  send_address(g_graphics.send_remote_desktop_addr, g_graphics.remote_desktop_addr,
               "<remote_desktop_addr>%s</remote_desktop_addr>");
}

void stop_graphics_apps() noexcept {
  if (!g_graphics.have_graphics_app.load(relaxed)) return;
  for (GRAPHICS_APP* ga : {&g_graphics.ga_full, &g_graphics.ga_win}) {
    int p = ga->pid.exchange(0, relaxed);
    if (p != 0 && process_exists(p)) kill_program(p);
  }
}
