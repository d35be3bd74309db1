// proc/process_control.h - signalling and ending process trees.
//
// Ending a tree is done by identity (pid and start time, lib/proc_platform.h),
// never by a wait on the pid alone: a process that is not the caller's
// child (a grandchild, an orphan adopted elsewhere) cannot be waited for,
// and a pid may pass to another process once its owner is reaped.
#pragma once

#include <functional>
#include <vector>

#include "proc/proc_platform.h"

/// Seconds a tree gets to obey the termination signal before what is left
/// of it is killed.
inline constexpr double TREE_END_GRACE_SECONDS = 10;

/// Sends SIGCONT (resume) or SIGSTOP to one process; the kill() result.
int suspend_or_resume_process(int pid, bool resume) noexcept;

/// Sends SIGCONT or SIGSTOP to every descendant of the calling process,
/// depth first; the caller itself is not signalled. Stopping is repeated
/// over a fresh list until no new descendant turns up, so that a process
/// forked while the tree was being stopped is stopped too.
void suspend_or_resume_descendants(bool resume) noexcept;

/// Sends SIGTERM to every listed process; processes that are gone are
/// passed over silently.
void kill_all(const std::vector<int>& pids) noexcept;

/// True while one of 'pids' still exists and has not ended (a zombie has
/// ended). Looks the processes up in /proc and reaps nothing, so it sees
/// grandchildren as well as children.
bool any_process_exists(const std::vector<int>& pids) noexcept;

/// A tree to end, as end_process_tree sees it.
struct TREE_TO_END {
  /// Appends the tree's processes as they are now (called again and again,
  /// so that processes forked meanwhile are found).
  std::function<void(std::vector<PROC_ID>&)> list;
  /// Process groups to signal as a whole as well.
  std::vector<int> pgids;
  /// Reaps ended children of the caller, if the caller reaps them itself
  /// (empty: nothing is reaped).
  std::function<void()> reap;
};

/// Ends a tree soundly: every process of it gets SIGTERM (and SIGCONT, so
/// that a stopped one acts on it); while any process of the tree still
/// exists, up to 'grace_seconds', the tree is looked at again every 50 ms
/// (new processes get the same signals); then what is left is killed with
/// SIGKILL until it is gone. Returns when no process of the tree exists,
/// or after a further minute of SIGKILL that could not end one (a process
/// stuck in the kernel), which is logged. A process whose identity no
/// longer matches is never signalled.
void end_process_tree(const TREE_TO_END& tree, double grace_seconds) noexcept;

/// Ends a tree with end_process_tree and the ten-second grace. With pid 0
/// the tree is every descendant of the calling process (the caller itself
/// spared); otherwise pid and all its descendants.
void kill_descendants(int pid, double grace_seconds = TREE_END_GRACE_SECONDS) noexcept;
