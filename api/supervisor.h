// api/supervisor.h - parallel mode: a supervising parent over a worker
// child.
//
// The supervisor is the parent process after start-up has forked: it has
// no timer thread and reads the client's heartbeat and control channels
// itself, ten times a second. It returns to start-up, which ends the
// process as the outcome says.
#pragma once

/// How supervision ended.
struct SUPERVISION_END {
  bool worker_ended = false;  // the worker ended by itself (and was reaped)
  int status = 0;             // the status the supervisor ends with
};

/// Supervises the worker child 'child' until it ends or the client
/// quits, aborts or is lost: relays suspend and resume to it; on quit,
/// abort or a lost client kills it (status 0, 194, 0); once a second
/// checks without blocking whether it has ended (status: its exit status,
/// or 193 when a signal ended it). Requires the general start-up done.
SUPERVISION_END supervise_worker(int child) noexcept;
