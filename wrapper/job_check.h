// wrapper/job_check.h - "kavri-wrapper --check": reading a job file as the
// wrapper does, without running anything, and reporting every finding.
#pragma once

#include <cstdio>

/// Exit statuses of the check.
inline constexpr int CHECK_CLEAN = 0;       // no error (warnings allowed)
inline constexpr int CHECK_HAS_ERRORS = 1;  // an error, or the file cannot be read

/// Reads the job file 'path' (null: "job.xml" of the working directory;
/// either is followed through a soft-link file as the wrapper follows its
/// job file) with the reading functions of a run, in check mode (nothing
/// is run, nothing of the slot is touched), then looks for the files the
/// job names as a run in the directory of 'path' as given (null: the
/// working directory) would find them: each task's and daemon's program
/// must be an executable regular file (find_task_program, with the
/// project directory of that directory's init data, else the directory
/// itself), unless an input archive of the job holds a member of its
/// name; each input archive must exist (or be named in that directory's
/// UNPACKED_INPUTS_LIST) and be a regular file with an end record and a
/// sound central directory. Writes to 'out' one line per finding, "<file>:<line>: error: <text>" or
/// "<file>:<line>: warning: <text>" in line order, where <file> is the path read, then a summary
/// line "<file>: <n> error(s), <m> warning(s)" or "<file>: no problems
/// found". Returns CHECK_CLEAN or CHECK_HAS_ERRORS. Fills the process's
/// job record: for a process that does nothing else.
int check_job_file(const char* path, std::FILE* out) noexcept;
