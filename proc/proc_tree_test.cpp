// proc/proc_tree_test.cpp - the /proc snapshot and the tree walks over it.
#include "proc/proc_tree.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "lib/str_util.h"
#include "proc/proc_test_hooks.h"
#include "proc/process_control.h"
#include "proc/procinfo.h"

namespace {

PROCINFO make(int pid, int ppid, double user, double kernel, double vsize, double rss,
              const char* cmd = "x") {
  PROCINFO p;
  p.pid = pid;
  p.ppid = ppid;
  p.user_time = user;
  p.kernel_time = kernel;
  p.virtual_size = vsize;
  p.resident_size = rss;
  bounded_copy(p.command, cmd);
  return p;
}

PROC_MAP make_map(std::initializer_list<PROCINFO> procs) {
  PROC_MAP pm;
  for (const PROCINFO& p : procs) pm.emplace(p.pid, p);
  find_children(pm);
  return pm;
}

char proc_state(int pid) {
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
bool wait_state(int pid, char want, bool negate = false) {
  for (int i = 0; i < 500; i++) {
    char s = proc_state(pid);
    if ((s == want) != negate) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// A child that forks one grandchild and then waits; both sleep until
// killed. The grandchild's pid is written to 'fd'.
pid_t fork_child_with_grandchild(int fd) {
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

}  // namespace

TEST(ProcStat, ParsesFieldsAndOddCommandNames) {
  struct Case {
    const char* line;
    bool ok;
    const char* command;
  };
  // Fields: pid (comm) state ppid pgrp session tty tpgid flags minflt
  // cminflt majflt cmajflt utime stime cutime cstime priority nice
  // num_threads itrealvalue starttime vsize rss ...
  const char* tail =
      " S 7 1 1 0 -1 0 5 0 42 0 250 150 0 0 20 0 1 0 100 8192000 300 18446744073709551615\n";
  std::string plain = "1234 (worker)" + std::string(tail);
  std::string odd = "1234 (a) (b c)" + std::string(tail);
  std::string upper = "1234 (KAVRI_app)" + std::string(tail);
  const Case cases[] = {
      {plain.c_str(), true, "worker"},
      {odd.c_str(), true, "a) (b c"},  // name runs to the last ")"
      {upper.c_str(), true, "KAVRI_app"},
      {"1234 (short) S 7 1", false, ""},  // too few fields
      {"1234 no parens", false, ""},
      {"", false, ""},
  };
  long ticks = sysconf(_SC_CLK_TCK);
  long page = sysconf(_SC_PAGESIZE);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    PROCINFO p;
    ASSERT_EQ(c.ok, procinfo_parse_stat(c.line, std::strlen(c.line), 99, p));
    if (!c.ok) continue;
    EXPECT_EQ(1234, p.pid);
    EXPECT_EQ(7, p.ppid);
    EXPECT_EQ(42ul, p.page_faults);
    EXPECT_DOUBLE_EQ(250.0 / ticks, p.user_time);
    EXPECT_DOUBLE_EQ(150.0 / ticks, p.kernel_time);
    EXPECT_DOUBLE_EQ(8192000.0, p.virtual_size);
    EXPECT_DOUBLE_EQ(300.0 * page, p.resident_size);
    EXPECT_FALSE(p.low_priority);
    EXPECT_STREQ(c.command, p.command);
    EXPECT_EQ(std::strstr(c.command, "KAVRI") != nullptr, p.is_platform_process);
  }
  // The caller's own entry is a platform process; a nice value of 10 or
  // more is low priority.
  std::string niced = "99 (w) S 7 1 1 0 -1 0 5 0 42 0 250 150 0 0 39 19 1 0 100 8192000 300 5\n";
  PROCINFO p;
  ASSERT_TRUE(procinfo_parse_stat(niced.c_str(), niced.size(), 99, p));
  EXPECT_TRUE(p.is_platform_process);
  EXPECT_TRUE(p.low_priority);
}

TEST(ProcStat, PlatformCommands) {
  EXPECT_TRUE(procinfo_is_platform_command("kavri-slot", 0));
  EXPECT_TRUE(procinfo_is_platform_command("my_KaVrI_task", 0));
  EXPECT_FALSE(procinfo_is_platform_command("worker", 0));
  // No branded edition names a desktop manager of its own.
  EXPECT_FALSE(procinfo_is_platform_command("worker", 1));
}

TEST(ProcTree, AccumulationCountsEachProcessOnce) {
  // 10 has children 11 and 12; 12 has child 13; 20 is unrelated.
  PROC_MAP pm = make_map({make(10, 1, 1, 0.5, 100, 10), make(11, 10, 2, 0.25, 300, 5),
                          make(12, 10, 3, 0, 50, 40), make(13, 12, 4, 0, 10, 1),
                          make(20, 1, 100, 0, 1, 1, "gfx")});
  PROCINFO total;
  total.pid = 10;
  procinfo_app(total, nullptr, pm, "gfx");
  EXPECT_DOUBLE_EQ(10.0, total.user_time);
  EXPECT_DOUBLE_EQ(0.75, total.kernel_time);
  // Sizes: the root's own plus the largest of the descendants.
  EXPECT_DOUBLE_EQ(300, total.virtual_size);
  EXPECT_DOUBLE_EQ(40, total.resident_size);
  for (int pid : {10, 11, 12, 13}) {
    EXPECT_TRUE(pm[pid].counted) << pid;
    EXPECT_TRUE(pm[pid].is_platform_process) << pid;
  }
  EXPECT_FALSE(pm[20].counted);
  EXPECT_TRUE(pm[20].is_platform_process);  // the graphics program

  // Other pids: a descendant already counted is not added a second time.
  PROC_MAP pm2 =
      make_map({make(10, 1, 1, 0, 0, 0), make(11, 10, 2, 0, 0, 0), make(30, 1, 5, 0, 0, 0)});
  PROCINFO total2;
  total2.pid = 10;
  std::vector<int> others = {11, 30};
  procinfo_app(total2, &others, pm2, nullptr);
  EXPECT_DOUBLE_EQ(8.0, total2.user_time);
}

TEST(ProcTree, DamagedTableCycleIsHarmless) {
  // 5 and 6 name each other as parent; 7 is a second child of 6.
  PROC_MAP pm = make_map({make(5, 6, 1, 0, 0, 0), make(6, 5, 2, 0, 0, 0), make(7, 6, 4, 0, 0, 0)});
  PROCINFO total;
  total.pid = 5;
  procinfo_app(total, nullptr, pm, nullptr);
  EXPECT_DOUBLE_EQ(7.0, total.user_time);
  for (auto& [pid, p] : pm) p.counted = false;
  std::vector<int> d;
  get_descendants_in(pm, 5, d);
  EXPECT_EQ((std::vector<int>{6, 7}), d);  // the root is not its own descendant
}

TEST(ProcTree, NonPlatformLoad) {
  PROC_MAP pm = make_map({make(1, 0, 1, 1, 10, 10, "init"), make(2, 1, 2, 0, 0, 0, "kavri-client"),
                          make(3, 1, 4, 0, 0, 0, "VBoxSVC"), make(4, 1, 8, 0, 0, 0, "nice_job"),
                          make(5, 1, 16, 0, 5, 5, "other")});
  pm[2].is_platform_process = true;
  pm[4].low_priority = true;
  PROCINFO total;
  total.user_time = 99;
  procinfo_non_kavri(total, pm);
  EXPECT_DOUBLE_EQ(17.0, total.user_time);
  EXPECT_DOUBLE_EQ(1.0, total.kernel_time);
  EXPECT_DOUBLE_EQ(15, total.virtual_size);
}

TEST(ProcSnapshot, SeesThisProcessAndItsTree) {
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  pid_t child = fork_child_with_grandchild(fds[1]);
  ASSERT_GT(child, 0);
  pid_t grandchild = 0;
  ASSERT_EQ(static_cast<ssize_t>(sizeof grandchild), read(fds[0], &grandchild, sizeof grandchild));
  close(fds[0]);
  close(fds[1]);

  PROC_MAP pm;
  ASSERT_EQ(0, procinfo_setup(pm));
  ASSERT_TRUE(pm.count(getpid()));
  const PROCINFO& self = pm[getpid()];
  EXPECT_EQ(getppid(), self.ppid);
  EXPECT_TRUE(self.is_platform_process);
  EXPECT_GT(self.virtual_size, 0);
  EXPECT_GT(self.resident_size, 0);
  ASSERT_TRUE(pm.count(child));
  EXPECT_EQ(getpid(), pm[child].ppid);

  // The same through the kernel's children lists and through the whole
  // table (a kernel without those lists).
  for (bool whole_table : {false, true}) {
    SCOPED_TRACE(whole_table);
    use_full_process_table_for_test(whole_table);
    std::vector<int> d = {12345};
    get_descendants(getpid(), d);
    EXPECT_EQ((std::vector<int>{child, grandchild}), d);
    get_descendants(grandchild, d);
    EXPECT_TRUE(d.empty());
    get_descendants(-5, d);  // not in the table
    EXPECT_TRUE(d.empty());
    std::vector<PROC_STAT> tree;
    list_process_tree(getpid(), tree);
    ASSERT_EQ(3u, tree.size());
    EXPECT_EQ(getpid(), tree[0].pid);
    EXPECT_EQ(child, tree[1].ppid == getpid() ? tree[1].pid : 0);
    EXPECT_EQ(child, tree[2].ppid);
    EXPECT_GT(tree[2].start_time, 0u);
  }
  use_full_process_table_for_test(false);

  // Existence is looked up in /proc, not by a wait: a grandchild counts.
  EXPECT_TRUE(any_process_exists({grandchild}));
  EXPECT_FALSE(any_process_exists({-5}));

  kill(grandchild, SIGKILL);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
}

TEST(ProcSnapshot, TreeCpuTimeIncludesChildren) {
  // A child that burns 0.3 s of CPU (its own CPU clock, however busy the
  // machine is) and then waits.
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  pid_t child = fork();
  if (child == 0) {
    auto used = [] {
      timespec ts{};
      clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
      return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
    };
    volatile unsigned long x = 0;
    while (used() < 0.3) x = x + 1;
    char c = 1;
    if (write(fds[1], &c, 1) != 1) _exit(2);
    for (;;) pause();
  }
  char c;
  ASSERT_EQ(1, read(fds[0], &c, 1));
  close(fds[0]);
  close(fds[1]);
  PROC_MAP pm;
  ASSERT_EQ(0, procinfo_setup(pm));
  double own = pm[getpid()].user_time + pm[getpid()].kernel_time;
  double tree = process_tree_cpu_time(getpid());
  EXPECT_GE(tree, own + 0.2);
  EXPECT_GE(process_tree_cpu_time(child), 0.2);
  EXPECT_EQ(0.0, process_tree_cpu_time(-5));
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
}

TEST(ProcessControl, SuspendResumeAndKillDescendants) {
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  pid_t child = fork_child_with_grandchild(fds[1]);
  pid_t grandchild = 0;
  ASSERT_EQ(static_cast<ssize_t>(sizeof grandchild), read(fds[0], &grandchild, sizeof grandchild));
  close(fds[0]);
  close(fds[1]);

  suspend_or_resume_descendants(false);
  EXPECT_TRUE(wait_state(child, 'T'));
  EXPECT_TRUE(wait_state(grandchild, 'T'));
  suspend_or_resume_descendants(true);
  EXPECT_TRUE(wait_state(child, 'T', true));
  EXPECT_TRUE(wait_state(grandchild, 'T', true));
  EXPECT_EQ(0, suspend_or_resume_process(child, false));
  EXPECT_TRUE(wait_state(child, 'T'));
  EXPECT_EQ(0, suspend_or_resume_process(child, true));

  // With pid 0 every descendant gets SIGTERM; the call returns as soon as
  // they have ended (a zombie has).
  auto start = std::chrono::steady_clock::now();
  kill_descendants(0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  // The grandchild ends too; its new parent may leave it a zombie a while.
  bool gone = false;
  for (int i = 0; i < 500 && !gone; i++) {
    char s = proc_state(grandchild);
    gone = s == '?' || s == 'Z';
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone);
}

TEST(ProcessControl, KillDescendantsReturnsOnceTheTreeHasEnded) {
  pid_t child = fork();
  if (child == 0) {
    for (;;) pause();
  }
  auto start = std::chrono::steady_clock::now();
  kill_descendants(child);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_FALSE(any_process_exists({child}));  // reaped while waiting
}
