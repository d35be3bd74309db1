// client/timeline.h - the scripted actions of a simulated client session.
//
// A timeline is a list of "SECONDS:ACTION" items, for example
// "5:suspend,8:resume,12:quit": each action is carried out once, when the
// session has run for that many seconds (counted from the first start of
// the application, across restarts).
#pragma once

#include <string>
#include <vector>

/// What the simulated client can do to the application.
enum class SLOT_ACTION {
  SUSPEND,            // "<suspend/>" into control_in
  RESUME,             // "<resume/>"
  QUIT,               // "<quit/>"
  ABORT,              // "<abort/>"
  REREAD,             // "<reread_app_info/>"
  NETWORK_AVAILABLE,  // "<network_available/>"
  STOP_HEARTBEATS,    // stop sending "<heartbeat/>"
  START_HEARTBEATS,   // send them again
  KILL_APP,           // SIGKILL to the application, as a crash or a power cut would
  DIE,                // the client itself ends at once (SIGKILL), leaving the application
};

struct TIMELINE_EVENT {
  double at = 0;  // seconds since the session started
  SLOT_ACTION action = SLOT_ACTION::SUSPEND;
  bool done = false;
};

/// The action's name on the command line ("suspend", "stop-heartbeats", ...).
const char* slot_action_name(SLOT_ACTION action) noexcept;

/// The process-control message the action sends, or null for actions that
/// send none.
const char* slot_action_message(SLOT_ACTION action) noexcept;

/// Looks up an action by its command-line name; false when there is none.
bool slot_action_from_name(const std::string& name, SLOT_ACTION& out) noexcept;

/// Appends the items of 'text' ("SECONDS:ACTION", comma-separated) to
/// 'events', kept sorted by time (stable for equal times). On a malformed
/// item returns false with a user-ready message in 'err' and leaves
/// 'events' unchanged.
bool parse_timeline(const std::string& text, std::vector<TIMELINE_EVENT>& events,
                    std::string& err) noexcept;
