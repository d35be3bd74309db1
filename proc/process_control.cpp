// proc/process_control.cpp - signalling and ending process trees.
#include "proc/process_control.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "lib/msg_prefix.h"
#include "proc/proc_tree.h"

namespace {

constexpr auto TREE_CHECK_INTERVAL = std::chrono::milliseconds(50);
constexpr auto KILL_CHECK_INTERVAL = std::chrono::milliseconds(10);
constexpr double KILL_GIVE_UP_SECONDS = 60;
// Rounds of stopping a tree while new processes turn up in it.
constexpr int STOP_ROUNDS = 4;

// Signals 'id' only if the pid still names the recorded process.
void signal_if_same(const PROC_ID& id, int sig) {
  if (proc_id_alive(id)) ::kill(id.pid, sig);
}

// A process group as a whole. Numbers 0 and 1 would name the caller's own
// group and every process there is.
void signal_group(int pgid, int sig) {
  if (pgid > 1) ::kill(-pgid, sig);
}

// Adds the processes of 'fresh' not yet in 'known'; returns those added.
std::vector<PROC_ID> merge_new(std::vector<PROC_ID>& known, const std::vector<PROC_ID>& fresh) {
  std::vector<PROC_ID> added;
  for (const PROC_ID& id : fresh) {
    if (std::find(known.begin(), known.end(), id) == known.end()) {
      known.push_back(id);
      added.push_back(id);
    }
  }
  return added;
}

// Drops the processes that have ended; true when none is left.
bool prune_ended(std::vector<PROC_ID>& known) {
  known.erase(std::remove_if(known.begin(), known.end(),
                             [](const PROC_ID& id) { return !proc_id_alive(id); }),
              known.end());
  return known.empty();
}

// The descendants of 'pid' (with 'pid' itself when 'with_root'), by identity.
void list_tree_ids(int pid, bool with_root, std::vector<PROC_ID>& out) {
  std::vector<PROC_STAT> tree;
  list_process_tree(pid, tree);
  for (std::size_t i = with_root ? 0 : 1; i < tree.size(); ++i) {
    if (tree[i].state == 'Z' || tree[i].state == 'X') continue;
    out.push_back(PROC_ID{tree[i].pid, tree[i].start_time});
  }
}

}  // namespace

int suspend_or_resume_process(int pid, bool resume) noexcept {
  return ::kill(pid, resume ? SIGCONT : SIGSTOP);
}

void suspend_or_resume_descendants(bool resume) noexcept {
  const int self = static_cast<int>(getpid());
  std::vector<int> done;
  for (int round = 0; round < (resume ? 1 : STOP_ROUNDS); ++round) {
    std::vector<int> pids;
    get_descendants(self, pids);
    bool any_new = false;
    for (int pid : pids) {
      if (std::find(done.begin(), done.end(), pid) != done.end()) continue;
      suspend_or_resume_process(pid, resume);
      done.push_back(pid);
      any_new = true;
    }
    if (!any_new) break;
  }
}

void kill_all(const std::vector<int>& pids) noexcept {
  for (int pid : pids) ::kill(pid, SIGTERM);
}

bool any_process_exists(const std::vector<int>& pids) noexcept {
  for (int pid : pids) {
    PROC_ID id;
    if (proc_id_of(pid, id)) return true;
  }
  return false;
}

void end_process_tree(const TREE_TO_END& tree, double grace_seconds) noexcept {
  const auto look = [&](std::vector<PROC_ID>& known) {
    if (tree.reap) tree.reap();
    std::vector<PROC_ID> fresh;
    tree.list(fresh);
    return merge_new(known, fresh);
  };
  std::vector<PROC_ID> known;
  // The groups get the signal once; each process of the tree once, when
  // it is first seen.
  const auto terminate = [&](const std::vector<PROC_ID>& ids, bool groups) {
    if (groups) {
      for (int g : tree.pgids) signal_group(g, SIGTERM);
    }
    for (const PROC_ID& id : ids) signal_if_same(id, SIGTERM);
    // A stopped process acts on the signal only once continued.
    if (groups) {
      for (int g : tree.pgids) signal_group(g, SIGCONT);
    }
    for (const PROC_ID& id : ids) signal_if_same(id, SIGCONT);
  };
  terminate(look(known), true);

  const auto start = std::chrono::steady_clock::now();
  const auto grace = std::chrono::duration<double>(grace_seconds);
  for (;;) {
    terminate(look(known), false);
    if (prune_ended(known)) return;
    if (std::chrono::steady_clock::now() - start >= grace) break;
    std::this_thread::sleep_for(TREE_CHECK_INTERVAL);
  }

  // SIGKILL ends a stopped process as well; what is forked meanwhile is
  // found by the next look.
  const auto kill_start = std::chrono::steady_clock::now();
  for (;;) {
    look(known);
    if (prune_ended(known)) return;
    for (int g : tree.pgids) signal_group(g, SIGKILL);
    for (const PROC_ID& id : known) signal_if_same(id, SIGKILL);
    if (std::chrono::steady_clock::now() - kill_start >=
        std::chrono::duration<double>(KILL_GIVE_UP_SECONDS)) {
      for (const PROC_ID& id : known) {
        log_line("process %d does not end after SIGKILL; no longer waiting for it\n", id.pid);
      }
      return;
    }
    std::this_thread::sleep_for(KILL_CHECK_INTERVAL);
  }
}

void kill_descendants(int pid, double grace_seconds) noexcept {
  const int root = pid == 0 ? static_cast<int>(getpid()) : pid;
  TREE_TO_END tree;
  tree.list = [root, pid](std::vector<PROC_ID>& out) { list_tree_ids(root, pid != 0, out); };
  end_process_tree(tree, grace_seconds);
}
