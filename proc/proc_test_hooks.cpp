// proc/proc_test_hooks.cpp - what the tests need of process control's
// state.
#include "proc/proc_test_hooks.h"

#include <atomic>

extern std::atomic<int> g_proc_children_listed;

void use_full_process_table_for_test(bool on) noexcept {
  g_proc_children_listed.store(on ? 0 : -1, std::memory_order_relaxed);
}
