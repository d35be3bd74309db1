// wrapper/job_processes.h - every process the job runs: which task or
// daemon each belongs to, what it used, and stopping, continuing and
// ending them.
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
// This file decides which processes are a task's (a set of process control,
// proc/proc_tree.h); process control finds them, signals and ends them.
// Every look at the table and every signal goes through one ProcessTable:
// the system's, or the fake the wrapper's tests put in its place.
//
// Everything here runs on the driver's thread.
#pragma once

#include <vector>

#include "proc/proc_table.h"
#include "wrapper/task.h"

/// The table the job's processes are looked up in and signalled through;
/// null: the system's (procfs_table()). Named outside job_processes.cpp
/// only by the wrapper's test hooks, which put a fake table in its place.
extern ProcessTable* g_job_process_table;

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

/// CPU seconds of 't's processes: those running now (with the time of
/// their ended children they waited for), what its guardian reaped, and
/// what the wrapper reaped (t.ended_cpu).
double task_processes_cpu_time(TASK& t) noexcept;

/// Sends 'sig' (SIGSTOP or SIGCONT) to the group and every process of
/// 't', and with t.multi_process to those of every daemon that runs;
/// stopping is repeated while new processes turn up (signal_proc_set).
void signal_task_processes(TASK& t, int sig) noexcept;

/// Ends every process of the tasks 'ts' (their groups included) with
/// end_proc_set and 'grace_seconds', then reaps what the wrapper adopted
/// and finishes and reaps their guardians, which credits each task with
/// the CPU time of its processes. Each task has ended afterwards.
void end_task_processes(const std::vector<TASK*>& ts, double grace_seconds) noexcept;

/// Once 't's own process has ended: ends what it left running, after the
/// line "task <application> left <n> process(es) running; ending it/them"
/// when there is any (a process meant to outlive its task is a daemon),
/// as end_task_processes does.
void end_task_leftovers(TASK& t, double grace_seconds) noexcept;

/// Ends every descendant of the wrapper that is still there (after the
/// daemons; nothing is normally left), then finishes every guardian left.
void end_job_processes(double grace_seconds) noexcept;
