// proc/proc_table_procfs.cpp - the process-table snapshot read from /proc.
//
// One pass over the numeric entries of /proc, one read of
// /proc/<pid>/stat per process; no external command. A process that ends
// between the listing and the read simply has no stat file left and is
// skipped.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "lib/eintr.h"
#include "lib/error_numbers.h"
#include "proc/procinfo.h"

namespace {

inline constexpr const char* BRANDING_FILE = "/Library/Application Support/KAVRI Data/Branding";
inline constexpr int NICE_LOW_PRIORITY = 10;
// A stat line is a few hundred bytes; the command name is at most 15
// characters on Linux, but room is left for a long one.
inline constexpr std::size_t STAT_LINE_MAX = 4096;

// Desktop manager names of the branded editions 1 and 2. No branded
// edition is distributed for this system, so the table names none and
// only the "kavri" rule marks platform processes; the entries stay so
// that an edition can add its name here.
const char* const brand_desktop_managers[3] = {nullptr, nullptr, nullptr};

long g_brand_id = 0;
std::once_flag g_brand_once;

void read_brand_id() noexcept {
  FILE* f = std::fopen(BRANDING_FILE, "r");
  if (f == nullptr) return;
  long id = 0;
  if (std::fscanf(f, "BrandId=%ld\n", &id) == 1) g_brand_id = id;
  std::fclose(f);
}

// Reads the stat file of 'pid' below the open /proc directory.
ssize_t read_stat(int proc_fd, const char* pid_name, char* buf, std::size_t len) noexcept {
  char rel[300];  // a d_name is at most 255 bytes
  std::snprintf(rel, sizeof rel, "%s/stat", pid_name);
  int fd = retry_on_eintr([&] { return ::openat(proc_fd, rel, O_RDONLY | O_CLOEXEC); });
  if (fd < 0) return -1;
  ssize_t n = retry_on_eintr([&] { return ::read(fd, buf, len); });
  ::close(fd);
  return n;
}

bool all_digits(const char* s) noexcept {
  if (*s == '\0') return false;
  for (; *s; s++) {
    if (*s < '0' || *s > '9') return false;
  }
  return true;
}

}  // namespace

bool procinfo_is_platform_command(const char* command, long brand_id) noexcept {
  if (strcasestr(command, "kavri") != nullptr) return true;
  if (brand_id == 1 || brand_id == 2) {
    const char* name = brand_desktop_managers[brand_id];
    if (name != nullptr && std::strcmp(command, name) == 0) return true;
  }
  return false;
}

bool procinfo_parse_stat(const char* line, std::size_t len, int self_pid, PROCINFO& p) noexcept {
  const char* end = line + len;
  const char* open = static_cast<const char*>(std::memchr(line, '(', len));
  if (open == nullptr) return false;
  const char* close = nullptr;
  for (const char* c = end; c > open + 1;) {
    --c;
    if (*c == ')') {
      close = c;
      break;
    }
  }
  if (close == nullptr) return false;

  // Fields after the command, copied so that strtol stops at a NUL; the
  // first one here is field 3 (state).
  char rest[STAT_LINE_MAX];
  std::size_t rest_len = static_cast<std::size_t>(end - (close + 1));
  if (rest_len >= sizeof rest) rest_len = sizeof rest - 1;
  std::memcpy(rest, close + 1, rest_len);
  rest[rest_len] = '\0';

  // Fields 3 .. 24 (1-based as in proc(5)).
  unsigned long long field[25] = {};
  long long nice_value = 0;
  char* cur = rest;
  for (int i = 3; i <= 24; i++) {
    while (*cur == ' ') cur++;
    if (*cur == '\0') return false;
    if (i == 3) {  // state letter
      while (*cur && *cur != ' ') cur++;
      continue;
    }
    char* next = nullptr;
    errno = 0;
    if (i == 19) {
      nice_value = std::strtoll(cur, &next, 10);
    } else if (*cur == '-') {
      field[i] = 0;  // only the signed fields may be negative; none we use
      std::strtoll(cur, &next, 10);
    } else {
      field[i] = std::strtoull(cur, &next, 10);
    }
    if (next == cur) return false;
    cur = next;
  }

  char* pid_end = nullptr;
  long pid = std::strtol(line, &pid_end, 10);
  if (pid_end == line || pid <= 0) return false;

  static const long ticks = sysconf(_SC_CLK_TCK) > 0 ? sysconf(_SC_CLK_TCK) : 100;
  static const long page = sysconf(_SC_PAGESIZE) > 0 ? sysconf(_SC_PAGESIZE) : 4096;
  p.pid = static_cast<int>(pid);
  p.ppid = static_cast<int>(field[4]);
  p.page_faults = static_cast<unsigned long>(field[12]);
  p.user_time = static_cast<double>(field[14]) / static_cast<double>(ticks);
  p.kernel_time = static_cast<double>(field[15]) / static_cast<double>(ticks);
  p.virtual_size = static_cast<double>(field[23]);
  p.resident_size = static_cast<double>(field[24]) * static_cast<double>(page);
  p.low_priority = nice_value >= NICE_LOW_PRIORITY;
  std::size_t cmd_len = static_cast<std::size_t>(close - (open + 1));
  if (cmd_len >= sizeof p.command) cmd_len = sizeof p.command - 1;
  std::memcpy(p.command, open + 1, cmd_len);
  p.command[cmd_len] = '\0';
  p.is_platform_process = p.pid == self_pid || procinfo_is_platform_command(p.command, g_brand_id);
  return true;
}

int procinfo_setup(PROC_MAP& pm) noexcept {
  std::call_once(g_brand_once, read_brand_id);
  DIR* dir = ::opendir("/proc");
  if (dir == nullptr) return ERR_FOPEN;
  int proc_fd = ::dirfd(dir);
  int self = static_cast<int>(getpid());
  char line[STAT_LINE_MAX];
  while (struct dirent* ent = ::readdir(dir)) {
    if (!all_digits(ent->d_name)) continue;
    ssize_t n = read_stat(proc_fd, ent->d_name, line, sizeof line - 1);
    if (n <= 0) continue;  // gone since the listing
    line[n] = '\0';
    PROCINFO p;
    if (!procinfo_parse_stat(line, static_cast<std::size_t>(n), self, p)) continue;
    pm.emplace(p.pid, std::move(p));  // the first entry of a pid wins
  }
  ::closedir(dir);
  find_children(pm);
  return 0;
}
