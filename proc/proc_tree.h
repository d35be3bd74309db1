// proc/proc_tree.h - sums and walks over the process tree of a snapshot.
#pragma once

#include <vector>

#include "proc/proc_platform.h"
#include "proc/procinfo.h"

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

/// Appends 'pid' and all its descendants as they are now: pid first, then
/// depth first (a child, its descendants, the next child; children in
/// ascending pid order). Only the subtree is read, through the children
/// lists the kernel keeps for each thread; where it keeps none, one
/// snapshot of the whole table is taken instead. Nothing when pid does
/// not exist. The walk uses no recursion, and a process met twice (a pid
/// reused while the tree was read) is listed once.
void list_process_tree(int pid, std::vector<PROC_STAT>& out) noexcept;

/// CPU seconds of 'pid' and all its descendants: for each process its own
/// user and kernel time and the time of its children that ended and were
/// waited for, so that a tree whose short-lived processes come and go is
/// not undercounted. 0 when pid does not exist.
double process_tree_cpu_time(int pid) noexcept;

/// Replaces 'pids' with the descendants of 'pid', in the order of
/// list_process_tree; pid itself is not listed. Empty when pid does not
/// exist.
void get_descendants(int pid, std::vector<int>& pids) noexcept;

/// The same walk over an existing snapshot; marks visited entries counted.
void get_descendants_in(PROC_MAP& pm, int pid, std::vector<int>& pids) noexcept;
