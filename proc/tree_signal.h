// proc/tree_signal.h - stopping, continuing and ending the processes of a
// set (proc_tree.h).
//
// Every signal goes to a process by its identity (signal_process,
// proc_identity.h): a pid that has passed to another process since the set
// was looked at is never signalled. The set's process groups are signalled
// as a whole as well, which reaches a member forked an instant ago, before
// any look at the table can see it.
//
// Ending a set is done by identity too, never by a wait on a pid alone: a
// process that is not the caller's child (a grandchild, an orphan adopted
// elsewhere) cannot be waited for, and a pid may pass to another process
// once its owner is reaped. Nothing here reaps; an ended process that
// waits to be reaped counts as gone.
#pragma once

#include <vector>

#include "proc/proc_table.h"
#include "proc/proc_tree.h"

/// Seconds a set gets to obey the termination signal before what is left
/// of it is killed.
inline constexpr double TREE_END_GRACE_SECONDS = 10;
/// The grace of end_proc_set that sends no termination signal: SIGKILL at
/// once.
inline constexpr double TREE_KILL_AT_ONCE = -1;

/// Sends 'sig' once to each group of 'set' and then once to each of its
/// processes that has not ended, in walk order. With SIGSTOP the set is
/// looked up again, up to four times, while new processes turn up in it,
/// so that one forked while the set was being stopped is stopped too.
void signal_proc_set(ProcessTable& table, const PROC_SET& set, int sig) noexcept;

/// Ends every process of 'set'. With a grace of 0 or more: the groups and
/// every process get SIGTERM and then SIGCONT (a stopped process acts on
/// the termination only once continued); while any process of the set is
/// still there, up to 'grace_seconds', the set is looked at again every
/// 50 ms, and a process found anew gets the same signals. Then, or at once
/// with TREE_KILL_AT_ONCE, what is left gets SIGKILL, in rounds (a process
/// forked meanwhile is found by the next round), until none is left. A
/// process met once stays in the set until it has ended, even if it leaves
/// the tree. Returns the processes still there after a minute of SIGKILL
/// (stuck in the kernel), otherwise nothing.
std::vector<PROC_ID> end_proc_set(ProcessTable& table, const PROC_SET& set,
                                  double grace_seconds) noexcept;

/// Logs "process <pid> does not end after SIGKILL; no longer waiting for
/// it" for each of 'stuck'.
void log_processes_not_ended(const std::vector<PROC_ID>& stuck) noexcept;
