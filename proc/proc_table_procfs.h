// proc/proc_table_procfs.h - the system table's own state, for
// proc_table_procfs.cpp and the test hooks only.
#pragma once

#include <atomic>

/// Whether the kernel lists each thread's children: -1 not looked up yet,
/// 0 no (the walks read the whole table), 1 yes. Looked up once per
/// process; the test hooks set it to run the walks over the whole table.
extern std::atomic<int> g_proc_children_listed;
