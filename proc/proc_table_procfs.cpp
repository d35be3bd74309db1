// proc/proc_table_procfs.cpp - the system's process table, read from
// /proc: one stat line per process, the children the kernel lists for
// each thread, kill() and the steady clock.
//
// No external command is started. A process that ends between the listing
// of /proc and the read of its stat file has no file left and is skipped.
#include "proc/proc_table_procfs.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "lib/eintr.h"
#include "proc/proc_table.h"

// Whether the kernel lists children: -1 not looked up yet, 0 no, 1 yes.
std::atomic<int> g_proc_children_listed{-1};

namespace {

// A stat line is a few hundred bytes (the command name is at most 15
// characters on Linux); room is left for a long one.
constexpr std::size_t STAT_LINE_MAX = 1024;
// One thread's children file: a pid and a blank per child.
constexpr std::size_t CHILDREN_READ = 4096;

long clock_ticks() noexcept {
  static const long ticks = sysconf(_SC_CLK_TCK) > 0 ? sysconf(_SC_CLK_TCK) : 100;
  return ticks;
}

long page_size() noexcept {
  static const long page = sysconf(_SC_PAGESIZE) > 0 ? sysconf(_SC_PAGESIZE) : 4096;
  return page;
}

// Reads a small file below 'dir_fd' (AT_FDCWD: an absolute path) whole
// into 'buf' (NUL-terminated); its length, or -1.
ssize_t read_small(int dir_fd, const char* path, char* buf, std::size_t len) noexcept {
  const int fd = retry_on_eintr([&] { return ::openat(dir_fd, path, O_RDONLY | O_CLOEXEC); });
  if (fd < 0) return -1;
  std::size_t got = 0;
  while (got + 1 < len) {
    const ssize_t n = retry_on_eintr([&] { return ::read(fd, buf + got, len - 1 - got); });
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  buf[got] = '\0';
  return static_cast<ssize_t>(got);
}

bool read_stat_at(int dir_fd, const char* path, PROC_STAT& out) noexcept {
  char line[STAT_LINE_MAX];
  const ssize_t n = read_small(dir_fd, path, line, sizeof line);
  return n > 0 && parse_proc_stat(line, static_cast<std::size_t>(n), out);
}

bool all_digits(const char* s) noexcept {
  if (*s == '\0') return false;
  for (; *s; s++) {
    if (*s < '0' || *s > '9') return false;
  }
  return true;
}

// Appends the pids of one children file (blank-separated decimal numbers).
void parse_pid_list(const char* text, std::vector<int>& out) {
  const char* p = text;
  while (*p != '\0') {
    while (*p == ' ' || *p == '\n') ++p;
    if (*p < '0' || *p > '9') break;
    long v = 0;
    while (*p >= '0' && *p <= '9') v = v * 10 + (*p++ - '0');
    out.push_back(static_cast<int>(v));
  }
}

// Appends the pids of one thread's children file; false when it cannot be
// opened (the thread has just ended).
bool read_children_file(const char* file, std::vector<int>& out) {
  const int fd = retry_on_eintr([&] { return ::open(file, O_RDONLY | O_CLOEXEC); });
  if (fd < 0) return false;
  char buf[CHILDREN_READ];
  // A long list is read in pieces; a pid cut at a piece's end is kept back
  // for the next one.
  std::string pending;
  for (;;) {
    const ssize_t n = retry_on_eintr([&] { return ::read(fd, buf, sizeof buf - 1); });
    if (n <= 0) break;
    buf[n] = '\0';
    if (pending.empty() && buf[n - 1] == ' ') {
      parse_pid_list(buf, out);  // the usual case: a whole list in one read
      continue;
    }
    pending.append(buf, static_cast<std::size_t>(n));
    const std::size_t last_blank = pending.find_last_of(' ');
    if (last_blank == std::string::npos) continue;
    parse_pid_list(pending.substr(0, last_blank + 1).c_str(), out);
    pending.erase(0, last_blank + 1);
  }
  parse_pid_list(pending.c_str(), out);
  ::close(fd);
  return true;
}

class ProcfsTable final : public ProcessTable {
 public:
  int self() noexcept override { return static_cast<int>(::getpid()); }

  bool read(int pid, PROC_STAT& out) noexcept override {
    if (pid <= 0) return false;
    char path[48];
    std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
    return read_stat_at(AT_FDCWD, path, out);
  }

  bool lists_children() noexcept override {
    int listed = g_proc_children_listed.load(std::memory_order_relaxed);
    if (listed < 0) {
      char path[64];
      std::snprintf(path, sizeof path, "/proc/self/task/%d/children", static_cast<int>(getpid()));
      listed = ::access(path, R_OK) == 0 ? 1 : 0;
      int unknown = -1;
      g_proc_children_listed.compare_exchange_strong(unknown, listed, std::memory_order_relaxed);
      listed = g_proc_children_listed.load(std::memory_order_relaxed);
    }
    return listed == 1;
  }

  // The kernel keeps one list per thread: a process of one thread has one
  // list, found without reading its task directory.
  bool children(const PROC_STAT& p, std::vector<int>& out) noexcept override {
    if (p.pid <= 0 || !lists_children()) return false;
    char file[300];  // a d_name is at most 255 bytes
    if (p.threads == 1) {
      std::snprintf(file, sizeof file, "/proc/%d/task/%d/children", p.pid, p.pid);
      if (read_children_file(file, out)) return true;
    }
    std::snprintf(file, sizeof file, "/proc/%d/task", p.pid);
    DIR* dir = ::opendir(file);
    if (dir == nullptr) return false;
    bool any = false;
    while (struct dirent* ent = ::readdir(dir)) {
      if (!all_digits(ent->d_name)) continue;
      std::snprintf(file, sizeof file, "/proc/%d/task/%s/children", p.pid, ent->d_name);
      any = read_children_file(file, out) || any;
    }
    ::closedir(dir);
    return any;
  }

  bool list_all(std::vector<PROC_STAT>& out) noexcept override {
    DIR* dir = ::opendir("/proc");
    if (dir == nullptr) return false;
    const int proc_fd = ::dirfd(dir);
    char rel[300];  // a d_name is at most 255 bytes
    while (struct dirent* ent = ::readdir(dir)) {
      if (!all_digits(ent->d_name)) continue;
      std::snprintf(rel, sizeof rel, "%s/stat", ent->d_name);
      PROC_STAT st;
      if (read_stat_at(proc_fd, rel, st)) out.push_back(st);  // else gone since the listing
    }
    ::closedir(dir);
    return true;
  }

  int send_signal(int pid, int sig) noexcept override { return ::kill(pid, sig); }

  double now() noexcept override {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

  void pause(double seconds) noexcept override {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  }
};

}  // namespace

bool parse_proc_stat(const char* line, std::size_t len, PROC_STAT& out) noexcept {
  const char* end = line + len;
  const char* open = static_cast<const char*>(std::memchr(line, '(', len));
  if (open == nullptr) return false;
  const char* close = nullptr;
  for (const char* c = end; c > open + 1;) {
    if (*--c == ')') {
      close = c;
      break;
    }
  }
  if (close == nullptr) return false;
  char* pid_end = nullptr;
  const long pid = std::strtol(line, &pid_end, 10);
  if (pid_end == line || pid_end > open || pid <= 0) return false;

  // Fields 3 (state) to 24 (resident pages), 1-based as in proc(5). Only
  // field 19 (nice) of those read here may be negative; a negative value
  // elsewhere is taken as 0.
  const char* cur = close + 1;
  unsigned long long field[25] = {};
  long nice = 0;
  char state = '?';
  for (int i = 3; i <= 24; ++i) {
    while (cur < end && *cur == ' ') ++cur;
    if (cur >= end || *cur == '\n' || *cur == '\0') return false;
    if (i == 3) {
      state = *cur;
      while (cur < end && *cur != ' ') ++cur;
      continue;
    }
    const bool negative = *cur == '-';
    if (negative) ++cur;
    if (cur >= end || *cur < '0' || *cur > '9') return false;
    unsigned long long v = 0;
    while (cur < end && *cur >= '0' && *cur <= '9')
      v = v * 10 + static_cast<unsigned>(*cur++ - '0');
    if (i == 19) nice = negative ? -static_cast<long>(v) : static_cast<long>(v);
    field[i] = negative ? 0 : v;
  }
  const double ticks = static_cast<double>(clock_ticks());
  out.pid = static_cast<int>(pid);
  out.state = state;
  out.ppid = static_cast<int>(field[4]);
  out.pgrp = static_cast<int>(field[5]);
  out.session = static_cast<int>(field[6]);
  out.page_faults = static_cast<unsigned long>(field[12]);
  out.user_time = static_cast<double>(field[14]) / ticks;
  out.kernel_time = static_cast<double>(field[15]) / ticks;
  out.children_cpu = static_cast<double>(field[16] + field[17]) / ticks;
  out.nice = nice;
  out.threads = static_cast<int>(field[20]);
  out.start_time = field[22];
  out.virtual_size = static_cast<double>(field[23]);
  out.resident_size = static_cast<double>(field[24]) * static_cast<double>(page_size());
  std::size_t cmd_len = static_cast<std::size_t>(close - (open + 1));
  if (cmd_len >= sizeof out.command) cmd_len = sizeof out.command - 1;
  std::memcpy(out.command, open + 1, cmd_len);
  out.command[cmd_len] = '\0';
  return true;
}

ProcessTable& procfs_table() noexcept {
  static ProcfsTable table;
  return table;
}
