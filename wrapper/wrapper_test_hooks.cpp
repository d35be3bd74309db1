// wrapper/wrapper_test_hooks.cpp - the built wrapper as the tests' guardian
// program, and resets of the wrapper's process-wide state for its tests.
#include "wrapper/wrapper_test_hooks.h"

#include <unistd.h>

#include "wrapper/guardian_link.h"
#include "wrapper/job_file.h"
#include "wrapper/job_processes.h"

namespace {

// A test program is not the wrapper. As a task's guardian (by default the
// running executable, started under the guardian's program name) it would
// run all its tests again in every task it starts, and those start tasks
// of their own: processes without end. These hooks are in every test
// program of the wrapper, so the built wrapper (its path set by the build)
// guards their tasks before any test runs.
[[maybe_unused]] const bool g_built_wrapper_guards =
    (g_guardian_program = KAVRI_WRAPPER_PROGRAM, true);

}  // namespace

void reset_wrapper_job_for_test() noexcept { wrapper_job() = WRAPPER_JOB{}; }

void reset_guardian_lock_for_test() noexcept {
  if (g_guardian_lock_fd >= 0) ::close(g_guardian_lock_fd);
  g_guardian_lock_fd = -1;
}

void use_process_table_for_test(ProcessTable* table) noexcept { g_job_process_table = table; }
