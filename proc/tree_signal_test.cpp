// proc/tree_signal_test.cpp - stopping, continuing and ending a set of
// processes, on a fake table whose clock moves only when the code pauses:
// which process gets which signal, when, and what is never touched.
#include "proc/tree_signal.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <string>
#include <vector>

#include "proc/proc_test_hooks.h"

namespace {

// The caller S; a task R in its own group with a child C and a grandchild
// G in that group, and a child E that made a group of its own; a bystander
// B beside R. The set is R's tree and R's group.
constexpr int S = FAKE_PID_BASE, R = S + 1, C = S + 2, G = S + 3, E = S + 4, B = S + 5;
// The first process a fake process forks.
constexpr int FORKED = FAKE_PID_BASE + 900000;

PROC_SET task_tree(FakeProcessTable& table) {
  table.add(R, S);
  table.add(C, R, R);
  table.add(G, C, R);
  table.add(E, R);
  table.add(B, S);
  PROC_STAT r;
  table.read(R, r);
  PROC_SET set;
  set.trees.push_back(r.id());
  set.groups.push_back(r.id());
  return set;
}

// No signal ever reached the caller or the bystander.
void expect_untouched(const FakeProcessTable& table) {
  for (const FakeProcessTable::SENT& s : table.sent) {
    EXPECT_NE(S, s.target) << s.sig;
    EXPECT_NE(B, s.target) << s.sig;
    EXPECT_NE(-B, s.target) << s.sig;
  }
  EXPECT_EQ('S', table.state(B));
}

// How the processes of the task tree answer, one way per case.
void all_obey(FakeProcessTable&) {}
void c_ignores(FakeProcessTable& t) { t.proc(C).ignores_term = true; }
void g_takes_three_seconds(FakeProcessTable& t) { t.proc(G).term_delay = 3; }
void r_and_c_stopped(FakeProcessTable& t) {
  t.send_signal(R, SIGSTOP);
  t.send_signal(C, SIGSTOP);
  t.sent.clear();
}
// C forks as the termination comes and ends a second later.
void c_forks_and_ends_later(FakeProcessTable& t) {
  t.proc(C).fork_on = SIGTERM;
  t.proc(C).term_delay = 1;
}
// C has left R's tree when it forks, on the continue signal that follows
// the termination.
void c_ignores_and_forks_when_continued(FakeProcessTable& t) {
  c_ignores(t);
  t.proc(C).fork_on = SIGCONT;
}
void c_stuck_in_the_kernel(FakeProcessTable& t) {
  c_ignores(t);
  t.proc(C).stuck = true;
}

}  // namespace

TEST(TreeSignal, EndWithGraceThenKill) {
  struct Case {
    const char* what;
    void (*setup)(FakeProcessTable&);
    double grace;
    std::vector<int> killed;  // pids that SIGKILL ends
    double from, to;          // when the end returns, on the table's clock
    std::vector<int> stuck;   // what the end gives up on
  };
  const Case cases[] = {
      {"all obey at once", all_obey, 10, {}, 0, 0.01, {}},
      // R ends at once, so C is orphaned out of R's tree: it is still
      // followed and killed once the grace is over.
      {"one ignores the termination", c_ignores, 10, {C}, 10, 10.1, {}},
      {"a handler that takes three seconds", g_takes_three_seconds, 10, {}, 3, 3.1, {}},
      {"stopped processes obey once continued", r_and_c_stopped, 10, {}, 0, 0.01, {}},
      // The new child is found by the next look, and obeys.
      {"a child forked as the termination comes", c_forks_and_ends_later, 10, {}, 1, 1.1, {}},
      // Its child is found below it, though neither is in R's tree.
      {"a child forked by an orphan", c_ignores_and_forks_when_continued, 10, {C}, 10, 10.1, {}},
      {"kill at once: no termination", all_obey, TREE_KILL_AT_ONCE, {R, C, G, E}, 0, 0.003, {}},
      {"stuck in the kernel: a minute of SIGKILL", c_stuck_in_the_kernel, 10, {C}, 70, 70.1, {C}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeProcessTable table;
    const PROC_SET set = task_tree(table);
    c.setup(table);
    std::vector<PROC_ID> stuck = end_proc_set(table, set, c.grace);
    std::vector<int> stuck_pids;
    for (const PROC_ID& id : stuck) stuck_pids.push_back(id.pid);
    EXPECT_EQ(c.stuck, stuck_pids);
    EXPECT_GE(table.now(), c.from);
    EXPECT_LE(table.now(), c.to);
    for (int pid : {R, C, G, E, FORKED}) {
      SCOPED_TRACE(pid);
      if (table.state(pid) == '?') continue;  // FORKED, when nothing forked
      const bool is_stuck = !c.stuck.empty() && pid == c.stuck[0];
      EXPECT_EQ(is_stuck ? 'S' : 'Z', table.state(pid));
      // SIGKILL reaches a process of its own or through its group.
      const bool killed = std::find(c.killed.begin(), c.killed.end(), pid) != c.killed.end();
      if (killed) {
        EXPECT_GT(
            table.sent_count(pid, SIGKILL) + table.sent_count(-table.proc(pid).st.pgrp, SIGKILL),
            0);
      } else {
        EXPECT_EQ(0, table.sent_count(pid, SIGKILL));
      }
      // Each process gets the termination once, when it is first seen.
      EXPECT_LE(table.sent_count(pid, SIGTERM), c.grace < 0 ? 0 : 1);
    }
    if (table.state(FORKED) != '?') {
      EXPECT_EQ(1, table.sent_count(FORKED, SIGTERM));
    }
    if (c.grace >= 0) {
      EXPECT_EQ(1, table.sent_count(-R, SIGTERM));
      EXPECT_EQ(1, table.sent_count(-R, SIGCONT));
      EXPECT_EQ(1, table.sent_count(E, SIGTERM));
    } else {
      EXPECT_EQ(1, table.sent_count(-R, SIGKILL));
    }
    int kills = 0;
    for (const FakeProcessTable::SENT& s : table.sent) {
      kills += s.sig == SIGKILL;
      if (s.sig == SIGKILL && c.grace >= 0) {
        EXPECT_GE(s.at, c.grace);
      }
    }
    EXPECT_EQ(c.killed.empty(), kills == 0);
    expect_untouched(table);
  }
}

// A stop reaches the group once and every process once, one forked while
// the set is being stopped included; the continue that follows reaches
// each once more, and an ended process is not signalled.
TEST(TreeSignal, StopAndContinueEachProcessOnce) {
  FakeProcessTable table;
  const PROC_SET set = task_tree(table);
  table.proc(E).fork_on = SIGSTOP;  // outside R's group: stopped one by one
  table.send_signal(G, SIGKILL);
  table.sent.clear();
  signal_proc_set(table, set, SIGSTOP);
  for (int pid : {R, C, E, FORKED}) {
    SCOPED_TRACE(pid);
    EXPECT_EQ('T', table.state(pid));
    EXPECT_EQ(1, table.sent_count(pid, SIGSTOP));
  }
  EXPECT_EQ(0, table.sent_count(G, SIGSTOP));
  EXPECT_EQ(1, table.sent_count(-R, SIGSTOP));
  signal_proc_set(table, set, SIGCONT);
  for (int pid : {R, C, E, FORKED}) {
    SCOPED_TRACE(pid);
    EXPECT_EQ('S', table.state(pid));
    EXPECT_EQ(1, table.sent_count(pid, SIGCONT));
  }
  EXPECT_EQ(1, table.sent_count(-R, SIGCONT));
  EXPECT_EQ(0.0, table.now());  // neither waits
  expect_untouched(table);

  // A set whose entries are no longer the recorded processes: nothing.
  PROC_SET stale = set;
  stale.trees[0].start_time += 1;
  stale.groups[0].start_time += 1;
  table.sent.clear();
  signal_proc_set(table, stale, SIGSTOP);
  EXPECT_TRUE(table.sent.empty());
}
