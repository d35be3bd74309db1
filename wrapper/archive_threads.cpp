// wrapper/archive_threads.cpp - how many threads the job's packing and
// unpacking may use.
#include "wrapper/archive_threads.h"

#include <memory>

#include "api/init_data_file.h"
#include "zip/worker_pool.h"

namespace {

// The archive calls' own bound on their threads.
constexpr double MAX_ARCHIVE_THREADS = 256;

}  // namespace

unsigned archive_threads_for(double ncpus) noexcept {
  if (!(ncpus >= 1)) return 1;
  if (ncpus >= MAX_ARCHIVE_THREADS) return static_cast<unsigned>(MAX_ARCHIVE_THREADS);
  return static_cast<unsigned>(ncpus);
}

unsigned job_archive_threads() noexcept {
  // The record is large (host, preferences, coprocessors): on the heap.
  auto aid = std::make_unique<APP_INIT_DATA>();
  if (peek_init_data_file(*aid) != 0) return 0;
  return archive_threads_for(aid->ncpus);
}

void limit_archive_threads() noexcept { zip_limit_threads(job_archive_threads()); }
