// proc/proc_test_util.h - real processes for process control's tests: a
// small tree forked by the test, and its processes' states.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace kavri_test {

// The state letter of /proc/<pid>/stat ('T' when stopped), or '?'.
inline char proc_state(int pid) {
  std::string path = "/proc/" + std::to_string(pid) + "/stat";
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return '?';
  char buf[1024];
  size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = 0;
  const char* close = std::strrchr(buf, ')');
  return close && close[1] == ' ' ? close[2] : '?';
}

// Waits until 'pid' is in state 'want' (or not in it when 'negate').
inline bool wait_state(int pid, char want, bool negate = false) {
  for (int i = 0; i < 500; i++) {
    char s = proc_state(pid);
    if ((s == want) != negate) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// A child that forks one grandchild and then waits; both sleep until
// killed. The grandchild's pid is written to 'fd'.
inline pid_t fork_child_with_grandchild(int fd) {
  pid_t child = fork();
  if (child == 0) {
    pid_t grandchild = fork();
    if (grandchild == 0) {
      for (;;) pause();
    }
    if (write(fd, &grandchild, sizeof grandchild) != sizeof grandchild) _exit(2);
    for (;;) pause();
  }
  return child;
}

}  // namespace kavri_test
