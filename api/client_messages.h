// api/client_messages.h - the client's heartbeat and process-control
// messages, the status record they set, and the watch for the client's
// death.
//
// The thread that reads the channels is the one writer of this state: the
// timer thread (in parallel mode's supervisor, its loop, which has no timer
// thread), and before it starts the start-up on the main thread. Every
// other reader takes a value (kavri_get_status) or the read-only view.
// Each field is one atomic word; relaxed ordering is enough because no
// field guards other memory.
#pragma once

#include <atomic>

/// Result of a message handler or a tick: go on, or end the process with
/// the status returned (0 or more).
inline constexpr int TIMER_CONTINUE = -1;
/// The tick of the thread that reads the channels.
inline constexpr int TICKS_PER_SECOND = 10;
inline constexpr double TICK_SECONDS = 0.1;
inline constexpr int HEARTBEAT_GIVEUP_TICKS = 300;  // 30 seconds
inline constexpr int CLIENT_PID_PROBE_TICKS = 100;  // every 10 seconds
inline constexpr int EXIT_ABORTED_BY_CLIENT = 194;

/// What the runtime keeps of the client's messages. One instance, in
/// client_messages.cpp; other files read it through client_requests().
struct CLIENT_REQUESTS {
  // The status record, as kavri_get_status copies it.
  std::atomic<int> client_lost{0};
  std::atomic<int> suspended{0};
  std::atomic<int> quit_requested{0};
  std::atomic<int> reread_requested{0};
  std::atomic<int> abort_requested{0};
  std::atomic<double> wss{0};
  std::atomic<double> max_wss{0};
  std::atomic<int> network_suspended{0};
  // A suspension postponed by a critical section (act_directly only).
  std::atomic<bool> suspend_request{false};
  // The tick after which a missing heartbeat counts as the client's death.
  std::atomic<int> heartbeat_giveup_count{0};
};

/// Read-only view for every thread.
const CLIENT_REQUESTS& client_requests() noexcept;

/// Start-up: clears client_lost, suspended, quit_requested and
/// abort_requested (a reread request is left alone).
void clear_client_requests() noexcept;
/// The client counts as gone when no heartbeat comes within 30 seconds of
/// tick 'now' (start-up, and each heartbeat).
void restart_heartbeat_giveup(int now) noexcept;

/// Takes one heartbeat message, if any, and handles it at tick 'now'.
/// Requires an attached segment.
void handle_heartbeat_msg(int now) noexcept;
/// Handles the text of one heartbeat message at tick 'now': give-up count,
/// working-set sizes, network suspension.
void handle_heartbeat_text(const char* text, int now) noexcept;
/// Takes one process-control message, if any, and handles it with
/// handle_control_text; a change of the requests a main program acts on
/// (suspended, quit, abort) ends its wait_for_request. Requires an
/// attached segment.
int handle_process_control_msg() noexcept;
/// Handles the requests of one control message ('text' null: none came),
/// then the postponed actions. Returns TIMER_CONTINUE or an exit status
/// (only with act_directly: 0 for quit, 194 for abort).
int handle_control_text(const char* text) noexcept;

/// True when the client is gone at tick 'now': its process no longer
/// exists (checked every 10 s when the init data gave its pid) or no
/// heartbeat came for 30 s. Prints why.
bool client_dead(int now) noexcept;
/// Records that the client is gone (for the main program to act on), and
/// ends the main program's wait_for_request the first time.
void mark_client_lost() noexcept;
