// wrapper/wrapper_test_hooks.cpp - resets of the wrapper's process-wide
// state for its tests.
#include "wrapper/wrapper_test_hooks.h"

#include "wrapper/job_file.h"

void reset_wrapper_job_for_test() noexcept { wrapper_job() = WRAPPER_JOB{}; }
