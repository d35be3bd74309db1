// wrapper/wrapper_test_hooks.cpp - resets of the wrapper's process-wide
// state for its tests.
#include "wrapper/wrapper_test_hooks.h"

#include <unistd.h>

#include "wrapper/guardian_link.h"
#include "wrapper/job_file.h"
#include "wrapper/job_processes.h"

void reset_wrapper_job_for_test() noexcept { wrapper_job() = WRAPPER_JOB{}; }

void use_guardian_program_for_test(const char* path) noexcept { g_guardian_program = path; }

void reset_guardian_lock_for_test() noexcept {
  if (g_guardian_lock_fd >= 0) ::close(g_guardian_lock_fd);
  g_guardian_lock_fd = -1;
}

void use_process_table_for_test(ProcessTable* table) noexcept { g_job_process_table = table; }
