// wrapper/wrapper_args.h - the wrapper's own command-line option.
#pragma once

/// Scans argv[1] .. argv[argc - 1] for "--nthreads": the argument after it
/// becomes the job's nthreads, converted as by atoi (a word that is not a
/// number gives 0; values beyond the range of int are clamped to it) and is
/// skipped. A "--nthreads" with no argument after it is ignored with the
/// message "<prefix> --nthreads has no value; keeping <n>" and nthreads
/// keeps its value. Every other argument is left alone: all of them,
/// "--nthreads" and its value included, stay available to the tasks.
void scan_wrapper_args(int argc, char** argv) noexcept;

/// What the wrapper's command line asks for instead of a run.
struct WRAPPER_REQUEST {
  bool check = false;                // "--check": check the job file and end
  const char* check_file = nullptr;  // the file given after "--check"; null: "job.xml"
  bool too_many = false;             // "--check" with more than one file after it
};

/// Reads the requests of the command line. "--check" counts only as the
/// first argument, followed by at most the job file to check: the client
/// may hand the wrapper arguments for the tasks (append_cmdline_args), and
/// none of them may turn a run into something else.
WRAPPER_REQUEST wrapper_request(int argc, char** argv) noexcept;
