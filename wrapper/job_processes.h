// wrapper/job_processes.h - every process the job runs, found, accounted
// for, recorded in the slot and ended.
//
// Each task and daemon runs under a guardian (guardian.h), a child
// subreaper: whatever it leaves behind (a background child, a double fork
// into a session of its own) becomes the guardian's child when its parent
// ends, so every process of the task stays among the guardian's
// descendants, and the guardian ends them all if the wrapper dies. The
// task's processes are the guardian's tree without the guardian. Each task
// and daemon runs in a process group of its own named after its process.
//
// The wrapper is a child subreaper too, for a guardian that was killed:
// a process the wrapper adopts belongs to the daemon in whose tree it was
// last seen, and otherwise to the running task; when it ends, the wrapper
// reaps it and credits its CPU time to its owner.
//
// Everything here runs on the driver's thread.
#pragma once

#include <vector>

#include "lib/proc_platform.h"
#include "wrapper/task.h"

/// Makes the wrapper a child subreaper (once, at the start of the program).
void become_job_reaper() noexcept;

/// After a guarded start: notes the identity of 't's new process; its
/// guardian is the wrapper's own child from now on.
void note_task_started(TASK& t) noexcept;

/// Once 't's own process has ended: its pid is no longer the task's.
void note_task_reaped(TASK& t) noexcept;

/// Reaps every ended child of the wrapper except the guardians (reaped when
/// they finish), and credits each one's CPU time to the task or daemon it
/// belongs to.
void reap_adopted_children() noexcept;

/// Appends the processes of 't' as they are now: its guardian's tree
/// without the guardian (the task's own process until it has ended, its
/// descendants, and what it left), and the adopted processes that belong
/// to it with theirs. Updates t.members.
void list_task_processes(TASK& t, std::vector<PROC_STAT>& out) noexcept;

/// Ends every process of the tasks 'ts' (their groups included) with
/// end_process_tree and 'grace_seconds', reaping what ends; then finishes
/// and reaps their guardians, which credits each task with the CPU time of
/// its processes. Each task has ended afterwards.
void end_task_processes(const std::vector<TASK*>& ts, double grace_seconds) noexcept;

/// Ends every descendant of the wrapper that is still there (after the
/// daemons; nothing is normally left), then finishes every guardian left.
void end_job_processes(double grace_seconds) noexcept;
