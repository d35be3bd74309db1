// proc/proc_identity.h - a recorded process identity checked against the
// table, and signals sent only while it still holds.
#pragma once

#include "proc/proc_table.h"

/// The identity of 'pid' now; false when it does not exist or has ended.
bool proc_id_of(ProcessTable& table, int pid, PROC_ID& out) noexcept;

/// True while the process 'id' names still runs or is stopped: the pid
/// exists, has the recorded start time and has not ended.
bool proc_alive(ProcessTable& table, const PROC_ID& id) noexcept;

/// True while 'id' exists with its start time, whether it runs, is stopped
/// or has ended and waits to be reaped.
bool proc_exists(ProcessTable& table, const PROC_ID& id) noexcept;

/// Sends 'sig' to 'id' only while proc_alive(id). Returns 0, or -1 when it
/// was not sent.
int signal_process(ProcessTable& table, const PROC_ID& id, int sig) noexcept;

/// Sends 'sig' to the process group that 'leader' leads (the group's number
/// is its pid) only while proc_exists(leader): until the leader is reaped
/// its number cannot pass to another group. Groups 0 and 1 (the caller's
/// own and every process) and a leader of unknown start time are never
/// signalled. Returns 0, or -1 when it was not sent.
int signal_group(ProcessTable& table, const PROC_ID& leader, int sig) noexcept;
