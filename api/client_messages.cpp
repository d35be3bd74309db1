// api/client_messages.cpp - the client's heartbeat and process-control
// messages, the status record they set, and the watch for the client's
// death.
#include "api/client_messages.h"

#include <errno.h>
#include <signal.h>

#include "api/app_progress.h"
#include "api/client_link.h"
#include "api/crash_report.h"
#include "api/diagnostics.h"
#include "api/init_data_file.h"
#include "api/request_wait.h"
#include "api/runtime_options.h"
#include "api/runtime_state.h"
#include "lib/msg_prefix.h"
#include "lib/tag_parse.h"
#include "lib/util.h"
#include "proc/process_control.h"

// Declared in api/runtime_state.h, for the test hooks.
CLIENT_REQUESTS g_client_requests;

namespace {

constexpr std::memory_order relaxed = std::memory_order_relaxed;

// The number after 'tag' in 'text', kept only when it converts without
// error and is finite.
void parse_wss(const char* text, const char* tag, std::atomic<double>& out) noexcept {
  // The finite test runs only after a successful parse, so value is not read unset; otherwise the
  // size stored earlier stays.
  double value;
  if (parse_double(text, tag, value) && kavri_is_finite(value)) out.store(value, relaxed);
}

void suspend_now() noexcept {
  CLIENT_REQUESTS& r = g_client_requests;
  r.suspended.store(1, relaxed);
  r.suspend_request.store(false, relaxed);
  if (runtime_options().manage_descendants) suspend_or_resume_descendants(false);
}

// The requests a main program acts on, one bit each, to tell when they
// change.
int acted_on_requests() noexcept {
  const CLIENT_REQUESTS& r = g_client_requests;
  // Suspended and quit together give 2 | 4 = 6. Reread, network state and a postponed suspension
  // have no bit, so a change in them alone does not wake the main program.
  return (r.client_lost.load(relaxed) != 0) | (r.suspended.load(relaxed) != 0) << 1 |
         (r.quit_requested.load(relaxed) != 0) << 2 | (r.abort_requested.load(relaxed) != 0) << 3;
}

}  // namespace

const CLIENT_REQUESTS& client_requests() noexcept { return g_client_requests; }

// The fields are loaded one by one, so a message handled meanwhile may show in some of them and
// not in others.
int kavri_get_status(KAVRI_STATUS* status) noexcept {
  const CLIENT_REQUESTS& r = g_client_requests;
  status->client_lost = r.client_lost.load(relaxed);
  status->suspended = r.suspended.load(relaxed);
  status->quit_requested = r.quit_requested.load(relaxed);
  status->reread_requested = r.reread_requested.load(relaxed);
  status->abort_requested = r.abort_requested.load(relaxed);
  status->wss = r.wss.load(relaxed);
  status->max_wss = r.max_wss.load(relaxed);
  status->network_suspended = r.network_suspended.load(relaxed);
  return 0;
}

void clear_client_requests() noexcept {
  CLIENT_REQUESTS& r = g_client_requests;
  r.client_lost.store(0, relaxed);
  r.suspended.store(0, relaxed);
  r.quit_requested.store(0, relaxed);
  r.abort_requested.store(0, relaxed);
}

void restart_heartbeat_giveup(int now) noexcept {
  // At tick 50 this stores 350; client_dead compares with a strict "greater than", so tick 351 is
  // the first that counts as death.
  g_client_requests.heartbeat_giveup_count.store(now + HEARTBEAT_GIVEUP_TICKS, relaxed);
}

void handle_heartbeat_text(const char* text, int now) noexcept {
  CLIENT_REQUESTS& r = g_client_requests;
  // Cleared before parsing, so a message without suspend_network lifts an earlier network
  // suspension, whereas an absent size tag leaves the old size in place.
  r.network_suspended.store(0, relaxed);
  if (match_tag(text, "<heartbeat/>")) restart_heartbeat_giveup(now);
  parse_wss(text, "<wss>", r.wss);
  parse_wss(text, "<max_wss>", r.max_wss);
  bool suspend_network;
  if (parse_bool(text, "suspend_network", suspend_network))
    r.network_suspended.store(suspend_network, relaxed);
}

void handle_heartbeat_msg(int now) noexcept {
  char buf[MSG_CHANNEL_BUF_LEN];
  if (client_shm()->shm->heartbeat_in.get_msg(buf)) handle_heartbeat_text(buf, now);
}

// The tags are tested independently, so one message may carry several requests, handled in the
// order below. Without act_directly the requests are only recorded, and the result is
// TIMER_CONTINUE.
int handle_control_text(const char* text) noexcept {
  CLIENT_REQUESTS& r = g_client_requests;
  const KAVRI_OPTIONS& options = runtime_options();
  const bool direct = options.act_directly != 0;
  if (text != nullptr) {
    if (match_tag(text, "<suspend/>")) {
      kavri_info("Received suspend message");
      if (!direct) {
        r.suspended.store(1, relaxed);
      } else if (in_critical_section()) {
        r.suspend_request.store(true, relaxed);  // taken up once the section closes
      } else {
        suspend_now();
      }
    }
    if (match_tag(text, "<resume/>")) {
      kavri_info("Received resume message");
      if (direct) {
        // Needs the old flag, so it runs before the store below clears it. A suspension still
        // waiting for a critical section to close has stopped nothing yet, so it is only
        // cancelled.
        if (r.suspended.load(relaxed)) {
          if (options.manage_descendants) suspend_or_resume_descendants(true);
        } else if (r.suspend_request.load(relaxed)) {
          r.suspend_request.store(false, relaxed);
        }
      }
      r.suspended.store(0, relaxed);
    }
    // A quit once recorded stays in force: any later message takes this branch again, whatever its
    // text. Inside a critical section the flag is kept and the check at the end returns 0 on a
    // later call.
    if (r.quit_requested.load(relaxed) || match_tag(text, "<quit/>")) {
      kavri_info("Received quit message");
      r.quit_requested.store(1, relaxed);
      if (direct && !in_critical_section()) return 0;
    }
    if (r.abort_requested.load(relaxed) || match_tag(text, "<abort/>")) {
      kavri_info("Received abort message");
      r.abort_requested.store(1, relaxed);
      if (direct && !in_critical_section()) {
        diagnostics_set_aborted_via_gui();
        PrintBacktrace();
        return EXIT_ABORTED_BY_CLIENT;
      }
    }
    if (match_tag(text, "<reread_app_info/>")) r.reread_requested.store(1, relaxed);
    if (match_tag(text, "<network_available/>")) network_became_available();
  }
  // Reached with null text too, so a postponed action needs no new message, only a call after the
  // section has closed. Quit is tested before abort, and both before suspension, so a process
  // about to end is not suspended first.
  if (direct && !in_critical_section()) {
    if (r.quit_requested.load(relaxed)) return 0;
    if (r.abort_requested.load(relaxed)) return EXIT_ABORTED_BY_CLIENT;
    if (r.suspend_request.load(relaxed) && !r.suspended.load(relaxed)) suspend_now();
    r.suspend_request.store(false, relaxed);
  }
  return TIMER_CONTINUE;
}

int handle_process_control_msg() noexcept {
  char buf[MSG_CHANNEL_BUF_LEN];
  bool got = client_shm()->shm->control_in.get_msg(buf);
  // Taken before the text is handled, so a resume counts as a change as well: the mask goes from 2
  // to 0. A repeated suspend leaves it at 2 and wakes no one.
  const int before = acted_on_requests();
  const int rc = handle_control_text(got ? buf : nullptr);
  // A main program waiting for its next poll carries the change out now.
  if (acted_on_requests() != before) signal_request();
  return rc;
}

bool client_dead(int now) noexcept {
  // A nonzero pid makes the process probe the sole test, and missed heartbeats are then ignored;
  // with pid 0 only the give-up tick decides.
  int client_pid = runtime_init_data().client_pid;
  bool dead = false;
  if (client_pid) {
    // Only a process that is certainly gone counts: a probe refused for
    // lack of permission still shows that the client exists.
    if (now % CLIENT_PID_PROBE_TICKS == 0 && kill(client_pid, 0) != 0 && errno == ESRCH)
      dead = true;
  } else {
    dead = now > g_client_requests.heartbeat_giveup_count.load(relaxed);
  }
  if (dead) {
    log_line("%s", client_pid ? "KAVRI client no longer exists - exiting\n"
                              : "No heartbeat from client for 30 sec - exiting\n");
  }
  return dead;
}

void mark_client_lost() noexcept {
  // The exchange sets the flag and reads its old value in one step, so repeated calls do not
  // signal again unless clear_client_requests has reset it.
  if (g_client_requests.client_lost.exchange(1, relaxed) == 0) signal_request();
}
