// proc/proc_platform.h - the Linux pieces of process control: a process's
// identity and counters from /proc, the children the kernel lists for a
// process, the child subreaper and the parent-death signal.
//
// A pid alone does not name a process: once a process has ended and been
// reaped its pid may be given to another. A PROC_ID adds the start time
// (clock ticks after boot, field 22 of /proc/<pid>/stat), which never
// changes for a process and differs between two processes that held the
// same pid, so a check by PROC_ID never mistakes a newcomer for the
// process it recorded.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

/// One process as recorded: pid and start time.
struct PROC_ID {
  int pid = 0;
  unsigned long long start_time = 0;  // clock ticks after boot
  bool operator==(const PROC_ID&) const = default;
};

/// The fields of /proc/<pid>/stat that process control reads.
struct PROC_STAT {
  int pid = 0;
  int ppid = 0;
  int pgrp = 0;
  int session = 0;
  char state = '?';  // 'Z' (zombie) and 'X' (dead): the process has ended
  unsigned long long start_time = 0;
  int threads = 0;          // number of threads
  double cpu = 0;           // user + system seconds of the process itself
  double children_cpu = 0;  // user + system seconds of its waited-for children
};

/// Parses one stat line of 'len' bytes; false when it is malformed. The
/// command name (field 2) may hold blanks and parentheses: fields are
/// counted from the last ")".
bool parse_proc_stat(const char* line, std::size_t len, PROC_STAT& out) noexcept;

/// Reads /proc/<pid>/stat; false when the process does not exist.
bool read_proc_stat(int pid, PROC_STAT& out) noexcept;

/// The identity of 'pid' now; false when it does not exist or has ended.
bool proc_id_of(int pid, PROC_ID& out) noexcept;

/// True while the process 'id' names still runs (or is stopped): the pid
/// exists, has the recorded start time and has not ended (a zombie has).
bool proc_id_alive(const PROC_ID& id) noexcept;

/// True when the kernel lists each thread's children
/// (/proc/<pid>/task/<tid>/children); looked up once per process.
bool proc_children_listed() noexcept;

/// Appends the children of 'pid' as the kernel lists them, over every
/// thread of it. False when the process does not exist or the kernel
/// offers no such list (the caller then reads the whole table). 'threads'
/// is the process's thread count when known (PROC_STAT::threads): a
/// process of one thread has one list, found without reading its threads.
bool read_proc_children(int pid, std::vector<int>& out, int threads = 0) noexcept;

/// Makes the calling process a child subreaper: orphans of its
/// descendants become its children instead of init's. Returns 0 or -1.
int become_child_subreaper() noexcept;

/// For a child between fork and exec (async-signal-safe): asks for SIGKILL
/// when the parent 'parent' dies, and ends the child at once if it has
/// already gone (the request only covers a death after it is made). The
/// signal comes when the thread that forked the child ends, so callers fork
/// from a thread that lives as long as the process.
void child_die_with_parent(pid_t parent) noexcept;

/// Appends every process of the system (one pass over /proc); processes
/// that end while the table is read are left out.
void list_all_processes(std::vector<PROC_STAT>& out) noexcept;

/// True when 'pid' exists with the start time 'start_time', whether it
/// runs, is stopped or has ended and waits to be reaped.
bool proc_same_process(int pid, unsigned long long start_time) noexcept;

/// The kernel's boot id (/proc/sys/kernel/random/boot_id), empty when
/// unknown. Start times are counted from boot, so identities recorded under
/// another boot id name no process of this one.
std::string proc_boot_id() noexcept;

/// The command line of 'pid' with its NUL separators as blanks (at most
/// 'max' bytes); empty when unreadable.
std::string proc_command_line(int pid, std::size_t max = 200) noexcept;
