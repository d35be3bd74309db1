// proc/procinfo.h - the runtime's snapshot of the process table: one
// PROCINFO per process, and the sums over its trees.
//
// A snapshot is a map from process id to PROCINFO, ordered by process id,
// taken in one pass over the table. After find_children every entry lists
// its children in ascending pid order. The walks that signal and end
// processes do not use it (proc_tree.h): they look at the table itself.
#pragma once

#include <cstddef>
#include <map>
#include <vector>

#include "proc/proc_table.h"

inline constexpr std::size_t PROCINFO_COMMAND_LEN = PROC_COMMAND_LEN;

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

/// Fills 'pm' with a snapshot of every process of the system's table,
/// children linked. Processes that end while the table is read are left
/// out. Returns 0, or ERR_FOPEN when the process table cannot be read at
/// all ('pm' then stays empty). Starts no program.
int procinfo_setup(PROC_MAP& pm) noexcept;

/// Parses one "/proc/<pid>/stat" line of 'len' bytes into 'p' (the fields
/// named above; `children` and `counted` untouched) with parse_proc_stat.
/// 'self_pid' is the caller's process id, whose entry counts as a platform
/// process. Returns false when the line is malformed.
bool procinfo_parse_stat(const char* line, std::size_t len, int self_pid, PROCINFO& p) noexcept;

/// True for a command name that belongs to the platform: it contains
/// "kavri" in any letter case, or it is the desktop manager of the branded
/// edition 'brand_id' (see procinfo.cpp).
bool procinfo_is_platform_command(const char* command, long brand_id) noexcept;

/// Links children: appends each process whose parent is in 'pm' to that
/// parent's `children`, in pid order.
void find_children(PROC_MAP& pm) noexcept;

/// Adds the process total.pid (and every pid of 'other_pids', when given)
/// and all their descendants into 'total': times are summed, sizes of the
/// root are added and those of descendants taken as the maximum. Every
/// process visited is marked counted and a platform process. A process
/// whose command equals 'graphics_exec' (when given) is marked a platform
/// process too.
void procinfo_app(PROCINFO& total, const std::vector<int>* other_pids, PROC_MAP& pm,
                  const char* graphics_exec) noexcept;

/// Recursive step of procinfo_app over the children of 'entry'.
void add_child_totals(PROCINFO& total, PROC_MAP& pm, const PROCINFO& entry) noexcept;

/// Zeroes 'total', then adds times and sizes of every process that is
/// neither a platform process nor low priority, nor a virtual-machine
/// service ("VBoxSVC", "VBoxXPCOMIPCD"): the load of other work.
void procinfo_non_kavri(PROCINFO& total, PROC_MAP& pm) noexcept;
