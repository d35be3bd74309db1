// client/session_record.cpp - the event log's lines.
#include "client/session_record.h"

#include <cstdio>

#include "client/progress_display.h"

namespace {

// Turns one session event into a JSON object on a single line. The time and an optional lane come
// first, then the event's kind selects which fields follow and under which keys, and the closing
// brace is added at the end. Strings go through json_quote, while numbers and booleans are written
// bare. Session::add_event sets the time before it asks for the line.
std::string figures(const SESSION_EVENT& e) {
  char buf[160];
  std::snprintf(buf, sizeof buf,
                ",\"current_cpu_time\":%.6f,\"checkpoint_cpu_time\":%.6f,\"fraction_done\":%.6f",
                e.current_cpu_time, e.checkpoint_cpu_time, e.fraction_done);
  return buf;
}

// std::to_string would turn a bool into 0 or 1 instead of a JSON literal.
const char* bool_text(bool b) { return b ? "true" : "false"; }

}  // namespace

std::string event_json(const SESSION_EVENT& e, int lane) {
  char head[64];
  // The trailing comma is right because an "event" member follows in every case. A time of 1.0034
  // is written as 1.003.
  std::snprintf(head, sizeof head, "{\"t\":%.3f,", e.t);
  std::string s = head;
  // Lane 0 is a real lane; a negative value leaves the member out.
  if (lane >= 0) s += "\"lane\":" + std::to_string(lane) + ",";
  switch (e.kind) {
    case EVENT_KIND::SLOT:
      s += "\"event\":\"slot\",\"path\":" + json_quote(e.text) + ",\"segment\":" + json_quote(e.by);
      break;
    case EVENT_KIND::START:
      s += "\"event\":\"start\",\"run\":" + std::to_string(e.run) +
           ",\"pid\":" + std::to_string(e.pid);
      break;
    case EVENT_KIND::STATUS:
      s += "\"event\":\"status\"" + figures(e);
      break;
    case EVENT_KIND::CHECKPOINT:
      s += "\"event\":\"checkpoint\"" + figures(e);
      break;
    case EVENT_KIND::ACTION:
      s += "\"event\":\"action\",\"action\":" + json_quote(e.text) + ",\"by\":" + json_quote(e.by);
      break;
    case EVENT_KIND::SENT:
      // The channel is fixed, since the session records this event for control_in requests and not
      // for heartbeats.
      s += "\"event\":\"sent\",\"channel\":\"control_in\",\"message\":" + json_quote(e.text);
      break;
    case EVENT_KIND::EXIT:
      // After a signal the status is -1 and "signal" holds the number.
      s += "\"event\":\"exit\",\"run\":" + std::to_string(e.run) +
           ",\"status\":" + std::to_string(e.status) + ",\"signal\":" + std::to_string(e.signal) +
           ",\"finish_called\":" + bool_text(e.finish_called) +
           ",\"temporary_exit\":" + bool_text(e.temporary_exit) +
           ",\"temporary_delay\":" + std::to_string(e.temporary_delay) +
           ",\"temporary_reason\":" + json_quote(e.temporary_reason);
      break;
    case EVENT_KIND::LEFTOVERS:
      s += "\"event\":\"leftovers\",\"count\":" + std::to_string(e.count) +
           ",\"processes\":" + json_quote(e.text);
      break;
    case EVENT_KIND::END:
      s += "\"event\":\"end\",\"status\":" + std::to_string(e.status);
      break;
  }
  return s + "}";
}
