// client/progress_display.cpp - progress line and JSON text formatting.
#include "client/progress_display.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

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
  int filled = static_cast<int>(f * bar_width + 1e-9);
  std::string line = "[";
  line.append(static_cast<std::size_t>(filled), '#');
  line.append(static_cast<std::size_t>(bar_width - filled), '.');
  char buf[160];
  std::snprintf(buf, sizeof buf, "] %5.1f%%  cpu %s  elapsed %s  %s", f * 100.0,
                format_cpu(p.current_cpu_time).c_str(), format_hms(p.elapsed).c_str(), p.state);
  line += buf;
  return line;
}

std::string json_quote(const std::string& text) {
  std::string out = "\"";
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
