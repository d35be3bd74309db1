// proc/process_control.cpp - the runtime's calls on process trees.
#include "proc/process_control.h"

#include <signal.h>

#include "proc/proc_identity.h"
#include "proc/proc_tree.h"

double process_tree_cpu_time(ProcessTable& table, int pid) noexcept {
  std::vector<PROC_STAT> tree;
  list_process_tree(table, pid, tree);
  double sum = 0;
  // A live child's time is not yet in its parent's children_cpu, which grows only once the child
  // has been waited for, so adding both terms counts nothing twice. A parent with 2 s of its own
  // and 3 s from reaped children, plus a live child with 1 s, gives 6.
  for (const PROC_STAT& p : tree) sum += p.cpu() + p.children_cpu;
  return sum;
}

double process_tree_cpu_time(int pid) noexcept {
  return process_tree_cpu_time(procfs_table(), pid);
}

void get_descendants(ProcessTable& table, int pid, std::vector<int>& pids) noexcept {
  pids.clear();
  std::vector<PROC_STAT> tree;
  list_process_tree(table, pid, tree);
  // Entry 0 is pid itself, so the copy starts at 1; an empty tree skips the loop and leaves 'pids'
  // empty.
  for (std::size_t i = 1; i < tree.size(); ++i) pids.push_back(tree[i].pid);
}

void get_descendants(int pid, std::vector<int>& pids) noexcept {
  get_descendants(procfs_table(), pid, pids);
}

int suspend_or_resume_process(int pid, bool resume) noexcept {
  return procfs_table().send_signal(pid, resume ? SIGCONT : SIGSTOP);
}

void suspend_or_resume_descendants(ProcessTable& table, bool resume) noexcept {
  PROC_SET descendants;
  // Listed under 'below', not 'trees', or the caller would stop itself. Start time 0 skips the
  // identity check, which a running caller does not need.
  descendants.below.push_back(PROC_ID{table.self(), 0});
  signal_proc_set(table, descendants, resume ? SIGCONT : SIGSTOP);
}

void suspend_or_resume_descendants(bool resume) noexcept {
  suspend_or_resume_descendants(procfs_table(), resume);
}

void kill_all(const std::vector<int>& pids) noexcept {
  // Results are ignored, so a pid that is gone does not keep the later ones from their signal.
  for (int pid : pids) procfs_table().send_signal(pid, SIGTERM);
}

bool any_process_exists(const std::vector<int>& pids) noexcept {
  for (int pid : pids) {
    PROC_ID id;
    if (proc_id_of(procfs_table(), pid, id)) return true;
  }
  return false;
}

void kill_descendants(ProcessTable& table, int pid, double grace_seconds) noexcept {
  PROC_SET tree;
  if (pid == 0) {
    tree.below.push_back(PROC_ID{table.self(), 0});
  } else {
    // The tree of the process that has the pid now; if it ends and its pid
    // passes to another process while the tree ends, that one is not
    // taken for it.
    PROC_STAT root;
    // When the read fails the set stays empty and names no process to signal.
    if (table.read(pid, root)) tree.trees.push_back(root.id());
  }
  log_processes_not_ended(end_proc_set(table, tree, grace_seconds));
}

void kill_descendants(int pid, double grace_seconds) noexcept {
  kill_descendants(procfs_table(), pid, grace_seconds);
}
