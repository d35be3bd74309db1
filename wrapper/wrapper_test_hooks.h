// wrapper/wrapper_test_hooks.h - what the wrapper's tests need of its
// process-wide state. Built into kavri_wrapper_test_hooks, which only the
// wrapper's test programs link.
#pragma once

/// Empties the job record's lists and sets nthreads back to 1.
void reset_wrapper_job_for_test() noexcept;
