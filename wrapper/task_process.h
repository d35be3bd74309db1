// wrapper/task_process.h - the driver's view of task and daemon processes.
//
// The TASK member functions that start, poll, stop, continue and kill a
// task's process live in task_process.cpp (declared in task.h); this header
// holds the free functions around them: the daemons and the driver's copy
// of the init data.
#pragma once

#include "wrapper/task.h"  // KILL_GRACE_SECONDS

struct APP_INIT_DATA;

/// Exit status a task is given when the wait for it fails (it cannot be
/// confirmed to have ended well): an all-ones wait status, printed by the
/// driver as "app exit status: 0xffffffff" and treated as a failure.
inline constexpr int TASK_WAIT_FAILED_STATUS = -1;
/// Longest usable `application` text.
inline constexpr int TASK_APP_NAME_LEN = 256;

/// The driver's own copy of the init data, filled by the driver before the
/// first task starts; TASK::run reads its project_dir. Main thread only.
APP_INIT_DATA& wrapper_aid() noexcept;

/// Runs TASK::run for each daemon in file order. Returns 0 when all
/// started, else the first non-zero result at once (later daemons are not
/// started).
int start_daemons(int argc, char** argv) noexcept;

/// Ends every daemon that was started and has not been ended, with all
/// its processes, as TASK::kill ends a task: the termination signal (and a
/// continue signal, for a daemon stopped with a multi-process task), up to
/// 'grace_seconds' while any of them exists, then SIGKILL; returns when
/// all are gone and reaped.
void kill_daemons(double grace_seconds = KILL_GRACE_SECONDS) noexcept;
