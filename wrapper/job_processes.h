// wrapper/job_processes.h - every process the job runs, found, accounted
// for, recorded in the slot and ended.
//
// The wrapper is a child subreaper: whatever a task or daemon leaves
// behind (a background child, a double fork into a session of its own)
// becomes the wrapper's child when its parent ends, so every process of
// the job stays among the wrapper's descendants. Each task and daemon runs
// in a process group of its own named after its process. A process the
// wrapper adopts belongs to the daemon in whose tree it was last seen, and
// otherwise to the running task; when it ends, the wrapper reaps it and
// credits its CPU time to its owner.
//
// The identities (pid and start time) of the job's processes and groups
// are kept in the slot in PROCESS_RECORD_NAME, replaced atomically whenever
// they change, so that a wrapper that was killed outright leaves its
// successor a list of what may still run: the next start ends those
// processes before it does anything else.
//
// Everything here runs on the driver's thread.
#pragma once

#include <vector>

#include "lib/proc_platform.h"
#include "wrapper/task.h"

/// Seconds that the leftovers of an earlier run get to obey the
/// termination signal at start-up before they are killed.
inline constexpr double LEFTOVER_GRACE_SECONDS = 2;

/// Makes the wrapper a child subreaper (once, at the start of the program).
void become_job_reaper() noexcept;

/// After a fork: notes the identity of 't's new process and records it
/// and its group in the slot.
void note_task_started(TASK& t) noexcept;

/// After the wait that reaped 't's own process: its pid is no longer the
/// task's.
void note_task_reaped(TASK& t) noexcept;

/// Reaps every ended child of the wrapper except a task's own process
/// (whose status the driver reads), and credits each one's CPU time to the
/// task or daemon it belongs to. A daemon's own process is reaped here too.
void reap_adopted_children() noexcept;

/// Appends the processes of 't' as they are now: its own process (until it
/// is reaped) with its descendants, and the adopted processes that belong
/// to it with theirs. Updates t.members.
void list_task_processes(TASK& t, std::vector<PROC_STAT>& out) noexcept;

/// Ends every process of the tasks 'ts' (their groups included) with
/// end_process_tree and 'grace_seconds', reaping what ends; then waits for
/// a task's own process that has not been reaped yet.
void end_task_processes(const std::vector<TASK*>& ts, double grace_seconds) noexcept;

/// Ends every descendant of the wrapper that is still there (after the
/// daemons; nothing is normally left) and removes the slot's record.
void end_job_processes(double grace_seconds) noexcept;

/// Looks at the wrapper's descendants and rewrites the slot's record when
/// they have changed.
void update_process_record() noexcept;

/// At start-up, before anything else: ends the processes and process
/// groups that the record of an earlier run names and that still exist
/// with the same identity (continued, SIGTERM, SIGKILL after
/// 'grace_seconds'), with one log line for each, and removes the record.
/// Does nothing while the wrapper that wrote the record still runs (a
/// second instance in the slot), and ignores a record of an earlier boot.
/// Returns the number of processes ended.
int end_recorded_leftovers(double grace_seconds = LEFTOVER_GRACE_SECONDS) noexcept;
