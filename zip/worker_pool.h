// zip/worker_pool.h - jobs numbered 0 to n - 1 run ahead on worker threads
// while one consumer takes their results in number order.
//
// The archive writer and the extractor keep their output in archive order:
// the workers do the independent part of each member (reading,
// compressing, decoding) and the thread that owns the archive waits for
// member i, uses its result and moves on. Two bounds keep memory in check:
// a job starts only while it is fewer than 'ahead' places past the oldest
// result not yet consumed, and jobs reserve bytes from a shared budget in
// order of need before they buffer data.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

/// The number of threads an archive call uses: 'requested' when it is
/// above 0, else the value of the environment variable KAVRI_ZIP_THREADS
/// when that is a number above 0, else the processors this process may run
/// on; never more than the limit of zip_limit_threads, never more than
/// 'jobs' and never less than 1. Numbers above 256 count as 256.
class WorkerPool;

unsigned zip_thread_count(long requested, std::size_t jobs) noexcept;

/// Makes the archive calls of this process that follow use at most 'limit'
/// threads, whatever their request or KAVRI_ZIP_THREADS says (0: no limit,
/// as at start). For a program that was given a number of CPUs to keep to.
void zip_limit_threads(unsigned limit) noexcept;

/// Reads a thread count given as option text: digits only, above 0.
/// Returns the count, or 0 when the text is not one.
long zip_parse_thread_count(const char* text) noexcept;

class WorkerPool {
 public:
  /// Starts 'threads' threads that run job(pool, i) for i = 0 to jobs - 1,
  /// each once, claimed in number order ('pool' is this pool, for
  /// reserve()). The threads start with every signal but the faults
  /// blocked, so that signals reach the archive's own thread. 'budget' is
  /// the byte budget of reserve(). With 'gated' a job starts only once
  /// release() has let it; 'jobs' may then be SIZE_MAX (no bound).
  WorkerPool(unsigned threads, std::size_t jobs, std::size_t ahead, std::size_t budget,
             std::function<void(WorkerPool&, std::size_t)> job, bool gated = false);
  /// Lets no further job start, waits for the running ones and joins.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  /// Blocks until job i has finished (i must be released, and every job
  /// before it consumed). A job no worker has taken yet runs on the calling
  /// thread.
  void wait(std::size_t i) noexcept;
  /// Whether job i has finished, without waiting.
  bool finished(std::size_t i) noexcept;
  /// Lets the jobs below 'upto' start (gated pools).
  void release(std::size_t upto) noexcept;
  /// The consumer is through with job i (results of jobs are consumed in
  /// number order); lets the next job start and returns 'bytes' that job i
  /// reserved to the budget.
  void consumed(std::size_t i, std::size_t bytes) noexcept;
  /// Called by job i: waits until 'bytes' fit in what the budget has left,
  /// or job i is the oldest one not consumed (which always goes ahead, so
  /// the budget is passed by at most one job's bytes), then takes them.
  /// Once the pool is being destroyed it returns at once.
  void reserve(std::size_t i, std::size_t bytes) noexcept;

 private:
  void run() noexcept;

  std::function<void(WorkerPool&, std::size_t)> job_;
  std::size_t jobs_;
  std::size_t ahead_;
  std::size_t budget_;
  std::mutex mu_;
  // Separate waits, so that a change wakes only those it concerns.
  std::condition_variable cv_claim_;    // workers waiting to claim a job
  std::condition_variable cv_done_;     // the consumer waiting for a job
  std::condition_variable cv_reserve_;  // jobs waiting to reserve
  std::size_t awaited_ = SIZE_MAX;      // the job the consumer waits for
  unsigned reserve_waiters_ = 0;
  std::size_t next_ = 0;      // next job to claim
  std::size_t consumed_ = 0;  // jobs consumed
  std::size_t released_ = 0;  // jobs below this may start
  std::size_t used_ = 0;      // bytes reserved and not yet returned
  std::vector<char> done_;    // job i finished: done_[i % ahead_]
  bool stop_ = false;
  std::vector<std::thread> threads_;
};
