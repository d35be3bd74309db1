// proc/process_control.h - the runtime's calls on process trees: the CPU
// time and the descendants of a process, stopping and continuing the
// caller's descendants, and ending them.
//
// Each call takes its own look at the table; the forms without a table
// use the system's (procfs_table()), the others serve tests with a fake.
// They are called from the main thread and, with manage_descendants, from
// the runtime's timer thread.
#pragma once

#include <vector>

#include "proc/proc_table.h"
#include "proc/tree_signal.h"  // TREE_END_GRACE_SECONDS

/// CPU seconds of 'pid' and all its descendants: for each process its own
/// user and kernel time and the time of its children that ended and were
/// waited for, so that a tree whose short-lived processes come and go is
/// not undercounted. 0 when pid does not exist.
double process_tree_cpu_time(int pid) noexcept;
double process_tree_cpu_time(ProcessTable& table, int pid) noexcept;

/// Replaces 'pids' with the descendants of 'pid' in walk order
/// (proc_tree.h); pid itself is not listed. Empty when pid does not exist.
void get_descendants(int pid, std::vector<int>& pids) noexcept;
void get_descendants(ProcessTable& table, int pid, std::vector<int>& pids) noexcept;

/// Sends SIGCONT (resume) or SIGSTOP to one process; the kill() result.
int suspend_or_resume_process(int pid, bool resume) noexcept;

/// Sends SIGCONT or SIGSTOP to every descendant of the calling process
/// (the table's self()), depth first; the caller itself is not signalled.
/// Stopping is repeated over a fresh list until no new descendant turns
/// up, so that a process forked while the tree was being stopped is
/// stopped too.
void suspend_or_resume_descendants(bool resume) noexcept;
void suspend_or_resume_descendants(ProcessTable& table, bool resume) noexcept;

/// Sends SIGTERM to every listed process; processes that are gone are
/// passed over silently.
void kill_all(const std::vector<int>& pids) noexcept;

/// True while one of 'pids' still exists and has not ended (a zombie has
/// ended). Looks the processes up in the table and reaps nothing, so it
/// sees grandchildren as well as children.
bool any_process_exists(const std::vector<int>& pids) noexcept;

/// Ends a tree with end_proc_set and 'grace_seconds': with pid 0 every
/// descendant of the calling process (the caller itself spared),
/// otherwise pid and all its descendants. Returns once they are gone; a
/// process that outlasts a minute of SIGKILL is logged and left.
void kill_descendants(int pid, double grace_seconds = TREE_END_GRACE_SECONDS) noexcept;
void kill_descendants(ProcessTable& table, int pid, double grace_seconds) noexcept;
