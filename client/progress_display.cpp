// client/progress_display.cpp - progress line and JSON text formatting.
#include "client/progress_display.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

// Formats a session's progress for the terminal and the event log, and estimates the time left.
// format_progress_line builds its text with format_cpu and format_hms, which turn negative or
// non-finite seconds into 0. PROGRESS_RATE keeps a sliding window of samples: add appends and
// trims them, and time_left takes the slope between the oldest and the newest. json_quote is
// independent of these and makes a string literal of any bytes.
std::string format_hms(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
  long long s = static_cast<long long>(seconds);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", s / 3600, (s / 60) % 60, s % 60);
  return buf;
}

std::string format_cpu(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
  if (seconds >= 60) return format_hms(seconds);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1fs", seconds);
  return buf;
}

std::string format_progress_line(const PROGRESS_STATE& p, int bar_width) {
  double f = p.fraction_done;
  if (!std::isfinite(f)) f = 0;
  f = std::clamp(f, 0.0, 1.0);
  bar_width = std::max(bar_width, 1);
  // The small addend makes up for rounding: 0.29 * 100 is slightly below 29 in binary and would
  // otherwise fill 28 cells. The clamps above keep the result within 0 and 'bar_width', so the
  // count of dots cannot wrap around.
  int filled = static_cast<int>(f * bar_width + 1e-9);
  std::string line = "[";
  line.append(static_cast<std::size_t>(filled), '#');
  line.append(static_cast<std::size_t>(bar_width - filled), '.');
  char buf[160];
  std::snprintf(buf, sizeof buf, "] %5.1f%%  cpu %s  elapsed %s", f * 100.0,
                format_cpu(p.current_cpu_time).c_str(), format_hms(p.elapsed).c_str());
  line += buf;
  if (p.time_left >= 0 && std::isfinite(p.time_left)) line += "  left " + format_hms(p.time_left);
  if (p.since_checkpoint >= 1) {
    line += "  ckpt " + std::to_string(static_cast<long long>(p.since_checkpoint)) + "s ago";
  } else if (p.since_checkpoint >= 0) {
    line += "  ckpt now";
  }
  line += "  ";
  line += p.state;
  return line;
}

namespace {

// The estimate looks at this much running time, so that it follows a job
// whose pace changes (a slow first task, a fast second one).
constexpr double RATE_WINDOW = 60;
constexpr double RATE_MIN_SPAN = 2;

}  // namespace

void PROGRESS_RATE::reset() { samples_.clear(); }

void PROGRESS_RATE::add(double running, double fraction) {
  if (!std::isfinite(fraction) || !std::isfinite(running)) return;
  if (!samples_.empty() && fraction < samples_.back().second) samples_.clear();
  // The trimming below keeps one sample at least a full window old where there is one: with
  // samples at 0, 30, 60 and 90 seconds, the one at 0 goes and the span stays 60.
  samples_.emplace_back(running, fraction);
  while (samples_.size() > 2 && running - samples_[1].first >= RATE_WINDOW) samples_.pop_front();
}

double PROGRESS_RATE::time_left() const {
  if (samples_.size() < 2) return -1;
  const auto& [t0, f0] = samples_.front();
  const auto& [t1, f1] = samples_.back();
  if (t1 - t0 < RATE_MIN_SPAN || f1 <= f0) return -1;
  // From 0.2 at 10s to 0.5 at 40s, the remaining 0.5 takes 0.5 * 30 / 0.3 = 50 seconds. The test
  // above rules out a division by zero.
  return std::max(0.0, 1.0 - f1) * (t1 - t0) / (f1 - f0);
}

std::string json_quote(const std::string& text) {
  std::string out = "\"";
  // Read as unsigned, since a plain char may be negative above 0x7F and would fail the range tests
  // below.
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c >= 0x80) {
          // Bytes above 0x7F are escaped one by one so that the log stays
          // valid JSON whatever encoding the application's text has.
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += "\"";
  return out;
}
