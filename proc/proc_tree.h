// proc/proc_tree.h - the processes of a tree, and of a set of trees, as
// they are now.
//
// A walk starts at a process and goes depth first: the process, its first
// child, that child's descendants, the next child (children in ascending
// pid order). Where the table lists children (the kernel keeps a list per
// thread) only the subtree is read; otherwise one listing of the whole
// table gives every process's children. The walk uses no recursion (the
// runtime's timer thread has a small stack), and a process met twice (a
// pid reused while the tree was read, a cycle in a damaged table) is
// listed once.
#pragma once

#include <vector>

#include "proc/proc_table.h"

/// A set of processes named by their place in the process tree, so that
/// it can be looked up again at any moment: a process forked since by one
/// of its members joins it, one that has ended is seen to have ended. An
/// entry of 'trees' or 'below' whose start time is 0 stands for whatever
/// process has its pid now (for a child the caller has not reaped, whose
/// pid cannot pass to another); any other entry that is no longer the
/// recorded process adds nothing.
struct PROC_SET {
  std::vector<PROC_ID> trees;   // each of these processes and all its descendants
  std::vector<PROC_ID> below;   // all descendants of each of these, itself not
  std::vector<int> spared;      // pids that are never members (their descendants may be)
  std::vector<PROC_ID> groups;  // leaders of process groups signalled as a whole
                                // (signal_group, proc_identity.h)

  /// Adds the entries of 'other'.
  void add(const PROC_SET& other);
};

/// Appends the processes of 'set' as they are now, each once (ended ones
/// included): the walk from each entry of 'trees', then from each of
/// 'below' without the entry itself, in that order, members met earlier
/// not repeated.
void list_proc_set(ProcessTable& table, const PROC_SET& set, std::vector<PROC_STAT>& out) noexcept;

/// Appends 'pid' and all its descendants (ended ones included) in walk
/// order, 'pid' first. Nothing when 'pid' does not exist.
void list_process_tree(ProcessTable& table, int pid, std::vector<PROC_STAT>& out) noexcept;

/// Appends the children of 'pid' as they are now, ended ones included, in
/// ascending pid order.
void list_children(ProcessTable& table, int pid, std::vector<PROC_STAT>& out) noexcept;
