// proc/procinfo.h - one process of a process-table snapshot, and the snapshot.
//
// A snapshot is a map from process id to PROCINFO, ordered by process id,
// taken from the system's process table in one pass. After find_children
// every entry lists its children in ascending pid order.
#pragma once

#include <cstddef>
#include <map>
#include <vector>

inline constexpr std::size_t PROCINFO_COMMAND_LEN = 256;

struct PROCINFO {
  int pid = 0;
  int ppid = 0;
  double virtual_size = 0;           // bytes
  double resident_size = 0;          // bytes
  unsigned long page_faults = 0;     // major faults
  double user_time = 0;              // CPU seconds in user mode
  double kernel_time = 0;            // CPU seconds in the kernel
  bool is_platform_process = false;  // this process, a "kavri" command, or already counted
  bool low_priority = false;         // nice value of 10 or more
  char command[PROCINFO_COMMAND_LEN] = {};
  bool counted = false;  // added into a total or visited by a tree walk
  std::vector<int> children;
};

using PROC_MAP = std::map<int, PROCINFO>;

/// Fills 'pm' with a snapshot of every process, children linked. Processes
/// that end while the table is read are left out. Returns 0, or ERR_FOPEN
/// when the process table cannot be read at all ('pm' then stays empty).
/// Starts no program.
int procinfo_setup(PROC_MAP& pm) noexcept;

/// Parses one "/proc/<pid>/stat" line of 'len' bytes into 'p' (the fields
/// named above; `children` and `counted` untouched). The command is the
/// text between the first "(" and the last ")". 'self_pid' is the caller's
/// process id, whose entry counts as a platform process. Returns false
/// when the line is malformed.
bool procinfo_parse_stat(const char* line, std::size_t len, int self_pid, PROCINFO& p) noexcept;

/// True for a command name that belongs to the platform: it contains
/// "kavri" in any letter case, or it is the desktop manager of the branded
/// edition 'brand_id' (see proc_table_procfs.cpp).
bool procinfo_is_platform_command(const char* command, long brand_id) noexcept;

/// Links children: appends each process whose parent is in 'pm' to that
/// parent's `children`, in pid order.
void find_children(PROC_MAP& pm) noexcept;
