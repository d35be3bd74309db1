// proc/proc_tree_test.cpp - the tree walks over the system's table and
// over a fake one.
#include "proc/proc_tree.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "proc/proc_test_hooks.h"
#include "proc/proc_test_util.h"
#include "proc/process_control.h"
#include "proc/procinfo.h"

namespace {

using kavri_test::fork_child_with_grandchild;

std::vector<int> pids_of(const std::vector<PROC_STAT>& procs) {
  std::vector<int> pids;
  for (const PROC_STAT& p : procs) pids.push_back(p.pid);
  return pids;
}

}  // namespace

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
    list_process_tree(procfs_table(), getpid(), tree);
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

// The job's shapes in a fake table: the wrapper S with a guardian G whose
// tree holds the task T (its children C1 and C2, C1's child D, an ended
// child Z) and an escaper E in a session of its own; an adopted process A
// with its child A1; a bystander B.
TEST(ProcTree, SetsAsTheyAreNow) {
  constexpr int S = FAKE_PID_BASE, G = S + 10, T = S + 20, C1 = S + 21, C2 = S + 22, D = S + 23,
                Z = S + 24, E = S + 30, A = S + 40, A1 = S + 41, B = S + 50;
  struct Case {
    const char* what;
    std::vector<int> trees;
    std::vector<int> below;
    std::vector<int> spared;
    std::vector<int> want;
  };
  const Case cases[] = {
      {"below the guardian", {}, {G}, {}, {T, C1, D, C2, Z, E}},
      {"an adopted tree", {A}, {}, {}, {A, A1}},
      {"trees first, then below", {A}, {G}, {}, {A, A1, T, C1, D, C2, Z, E}},
      {"the wrapper's, guardian spared", {}, {S}, {G}, {T, C1, D, C2, Z, E, A, A1, B}},
      {"overlapping entries list each once", {T, C1}, {}, {}, {T, C1, D, C2, Z}},
      {"a pid not in the table", {S + 99}, {}, {}, {}},
  };
  for (bool lists : {true, false}) {
    FakeProcessTable table;
    table.add(G, S).subreaper = true;
    table.add(T, G);
    table.add(C2, T, T);  // added before its sibling: the walk sorts
    table.add(C1, T, T);
    table.add(D, C1, T);
    table.add(Z, T, T);
    table.send_signal(Z, SIGKILL);
    table.add(E, G);
    table.add(A, S);
    table.add(A1, A, A);
    table.add(B, S);
    table.lists = lists;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (lists ? "" : ", whole table"));
      PROC_SET set;
      // Entries by identity (the recorded start time) and by pid alone.
      for (int pid : c.trees) set.trees.push_back(PROC_ID{pid, 0});
      for (int pid : c.below) {
        PROC_STAT st;
        ASSERT_TRUE(table.read(pid, st));
        set.below.push_back(st.id());
      }
      set.spared = c.spared;
      std::vector<PROC_STAT> out;
      list_proc_set(table, set, out);
      EXPECT_EQ(c.want, pids_of(out));
    }
    // An entry that is no longer the recorded process adds nothing.
    PROC_SET stale;
    PROC_STAT t;
    ASSERT_TRUE(table.read(T, t));
    stale.trees.push_back(PROC_ID{T, t.start_time + 1});
    std::vector<PROC_STAT> out;
    list_proc_set(table, stale, out);
    EXPECT_TRUE(out.empty());
    // The children of one process, ended ones included.
    out.clear();
    list_children(table, T, out);
    EXPECT_EQ((std::vector<int>{C1, C2, Z}), pids_of(out));
    EXPECT_EQ('Z', out[2].state);
  }
}
