// wrapper/wrapper_test_hooks.h - what the wrapper's tests need of its
// process-wide state. Built into kavri_wrapper_test_hooks, which every test
// program of the wrapper links whole, and no program does.
//
// From the start of every such test program, the program that runs as each
// task's guardian is the built wrapper, never the test program itself (see
// wrapper_test_hooks.cpp).
#pragma once

class ProcessTable;

/// Empties the job record's lists and sets nthreads back to 1.
void reset_wrapper_job_for_test() noexcept;

/// Releases the slot's guardian lock, so that the next
/// await_earlier_guardians takes it anew (in the directory current then).
void reset_guardian_lock_for_test() noexcept;

/// Makes 'table' (a fake, proc/proc_test_hooks.h) the table every look at
/// the job's processes and every signal to them goes through; null: the
/// system's again.
void use_process_table_for_test(ProcessTable* table) noexcept;
