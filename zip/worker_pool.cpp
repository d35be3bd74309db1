// zip/worker_pool.cpp - the ordered worker pool of the archive calls.
//
// One mutex guards the counters. Workers waiting to claim a job, the
// consumer waiting for one, and jobs waiting to reserve each have their own
// condition variable, and a change wakes only the waits it can end.
#include "zip/worker_pool.h"

#include <sched.h>
#include <signal.h>

#include <atomic>
#include <cstdlib>
#include <utility>

namespace {

constexpr unsigned MAX_THREADS = 256;

// zip_limit_threads; 0: none. Set between archive calls, read by them.
std::atomic<unsigned> g_thread_limit{0};

unsigned processors() noexcept {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? n : 1;
}

}  // namespace

long zip_parse_thread_count(const char* text) noexcept {
  if (text == nullptr || *text == '\0') return 0;
  long n = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return 0;
    if (n < 1000000) n = n * 10 + (*p - '0');
  }
  return n;
}

unsigned zip_thread_count(long requested, std::size_t jobs) noexcept {
  long n = requested;
  if (n <= 0) n = zip_parse_thread_count(std::getenv("KAVRI_ZIP_THREADS"));
  if (n <= 0) n = static_cast<long>(processors());
  if (n > static_cast<long>(MAX_THREADS)) n = MAX_THREADS;
  const unsigned limit = g_thread_limit.load(std::memory_order_relaxed);
  if (limit > 0 && n > static_cast<long>(limit)) n = static_cast<long>(limit);
  if (static_cast<std::size_t>(n) > jobs) n = static_cast<long>(jobs);
  return n < 1 ? 1 : static_cast<unsigned>(n);
}

void zip_limit_threads(unsigned limit) noexcept {
  g_thread_limit.store(limit, std::memory_order_relaxed);
}

WorkerPool::WorkerPool(unsigned threads, std::size_t jobs, std::size_t ahead, std::size_t budget,
                       std::function<void(WorkerPool&, std::size_t)> job, bool gated)
    : job_(std::move(job)),
      jobs_(jobs),
      ahead_(ahead < 1 ? 1 : ahead),
      budget_(budget),
      released_(gated ? 0 : jobs),
      done_(ahead_, 0) {
  // Threads inherit the creator's signal mask: block everything while they
  // are made, so that the archive's handlers always run on its own thread.
  // Faults stay open: they arise on the faulting thread and must be seen
  // there.
  sigset_t all, old;
  sigfillset(&all);
  for (int fault : {SIGSEGV, SIGBUS, SIGILL, SIGFPE}) sigdelset(&all, fault);
  ::pthread_sigmask(SIG_SETMASK, &all, &old);
  threads_.reserve(threads);
  for (unsigned t = 0; t < threads; ++t) threads_.emplace_back([this] { run(); });
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  cv_claim_.notify_all();
  cv_reserve_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void WorkerPool::run() noexcept {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    cv_claim_.wait(lock, [this] {
      return stop_ || next_ >= jobs_ || (next_ < consumed_ + ahead_ && next_ < released_);
    });
    if (stop_ || next_ >= jobs_) return;
    const std::size_t i = next_++;
    lock.unlock();
    job_(*this, i);
    lock.lock();
    done_[i % ahead_] = 1;
    if (awaited_ == i) cv_done_.notify_one();
  }
}

void WorkerPool::wait(std::size_t i) noexcept {
  std::unique_lock<std::mutex> lock(mu_);
  if (next_ == i && i < released_ && i < jobs_ && !stop_) {
    // No worker has taken it: on a busy machine one may not run for a
    // while, so the caller does the job itself.
    ++next_;
    lock.unlock();
    job_(*this, i);
    lock.lock();
    done_[i % ahead_] = 1;
    return;
  }
  awaited_ = i;
  cv_done_.wait(lock, [&] { return done_[i % ahead_] != 0; });
  awaited_ = SIZE_MAX;
}

void WorkerPool::consumed(std::size_t i, std::size_t bytes) noexcept {
  std::lock_guard<std::mutex> lock(mu_);
  done_[i % ahead_] = 0;
  if (i + 1 > consumed_) consumed_ = i + 1;
  used_ -= bytes < used_ ? bytes : used_;
  // One more job may start; returned bytes may let a reservation through.
  cv_claim_.notify_one();
  if (reserve_waiters_ > 0) cv_reserve_.notify_all();
}

void WorkerPool::reserve(std::size_t i, std::size_t bytes) noexcept {
  std::unique_lock<std::mutex> lock(mu_);
  // The oldest job not consumed never waits: the consumer waits for it, so
  // it must not wait for bytes that only later jobs hold. The budget can
  // thus be passed by one job's bytes at most.
  ++reserve_waiters_;
  cv_reserve_.wait(lock, [&] { return stop_ || i == consumed_ || used_ + bytes <= budget_; });
  --reserve_waiters_;
  if (stop_) return;  // the results are no longer wanted
  used_ += bytes;
}

bool WorkerPool::finished(std::size_t i) noexcept {
  std::lock_guard<std::mutex> lock(mu_);
  return done_[i % ahead_] != 0;
}

void WorkerPool::release(std::size_t upto) noexcept {
  std::lock_guard<std::mutex> lock(mu_);
  if (upto <= released_) return;
  // One new job wakes one worker, not all of them.
  if (upto - released_ == 1) {
    cv_claim_.notify_one();
  } else {
    cv_claim_.notify_all();
  }
  released_ = upto;
}
