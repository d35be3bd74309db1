// proc/child_program.h - starting, polling and killing one child program.
#pragma once

/// Starts the program 'file' with the argument vector 'argv' (null-terminated;
/// 'argc' is not used) in a child process, in directory 'dir' unless it is
/// null or empty. In the child a failed change of directory ends it with
/// status 255; a failed exec prints the system error after "execv" and ends
/// it with the error number as status. When 'wait' is non-zero the caller
/// sleeps 3 seconds and returns -1 if the child has already ended (it is
/// reaped). Otherwise stores the child's process id in 'pid' and returns 0;
/// ERR_FORK if no child could be created.
int run_program(const char* dir, const char* file, int argc, char* const argv[], double wait,
                int& pid) noexcept;

/// waitpid retried while a signal interrupts it; the same result otherwise.
int waitpid_no_eintr(int pid, int* status, int options) noexcept;

/// False if the child 'pid' has ended (it is reaped by this call) or is no
/// child of the caller; true while it runs. Never blocks.
bool process_exists(int pid) noexcept;

/// Waits for the child 'pid' to end and returns its raw wait status, or -1
/// if it is no child of the caller.
int get_exit_status(int pid) noexcept;

/// Sends SIGKILL to 'pid'. Returns 0, or -1 if the signal could not be sent;
/// a 'pid' of 0 or less (a process group or every process) is refused with -1.
int kill_program(int pid) noexcept;
