// api/msg_prefix.cpp - the prefix of the runtime's log lines.
#include "api/msg_prefix.h"

#include <unistd.h>

#include <cstdio>
#include <ctime>

namespace {

void put(char* buf, int len, const char* text) noexcept {
  std::snprintf(buf, static_cast<std::size_t>(len), "%s", text);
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
