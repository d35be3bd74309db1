// api/proc_tree.h - sums and walks over the process tree of a snapshot.
#pragma once

#include <vector>

#include "api/procinfo.h"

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

/// User plus kernel CPU seconds of 'pid' and all its descendants, from a
/// fresh snapshot; 0 when the snapshot fails or pid is not in it.
double process_tree_cpu_time(int pid) noexcept;

/// Replaces 'pids' with the descendants of 'pid' in a fresh snapshot, depth
/// first (a child, its descendants, the next child); pid itself is not
/// listed. Empty when the snapshot fails or pid is not in it.
void get_descendants(int pid, std::vector<int>& pids) noexcept;

/// The same walk over an existing snapshot; marks visited entries counted.
void get_descendants_in(PROC_MAP& pm, int pid, std::vector<int>& pids) noexcept;
