// proc/proc_test_hooks.cpp - what tests need of process control: the
// fake table, and the system table made to read the whole table.
#include "proc/proc_test_hooks.h"

#include <signal.h>

#include <cstring>

#include "proc/proc_table_procfs.h"

// Lets tests steer process control: one switch forces walks over the whole table, and a fake table
// keeps processes in a map with its own clock. A signal is logged by send and then acted on by
// deliver, which may fork, stop or end its target. Delayed ends happen only when let_time_pass
// moves the clock. An ended process stays as a zombie until reap removes it.
void use_full_process_table_for_test(bool on) noexcept {
  g_proc_children_listed.store(on ? 0 : -1, std::memory_order_relaxed);
}

namespace {

// Pids the table gives to processes forked by its own processes.
constexpr int FORKED_PID_OFFSET = 900000;

}  // namespace

FakeProcessTable::FakeProcessTable(int self_pid)
    : self_(self_pid), next_pid_(FAKE_PID_BASE + FORKED_PID_OFFSET) {
  add(self_pid, 1).subreaper = true;
}

FakeProcessTable::FAKE_PROC& FakeProcessTable::add(int pid, int ppid, int pgrp) {
  FAKE_PROC& p = procs_[pid];
  p = FAKE_PROC{};
  p.st.pid = pid;
  p.st.ppid = ppid;
  p.st.pgrp = pgrp != 0 ? pgrp : pid;
  p.st.session = p.st.pgrp;
  p.st.state = 'S';
  p.st.threads = 1;
  // Each add takes a new start time, so adding a pid again makes a different identity.
  p.st.start_time = next_start_++;
  std::strcpy(p.st.command, "fake");
  return p;
}

FakeProcessTable::FAKE_PROC& FakeProcessTable::proc(int pid) { return procs_.at(pid); }

char FakeProcessTable::state(int pid) const {
  auto it = procs_.find(pid);
  return it == procs_.end() ? '?' : it->second.st.state;
}

void FakeProcessTable::reap(int pid) { procs_.erase(pid); }

std::vector<int> FakeProcessTable::running() const {
  std::vector<int> pids;
  for (const auto& [pid, p] : procs_) {
    if (!p.st.ended()) pids.push_back(pid);
  }
  return pids;
}

int FakeProcessTable::sent_count(int target, int sig) const {
  int n = 0;
  // Targets are compared as sent: a signal to group -500 does not count for pid 500.
  for (const SENT& s : sent) n += s.target == target && s.sig == sig;
  return n;
}

int FakeProcessTable::send(int pid, int sig) {
  sent.push_back(SENT{pid, sig, now_});
  // Targets are collected before delivery because a delivery may fork and insert into the map. A
  // child born this way does not get the signal that caused it.
  std::vector<int> targets;
  for (const auto& [p, proc] : procs_) {
    if (pid > 0 ? p == pid : proc.st.pgrp == -pid) targets.push_back(p);
  }
  if (targets.empty()) return -1;
  for (int p : targets) {
    auto it = procs_.find(p);
    if (it != procs_.end()) deliver(it->second, sig);
  }
  return 0;
}

void FakeProcessTable::let_time_pass(double seconds) {
  now_ += seconds;
  for (auto& [pid, p] : procs_) {
    if (p.ends_at >= 0 && p.ends_at <= now_ && !p.st.ended()) end(p);
  }
}

void FakeProcessTable::deliver(FAKE_PROC& p, int sig) {
  if (p.st.ended()) return;
  if (p.fork_on == sig) {
    // Cleared first, so the fork happens once. It comes before the signal acts, so even SIGKILL
    // leaves a child behind, which end then hands to an heir.
    p.fork_on = 0;
    fork_child(p);
  }
  switch (sig) {
    case SIGKILL:
      if (!p.stuck) end(p);
      break;
    case SIGSTOP:
      p.st.state = 'T';
      break;
    case SIGCONT:
      if (p.st.state == 'T') p.st.state = 'S';
      if (p.term_pending) {
        p.term_pending = false;
        on_term(p);
      }
      break;
    case SIGTERM:
      if (p.st.state == 'T') {
        p.term_pending = true;  // acted on once continued
      } else {
        on_term(p);
      }
      break;
    default:
      break;
  }
}

void FakeProcessTable::on_term(FAKE_PROC& p) {
  if (p.ignores_term) return;
  if (p.term_delay > 0) {
    // Only the first SIGTERM sets the end: with a delay of 2, one at 5 gives 7, and another at 6
    // leaves it at 7.
    if (p.ends_at < 0) p.ends_at = now_ + p.term_delay;
    return;
  }
  end(p);
}

void FakeProcessTable::end(FAKE_PROC& p) {
  p.st.state = 'Z';
  p.ends_at = -1;
  // The orphans pass to the nearest living subreaper above, as the kernel
  // re-parents them.
  int heir = 1;
  // Climbs the parents, passing over ended subreapers; a missing ancestor or pid 1 leaves init as
  // heir.
  for (int up = p.st.ppid; up > 1;) {
    auto it = procs_.find(up);
    if (it == procs_.end()) break;
    if (it->second.subreaper && !it->second.st.ended()) {
      heir = up;
      break;
    }
    up = it->second.st.ppid;
  }
  for (auto& [pid, c] : procs_) {
    if (c.st.ppid == p.st.pid && pid != p.st.pid) c.st.ppid = heir;
  }
}

void FakeProcessTable::fork_child(FAKE_PROC& p) {
  const int parent = p.st.pid;
  const int pgrp = p.st.pgrp;
  // A map keeps its elements in place: 'p' stays valid.
  add(next_pid_++, parent, pgrp);
}
