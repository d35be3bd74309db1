// wrapper/job_summary.h - a readable listing of the parsed job.
#pragma once

#include <cstdio>

/// Writes what parse_job_file read (tasks, daemons, archive elements,
/// nthreads) to 'out', one field per line; empty texts are left out.
void print_job_summary(std::FILE* out) noexcept;
