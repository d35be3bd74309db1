// proc/proc_test_hooks.h - what the tests need of process control's
// state. Built into kavri_proc_test_hooks, which only test programs link.
#pragma once

/// Makes the process-tree walks read the whole process table, as on a
/// kernel that lists no children ('on'), or look the lists up again.
void use_full_process_table_for_test(bool on) noexcept;
