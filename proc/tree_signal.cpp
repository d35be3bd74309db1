// proc/tree_signal.cpp - stopping, continuing and ending the processes of
// a set.
#include "proc/tree_signal.h"

#include <signal.h>

#include <algorithm>

#include "lib/msg_prefix.h"
#include "proc/proc_identity.h"

namespace {

constexpr double TREE_CHECK_SECONDS = 0.05;
constexpr double KILL_GIVE_UP_SECONDS = 60;
// Rounds of SIGKILL: after the grace the tree has had time to obey and
// what is left ignores the termination; without a grace (a guardian whose
// wrapper is gone) the rounds race a tree that may still be forking.
constexpr double KILL_ROUND_SECONDS = 0.01;
constexpr double KILL_AT_ONCE_ROUND_SECONDS = 0.002;
// Rounds of stopping a set while new processes turn up in it.
constexpr int STOP_ROUNDS = 4;

bool contains(const std::vector<PROC_ID>& ids, const PROC_ID& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// One look at the set: the processes of 'set' and of everything below the
// processes already met ('known'), which may have left the set's trees.
// Adds those that have not ended and are not yet known to 'known' and
// returns them.
std::vector<PROC_ID> look(ProcessTable& table, const PROC_SET& set, std::vector<PROC_ID>& known) {
  PROC_SET wider = set;
  wider.trees.insert(wider.trees.end(), known.begin(), known.end());
  std::vector<PROC_STAT> procs;
  list_proc_set(table, wider, procs);
  std::vector<PROC_ID> added;
  for (const PROC_STAT& p : procs) {
    if (p.ended() || contains(known, p.id())) continue;
    known.push_back(p.id());
    added.push_back(p.id());
  }
  return added;
}

// Drops the processes that have ended; true when none is left.
bool prune_ended(ProcessTable& table, std::vector<PROC_ID>& known) {
  known.erase(std::remove_if(known.begin(), known.end(),
                             [&](const PROC_ID& id) { return !proc_alive(table, id); }),
              known.end());
  return known.empty();
}

void signal_groups(ProcessTable& table, const PROC_SET& set, int sig) {
  for (const PROC_ID& leader : set.groups) signal_group(table, leader, sig);
}

}  // namespace

void signal_proc_set(ProcessTable& table, const PROC_SET& set, int sig) noexcept {
  signal_groups(table, set, sig);
  std::vector<PROC_ID> done;
  for (int round = 0; round < (sig == SIGSTOP ? STOP_ROUNDS : 1); ++round) {
    std::vector<PROC_STAT> procs;
    list_proc_set(table, set, procs);
    bool any_new = false;
    for (const PROC_STAT& p : procs) {
      if (p.ended() || contains(done, p.id())) continue;
      signal_process(table, p.id(), sig);
      done.push_back(p.id());
      any_new = true;
    }
    if (!any_new) break;
  }
}

std::vector<PROC_ID> end_proc_set(ProcessTable& table, const PROC_SET& set,
                                  double grace_seconds) noexcept {
  std::vector<PROC_ID> known;
  if (grace_seconds >= 0) {
    // The groups get the signals once; each process once, when it is
    // first seen.
    const auto terminate = [&](const std::vector<PROC_ID>& ids, bool groups) {
      if (groups) signal_groups(table, set, SIGTERM);
      for (const PROC_ID& id : ids) signal_process(table, id, SIGTERM);
      if (groups) signal_groups(table, set, SIGCONT);
      for (const PROC_ID& id : ids) signal_process(table, id, SIGCONT);
    };
    terminate(look(table, set, known), true);
    const double start = table.now();
    for (;;) {
      terminate(look(table, set, known), false);
      if (prune_ended(table, known)) return {};
      if (table.now() - start >= grace_seconds) break;
      table.pause(TREE_CHECK_SECONDS);
    }
  }

  // SIGKILL ends a stopped process as well.
  const double round = grace_seconds >= 0 ? KILL_ROUND_SECONDS : KILL_AT_ONCE_ROUND_SECONDS;
  const double kill_start = table.now();
  for (;;) {
    look(table, set, known);
    if (prune_ended(table, known)) return {};
    signal_groups(table, set, SIGKILL);
    for (const PROC_ID& id : known) signal_process(table, id, SIGKILL);
    if (table.now() - kill_start >= KILL_GIVE_UP_SECONDS) return known;
    table.pause(round);
  }
}

void log_processes_not_ended(const std::vector<PROC_ID>& stuck) noexcept {
  for (const PROC_ID& id : stuck) {
    log_line("process %d does not end after SIGKILL; no longer waiting for it\n", id.pid);
  }
}
