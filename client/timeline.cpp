// client/timeline.cpp - parsing the scripted actions of a session.
#include "client/timeline.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Turns a comma-separated script of timed actions into sorted events. One table ties each action
// to its command-line name and its message, and the three lookups scan it, so a new action needs a
// row there. The parser cuts the text into items, resolves each name through that table and
// touches the caller's list only after the whole text has passed.
struct ACTION_NAME {
  SLOT_ACTION action;
  const char* name;
  const char* message;
};

constexpr ACTION_NAME action_names[] = {
    {SLOT_ACTION::SUSPEND, "suspend", "<suspend/>"},
    {SLOT_ACTION::RESUME, "resume", "<resume/>"},
    {SLOT_ACTION::QUIT, "quit", "<quit/>"},
    {SLOT_ACTION::ABORT, "abort", "<abort/>"},
    {SLOT_ACTION::REREAD, "reread", "<reread_app_info/>"},
    {SLOT_ACTION::NETWORK_AVAILABLE, "network-available", "<network_available/>"},
    {SLOT_ACTION::STOP_HEARTBEATS, "stop-heartbeats", nullptr},
    {SLOT_ACTION::START_HEARTBEATS, "start-heartbeats", nullptr},
    {SLOT_ACTION::KILL_APP, "kill-app", nullptr},
    {SLOT_ACTION::DIE, "die", nullptr},
};

}  // namespace

const char* slot_action_name(SLOT_ACTION action) noexcept {
  for (const ACTION_NAME& a : action_names) {
    if (a.action == action) return a.name;
  }
  return "?";
}

const char* slot_action_message(SLOT_ACTION action) noexcept {
  for (const ACTION_NAME& a : action_names) {
    if (a.action == action) return a.message;
  }
  return nullptr;
}

bool slot_action_from_name(const std::string& name, SLOT_ACTION& out) noexcept {
  for (const ACTION_NAME& a : action_names) {
    if (name == a.name) {
      out = a.action;
      return true;
    }
  }
  return false;
}

bool parse_timeline(const std::string& text, std::vector<TIMELINE_EVENT>& events,
                    std::string& err) noexcept {
  std::vector<TIMELINE_EVENT> parsed;
  std::size_t pos = 0;
  // The <= gives one more pass at the end of the text, so an empty text or a trailing comma is
  // reported: in "5:quit," the comma is at 6, pos becomes 7, the size, and the next item is empty.
  while (pos <= text.size()) {
    std::size_t comma = text.find(',', pos);
    if (comma == std::string::npos) comma = text.size();
    std::string item = text.substr(pos, comma - pos);
    pos = comma + 1;
    if (item.empty()) {
      err = "empty item in timeline '" + text + "'";
      return false;
    }
    std::size_t colon = item.find(':');
    if (colon == std::string::npos) {
      err = "timeline item '" + item + "' is not SECONDS:ACTION";
      return false;
    }
    std::string when = item.substr(0, colon);
    std::string name = item.substr(colon + 1);
    char* end = nullptr;
    double at = std::strtod(when.c_str(), &end);
    // strtod stops at the first character it can't use, so "5x" fails on *end. It also accepts
    // "inf" and "nan"; a NaN would break the ordering the sort relies on.
    if (when.empty() || end == nullptr || *end != '\0' || !std::isfinite(at) || at < 0) {
      err = "timeline item '" + item + "': '" + when + "' is not a number of seconds";
      return false;
    }
    TIMELINE_EVENT ev;
    ev.at = at;
    if (!slot_action_from_name(name, ev.action)) {
      err = "timeline item '" + item + "': unknown action '" + name + "'";
      return false;
    }
    parsed.push_back(ev);
  }
  events.insert(events.end(), parsed.begin(), parsed.end());
  // Events already in the list stay ahead of new ones with the same time.
  std::stable_sort(events.begin(), events.end(),
                   [](const TIMELINE_EVENT& a, const TIMELINE_EVENT& b) { return a.at < b.at; });
  return true;
}
