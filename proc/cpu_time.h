// proc/cpu_time.h - CPU time of the calling process, of its waited-for
// children and of one process of the table.
#pragma once

struct rusage;

/// User plus system CPU time of the whole process, in seconds with
/// microsecond resolution, into 't'. Returns 0 or ERR_GETRUSAGE.
int kavri_calling_thread_cpu_time(double& t) noexcept;

/// User plus system CPU seconds of process 'pid' from "/proc/<pid>/stat";
/// 0 if that file cannot be read or parsed.
double linux_cpu_time(int pid) noexcept;

/// User CPU seconds of the caller's ended and waited-for children.
double children_user_cpu_time() noexcept;

/// User plus system seconds of a resource-use record.
double rusage_seconds(const struct rusage& ru) noexcept;
