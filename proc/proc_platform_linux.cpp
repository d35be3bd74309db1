// proc/proc_platform_linux.cpp - process identities, counters and children
// from /proc; the child subreaper and the parent-death signal (prctl).
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lib/eintr.h"
#include "proc/proc_platform.h"

namespace {

// A stat line is a few hundred bytes; room is left for a long name.
constexpr std::size_t STAT_LINE_MAX = 1024;
// One thread's children file: a pid and a blank per child.
constexpr std::size_t CHILDREN_READ = 4096;

long clock_ticks() noexcept {
  static const long ticks = sysconf(_SC_CLK_TCK) > 0 ? sysconf(_SC_CLK_TCK) : 100;
  return ticks;
}

// Reads a small file whole into 'buf' (NUL-terminated); its length, or -1.
ssize_t read_small(const char* path, char* buf, std::size_t len) noexcept {
  const int fd = retry_on_eintr([&] { return ::open(path, O_RDONLY | O_CLOEXEC); });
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

}  // namespace

bool parse_proc_stat(const char* line, std::size_t len, PROC_STAT& out) noexcept {
  const char* end = line + len;
  const char* close = nullptr;
  for (const char* c = end; c > line;) {
    if (*--c == ')') {
      close = c;
      break;
    }
  }
  if (close == nullptr || std::memchr(line, '(', static_cast<std::size_t>(close - line)) == nullptr)
    return false;
  char* pid_end = nullptr;
  const long pid = std::strtol(line, &pid_end, 10);
  if (pid_end == line || pid <= 0) return false;

  // Fields 3 (state) to 22 (start time), 1-based as in proc(5).
  const char* cur = close + 1;
  unsigned long long field[23] = {};
  char state = '?';
  for (int i = 3; i <= 22; ++i) {
    while (cur < end && *cur == ' ') ++cur;
    if (cur >= end || *cur == '\n') return false;
    if (i == 3) {
      state = *cur;
      while (cur < end && *cur != ' ') ++cur;
      continue;
    }
    bool negative = *cur == '-';
    if (negative) ++cur;
    if (cur >= end || *cur < '0' || *cur > '9') return false;
    unsigned long long v = 0;
    while (cur < end && *cur >= '0' && *cur <= '9')
      v = v * 10 + static_cast<unsigned>(*cur++ - '0');
    field[i] = negative ? 0 : v;  // the signed fields used here are never negative
  }
  const double ticks = static_cast<double>(clock_ticks());
  out.pid = static_cast<int>(pid);
  out.state = state;
  out.ppid = static_cast<int>(field[4]);
  out.pgrp = static_cast<int>(field[5]);
  out.session = static_cast<int>(field[6]);
  out.cpu = static_cast<double>(field[14] + field[15]) / ticks;
  out.children_cpu = static_cast<double>(field[16] + field[17]) / ticks;
  out.threads = static_cast<int>(field[20]);
  out.start_time = field[22];
  return true;
}

bool read_proc_stat(int pid, PROC_STAT& out) noexcept {
  if (pid <= 0) return false;
  char path[48];
  std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
  char line[STAT_LINE_MAX];
  const ssize_t n = read_small(path, line, sizeof line);
  if (n <= 0) return false;
  return parse_proc_stat(line, static_cast<std::size_t>(n), out);
}

bool proc_id_of(int pid, PROC_ID& out) noexcept {
  PROC_STAT st;
  if (!read_proc_stat(pid, st) || st.state == 'Z' || st.state == 'X') return false;
  out.pid = pid;
  out.start_time = st.start_time;
  return true;
}

bool proc_id_alive(const PROC_ID& id) noexcept {
  PROC_STAT st;
  if (!read_proc_stat(id.pid, st)) return false;
  return st.start_time == id.start_time && st.state != 'Z' && st.state != 'X';
}

bool proc_same_process(int pid, unsigned long long start_time) noexcept {
  PROC_STAT st;
  return read_proc_stat(pid, st) && st.start_time == start_time;
}

void list_all_processes(std::vector<PROC_STAT>& out) noexcept {
  DIR* dir = ::opendir("/proc");
  if (dir == nullptr) return;
  while (struct dirent* ent = ::readdir(dir)) {
    if (ent->d_name[0] < '1' || ent->d_name[0] > '9') continue;
    PROC_STAT st;
    if (read_proc_stat(std::atoi(ent->d_name), st)) out.push_back(st);
  }
  ::closedir(dir);
}

// Whether the kernel lists children: -1 not looked up yet, 0 no, 1 yes.
// Named outside this file only by the runtime's test hooks, which set it to
// 0 to run the tree walks over the whole table.
std::atomic<int> g_proc_children_listed{-1};

bool proc_children_listed() noexcept {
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
    if (pending.empty() && n > 0 && buf[n - 1] == ' ') {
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

bool read_proc_children(int pid, std::vector<int>& out, int threads) noexcept {
  if (pid <= 0 || !proc_children_listed()) return false;
  char file[300];  // a d_name is at most 255 bytes
  if (threads == 1) {
    std::snprintf(file, sizeof file, "/proc/%d/task/%d/children", pid, pid);
    if (read_children_file(file, out)) return true;
  }
  std::snprintf(file, sizeof file, "/proc/%d/task", pid);
  DIR* dir = ::opendir(file);
  if (dir == nullptr) return false;
  bool any = false;
  while (struct dirent* ent = ::readdir(dir)) {
    if (ent->d_name[0] < '0' || ent->d_name[0] > '9') continue;
    std::snprintf(file, sizeof file, "/proc/%d/task/%s/children", pid, ent->d_name);
    any = read_children_file(file, out) || any;
  }
  ::closedir(dir);
  return any;
}

int become_child_subreaper() noexcept { return ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0); }

void child_die_with_parent(pid_t parent) noexcept {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
  // A parent that died before the request leaves the child with another
  // parent and no signal to come.
  if (::getppid() != parent) _exit(1);
}

std::string proc_boot_id() noexcept {
  char buf[128];
  if (read_small("/proc/sys/kernel/random/boot_id", buf, sizeof buf) <= 0) return {};
  std::string id = buf;
  while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
  return id;
}

std::string proc_command_line(int pid, std::size_t max) noexcept {
  char path[48];
  std::snprintf(path, sizeof path, "/proc/%d/cmdline", pid);
  char buf[4096];
  const ssize_t n = read_small(path, buf, sizeof buf);
  if (n <= 0) return {};
  std::string text(buf, static_cast<std::size_t>(n));
  while (!text.empty() && text.back() == '\0') text.pop_back();
  for (char& c : text) {
    if (c == '\0') c = ' ';
  }
  if (text.size() > max) text.resize(max);
  return text;
}
