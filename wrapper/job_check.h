// wrapper/job_check.h - "wrapper --check": reading a job file as the wrapper
// does, without running anything, and reporting every finding.
#pragma once

#include <cstdio>

/// Exit statuses of the check.
inline constexpr int CHECK_CLEAN = 0;       // no error (warnings allowed)
inline constexpr int CHECK_HAS_ERRORS = 1;  // an error, or the file cannot be read

/// Reads the job file 'path' (null: "job.xml" of the working directory;
/// either is followed through a soft-link file as the wrapper follows its
/// job file) with the reading functions of a run, in check mode (nothing
/// is run, nothing of the slot is touched), and writes to 'out' one line
/// per finding, "<file>:<line>: error: <text>" or "<file>:<line>: warning:
/// <text>" in line order, where <file> is the path read, then a summary
/// line "<file>: <n> error(s), <m> warning(s)" or "<file>: no problems
/// found". Returns CHECK_CLEAN or CHECK_HAS_ERRORS. Fills the process's
/// job record: for a process that does nothing else.
int check_job_file(const char* path, std::FILE* out) noexcept;
