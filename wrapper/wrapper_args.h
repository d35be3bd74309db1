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
