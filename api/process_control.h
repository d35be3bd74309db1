// api/process_control.h - signalling and stopping process trees.
#pragma once

#include <vector>

/// Sends SIGCONT (resume) or SIGSTOP to one process; the kill() result.
int suspend_or_resume_process(int pid, bool resume) noexcept;

/// Sends SIGCONT or SIGSTOP to every descendant of the calling process,
/// depth first; the caller itself is not signalled.
void suspend_or_resume_descendants(bool resume) noexcept;

/// Sends SIGTERM to every listed process; processes that are gone are
/// passed over silently.
void kill_all(const std::vector<int>& pids) noexcept;

/// True as soon as a non-blocking wait on one of 'pids' succeeds: a child
/// of the caller that still runs, or one that has just ended (the wait
/// reaps it). Processes that are not children of the caller never count.
bool any_process_exists(const std::vector<int>& pids) noexcept;

/// Stops a tree. Lists the caller's descendants. With pid 0 sends each one
/// SIGTERM and returns. Otherwise sends SIGTERM to pid and waits up to ten
/// seconds (one check a second) for the listed descendants to end; if some
/// are left, sends SIGTERM to them again and to a fresh list of the
/// caller's descendants.
void kill_descendants(int pid) noexcept;
