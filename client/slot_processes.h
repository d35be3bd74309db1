// client/slot_processes.h - the job's processes, as kavri-slot finds them.
//
// kavri-slot makes itself a child subreaper before it starts anything: a
// process of the job whose parent ends (the wrapper killed, a task's
// background worker) is then adopted by kavri-slot instead of init. So the
// job's processes are exactly kavri-slot's descendants: found by ancestry,
// never by name or by where they run, they include those that left their
// session or their process group, and nothing of the user's (a shell
// whose directory is the slot) is among them.
#pragma once

#include <string>
#include <vector>

/// Makes this process a child subreaper. False when the system refuses.
bool adopt_job_orphans() noexcept;

/// The process ids of the job now: every live descendant of this process
/// (zombies waiting to be reaped do not count).
std::vector<int> job_process_ids() noexcept;

/// "1234 (prime-count --from 0 ...), 1240 (sh count.sh)" for 'pids', each
/// command line cut to 60 characters; processes gone meanwhile are left
/// out.
std::string describe_processes(const std::vector<int>& pids);

/// Waits up to 'seconds' for the job's processes to end (reaping adopted
/// ones) and returns those still there.
std::vector<int> wait_job_processes(double seconds) noexcept;

/// Sends SIGKILL to every process of the job, again for those that a fork
/// added meanwhile, until none is left or about two seconds have passed;
/// adopted processes are reaped, the application itself ('app', when
/// above 0) is left for the caller to reap. Returns the number killed.
int kill_job_processes(int app) noexcept;

/// Reaps, without blocking, every ended child except 'app'. Returns the
/// wait status of 'app' when it has ended too (and reaps it), else -1.
int reap_children(int app) noexcept;
