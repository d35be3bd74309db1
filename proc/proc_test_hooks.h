// proc/proc_test_hooks.h - what tests need of process control: a process
// table in memory, and the system's table made to read the whole table.
//
// Built into kavri_proc_test_hooks, which only test programs link: the
// tests of this folder, and those of the folders above that drive their
// decisions about trees through the fake.
#pragma once

#include <map>
#include <vector>

#include "proc/proc_table.h"

/// Makes the system table's walks read the whole process table, as on a
/// kernel that lists no children ('on'), or look the lists up again.
void use_full_process_table_for_test(bool on) noexcept;

/// Pids of a fake table lie above the kernel's limit (4194304): a call
/// that reaches the system by mistake (a kill, a wait) finds no process.
inline constexpr int FAKE_PID_BASE = 5000000;

/// A process table in memory for tests of the decisions about trees. Its
/// clock moves only when the code under test pauses; its processes obey,
/// ignore or delay signals as the test sets them; every signal sent is
/// recorded. A process that ends becomes a zombie (until reap()) and its
/// children pass to the nearest subreaper above it, else to pid 1, which
/// the table does not hold. One thread only.
class FakeProcessTable : public ProcessTable {
 public:
  /// One process and how it behaves.
  struct FAKE_PROC {
    PROC_STAT st;
    bool subreaper = false;     // orphans below it become its children
    bool ignores_term = false;  // SIGTERM does nothing
    double term_delay = 0;      // seconds from SIGTERM to its end (a handler that cleans up)
    bool stuck = false;         // not even SIGKILL ends it (waits in the kernel)
    int fork_on = 0;            // at the first such signal it forks a child first
    bool term_pending = false;  // SIGTERM came while stopped
    double ends_at = -1;        // when a delayed end comes
  };

  /// One signal as sent: its target (a pid, or minus a group) and number,
  /// and when on the table's clock.
  struct SENT {
    int target;
    int sig;
    double at;
  };

  /// A table holding only 'self_pid' (a subreaper, child of pid 1).
  explicit FakeProcessTable(int self_pid = FAKE_PID_BASE);

  /// Adds a running process 'pid', child of 'ppid', in the group 'pgrp'
  /// (0: its own), and returns it for the test to set its behaviour.
  FAKE_PROC& add(int pid, int ppid, int pgrp = 0);
  /// The process 'pid' (which must exist).
  FAKE_PROC& proc(int pid);
  /// The state letter of 'pid' ('S' runs, 'T' stopped, 'Z' ended), '?'
  /// when it is not in the table.
  char state(int pid) const;
  /// Removes 'pid' from the table, as its parent's wait would.
  void reap(int pid);
  /// The pids of the processes the table holds that have not ended.
  std::vector<int> running() const;
  /// How many times 'sig' was sent to 'target' (a pid, or minus a group).
  int sent_count(int target, int sig) const;

  /// Every signal sent, in order.
  std::vector<SENT> sent;
  /// False: the table lists no children (the walks read the whole table).
  bool lists = true;

  // The table's side, over the processes held.
  int self() noexcept override { return self_; }
  bool read(int pid, PROC_STAT& out) noexcept override {
    auto it = procs_.find(pid);
    if (pid <= 0 || it == procs_.end()) return false;
    out = it->second.st;
    return true;
  }
  bool lists_children() noexcept override { return lists; }
  bool children(const PROC_STAT& p, std::vector<int>& out) noexcept override {
    if (!lists || procs_.count(p.pid) == 0) return false;
    for (const auto& [pid, c] : procs_) {
      if (c.st.ppid == p.pid) out.push_back(pid);
    }
    return true;
  }
  bool list_all(std::vector<PROC_STAT>& out) noexcept override {
    for (const auto& [pid, p] : procs_) out.push_back(p.st);
    return true;
  }
  int send_signal(int pid, int sig) noexcept override { return send(pid, sig); }
  double now() noexcept override { return now_; }
  void pause(double seconds) noexcept override { let_time_pass(seconds); }

 private:
  int send(int pid, int sig);
  void let_time_pass(double seconds);
  void deliver(FAKE_PROC& p, int sig);
  void on_term(FAKE_PROC& p);
  void end(FAKE_PROC& p);
  void fork_child(FAKE_PROC& p);

  std::map<int, FAKE_PROC> procs_;
  int self_;
  int next_pid_;
  unsigned long long next_start_ = 1000;
  double now_ = 0;
};
