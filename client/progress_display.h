// client/progress_display.h - how a session shows the application's progress.
//
// On a terminal one line is redrawn in place: a bar for the fraction done,
// the reported CPU time, the elapsed time, the time left, the last
// checkpoint and the state. Elsewhere each update is a plain line. The
// event log is one JSON object per line.
#pragma once

#include <deque>
#include <string>
#include <utility>

/// What the session knows about the application at one moment.
struct PROGRESS_STATE {
  double fraction_done = 0;     // last reported, 0..1
  double current_cpu_time = 0;  // seconds, as reported
  double checkpoint_cpu_time = 0;
  double elapsed = 0;              // wall-clock seconds of this session
  double time_left = -1;           // estimated seconds left; below 0: unknown
  double since_checkpoint = -1;    // seconds since the last reported checkpoint; below 0: none
  const char* state = "starting";  // "running", "suspended", "exited", ...
};

/// "01:02:03" for 3723 seconds (hours grow beyond two digits as needed).
std::string format_hms(double seconds);

/// CPU time as "12.3s" below a minute, else as format_hms gives it.
std::string format_cpu(double seconds);

/// The progress line without colours or control characters, for example
/// "[##########..........]  50.0%  cpu 12.0s  elapsed 00:00:15  left
/// 00:00:15  ckpt 3s ago  running". The time left and the checkpoint are
/// left out while unknown; a checkpoint less than a second old shows as
/// "ckpt now". 'bar_width' is the number of cells of the bar.
std::string format_progress_line(const PROGRESS_STATE& p, int bar_width = 30);

/// The time left of a run, estimated from the rate at which its fraction
/// done rose over the last minute of running time (a clock that stands
/// still while the application is suspended).
struct PROGRESS_RATE {
  /// Forgets every sample (a new start of the application).
  void reset();
  /// A report of 'fraction' at 'running' seconds. A fraction below the
  /// last one starts the estimate afresh.
  void add(double running, double fraction);
  /// Seconds left at the present rate; -1 while unknown (less than two
  /// seconds of samples, or no progress in them).
  double time_left() const;

 private:
  std::deque<std::pair<double, double>> samples_;  // (running seconds, fraction)
};

/// 'text' as a JSON string literal, quotes included; control characters and
/// bytes that are not valid in a JSON string are escaped.
std::string json_quote(const std::string& text);
