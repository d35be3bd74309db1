// wrapper/archive_threads.h - how many threads the job's packing and
// unpacking may use.
//
// A client that runs one job per CPU gives each job one CPU (ncpus in its
// init data); archive calls that took a thread per processor of the
// machine would take the other jobs' CPUs. The input archives are unpacked
// before the runtime starts, so the init data is read here on its own,
// quietly and without touching the runtime's record.
#pragma once

/// The most threads the job's archive steps may use: the CPUs the client
/// gave the job (ncpus of "init_data.xml" in whole CPUs, at least 1, at
/// most 256). 0, no limit, when there is no init data that can be read
/// (the wrapper then runs standalone, and the archive calls choose as they
/// do when run by hand). KAVRI_ZIP_THREADS may still ask for fewer.
unsigned job_archive_threads() noexcept;

/// Keeps the archive calls that follow to job_archive_threads().
void limit_archive_threads() noexcept;

/// The thread limit for a job given 'ncpus' CPUs: its whole part, at least
/// 1 (a fraction of a CPU, 0, a negative or NaN value) and at most 256.
unsigned archive_threads_for(double ncpus) noexcept;
