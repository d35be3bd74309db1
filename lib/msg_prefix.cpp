// api/msg_prefix.cpp - the prefix of the runtime's log lines.
#include "lib/msg_prefix.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "lib/str_util.h"

namespace {

void put(char* buf, int len, const char* text) noexcept {
  bounded_copy(buf, static_cast<std::size_t>(len), text);
}

}  // namespace

char* kavri_msg_prefix(char* buf, int len) noexcept {
  if (buf == nullptr || len <= 0) return buf;
  time_t now = std::time(nullptr);
  if (now == static_cast<time_t>(-1)) {
    put(buf, len, "time() failed");
    return buf;
  }
  // localtime_r: the prefix is formed on the timer thread and the main
  // thread alike.
  struct tm tm_now;
  if (localtime_r(&now, &tm_now) == nullptr) {
    put(buf, len, "localtime() failed");
    return buf;
  }
  char clock[64];
  if (std::strftime(clock, sizeof clock, "%H:%M:%S", &tm_now) == 0) {
    put(buf, len, "strftime() failed");
    return buf;
  }
  if (std::snprintf(buf, static_cast<std::size_t>(len), "%s (%d):", clock,
                    static_cast<int>(getpid())) < 0) {
    put(buf, len, "sprintf() failed");
    return buf;
  }
  buf[len - 1] = '\0';
  return buf;
}

void log_line(const char* format, ...) noexcept {
  char prefix[KAVRI_MSG_PREFIX_LEN];
  kavri_msg_prefix(prefix, sizeof prefix);
  // Formed in one buffer and written with one call, so that the line stays
  // whole beside the other thread's lines; a longer line is written in
  // pieces under the stream's lock instead.
  char line[4096];
  const int head = std::snprintf(line, sizeof line, "%s ", prefix);
  va_list args;
  va_start(args, format);
  const int body =
      std::vsnprintf(line + head, sizeof line - static_cast<std::size_t>(head), format, args);
  va_end(args);
  if (body < 0) return;
  if (static_cast<std::size_t>(head + body) < sizeof line) {
    std::fputs(line, stderr);
    return;
  }
  flockfile(stderr);
  std::fputs(prefix, stderr);
  std::fputc(' ', stderr);
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  funlockfile(stderr);
}
