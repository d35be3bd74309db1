// zip/extract/member_threads.h - the members of an archive's batches
// extracted side by side (see member_threads.cpp).
#pragma once

#include <cstddef>
#include <memory>

#include "zip/extract/unzip_state.h"

class WorkerPool;
struct UZ_BATCH_SLOT;

/// The worker threads of one archive, started with its first batch of two
/// or more members and ended with the object.
class UZ_MEMBER_WORKERS {
 public:
  /// 'threads' below 2 extracts every member on the calling thread.
  UZ_MEMBER_WORKERS(UNZIP_STATE& g, unsigned threads) noexcept;
  ~UZ_MEMBER_WORKERS();
  UZ_MEMBER_WORKERS(const UZ_MEMBER_WORKERS&) = delete;
  UZ_MEMBER_WORKERS& operator=(const UZ_MEMBER_WORKERS&) = delete;

  /// Extracts the members of the current batch (g.batch) and merges their
  /// statuses into '*status'. Messages, statuses and their order are those
  /// of one thread; the members stop at a failed write that ends the
  /// archive, as with one thread.
  void extract_batch(int* status) noexcept;

 private:
  UNZIP_STATE& g_;
  unsigned threads_;
  std::size_t base_ = 0;  // job number of the batch's first member
  unsigned pool_workers_ = 0;
  UZ_BATCH_SLOT* slots_ = nullptr;
  std::unique_ptr<WorkerPool> pool_;  // last: joined before the rest goes
};
