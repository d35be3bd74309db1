// client/session_record.h - what a session saw, event by event.
//
// Every session keeps the events it met in a SESSION_RECORD: the starts and
// exits of the application, the status reports, the checkpoints they
// showed, the client's actions and the messages it sent. The JSON-lines
// event log (--events) is written from these events, the report picture
// (--report) is drawn from them and the chaos runs check them. Times count
// in seconds from the session's start.
#pragma once

#include <string>
#include <vector>

enum class EVENT_KIND {
  SLOT,        // the slot is ready: 'text' its path, 'by' the segment kind
  START,       // the application started: 'run', 'pid'
  STATUS,      // a status report: the three figures
  CHECKPOINT,  // a report whose checkpoint CPU time moved: the three figures
  ACTION,      // the client acted: 'text' the action's name, 'by' who asked
  SENT,        // a request went into control_in: 'text' the message
  EXIT,        // the application ended: 'run' and the outcome fields
  LEFTOVERS,   // processes of the job outlived it: 'count', 'text' them
  END,         // the session ended: 'status' its exit status
};

struct SESSION_EVENT {
  double t = 0;
  EVENT_KIND kind = EVENT_KIND::STATUS;
  int run = 0;
  int pid = 0;
  double current_cpu_time = 0;
  double checkpoint_cpu_time = 0;
  double fraction_done = 0;
  std::string text;
  std::string by;
  int status = 0;  // exit status (EXIT, END); -1 when a signal ended it
  int signal = 0;
  bool finish_called = false;
  bool temporary_exit = false;
  int temporary_delay = 0;
  std::string temporary_reason;
  int count = 0;
};

/// The events of one session, in the order they happened.
struct SESSION_RECORD {
  std::vector<SESSION_EVENT> events;
  double end_t = 0;  // when the session ended
};

/// The event as one line of the event log, without the newline, for
/// example {"t":1.003,"event":"status","current_cpu_time":...}. 'lane',
/// when 0 or more, is written after the time ("lane":2), as chaos runs
/// write it.
std::string event_json(const SESSION_EVENT& e, int lane = -1);
