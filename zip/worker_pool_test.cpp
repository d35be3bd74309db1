// The ordered worker pool: every job runs once, results are taken in
// order, the window and the byte budget hold, and a gated pool starts only
// what was released.
#include "zip/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <vector>

TEST(WorkerPool, RunsEveryJobOnceWithinTheBounds) {
  constexpr std::size_t JOBS = 500;
  constexpr std::size_t AHEAD = 8;
  constexpr std::size_t BUDGET = 1000;
  for (unsigned threads : {1u, 4u, 12u}) {
    SCOPED_TRACE(threads);
    std::vector<int> runs(JOBS, 0);
    std::atomic<std::size_t> consumed{0};
    std::atomic<std::size_t> held{0};
    std::atomic<bool> window_kept{true};
    std::atomic<bool> budget_kept{true};
    {
      WorkerPool pool(threads, JOBS, AHEAD, BUDGET, [&](WorkerPool& p, std::size_t i) {
        if (i >= consumed.load() + AHEAD) window_kept = false;
        const std::size_t bytes = 100 + (i * 37) % 400;
        p.reserve(i, bytes);
        // Past the budget by at most one job's bytes.
        if (held.fetch_add(bytes) + bytes > BUDGET + 500) budget_kept = false;
        runs[i]++;
      });
      for (std::size_t i = 0; i < JOBS; ++i) {
        pool.wait(i);
        EXPECT_EQ(1, runs[i]);
        const std::size_t bytes = 100 + (i * 37) % 400;
        held.fetch_sub(bytes);
        consumed = i + 1;
        pool.consumed(i, bytes);
      }
    }
    EXPECT_TRUE(window_kept);
    EXPECT_TRUE(budget_kept);
  }
}

TEST(WorkerPool, GatedJobsWaitForRelease) {
  std::atomic<std::size_t> released{0};
  std::atomic<bool> early{false};
  std::vector<int> runs(105, 0);
  {
    WorkerPool pool(
        6, SIZE_MAX, 10, 0,
        [&](WorkerPool&, std::size_t i) {
          if (i >= released.load()) early = true;
          runs[i]++;
        },
        true);
    for (std::size_t i = 0; i < 100; ++i) {
      released = i + 1;
      pool.release(i + 1);
      pool.wait(i);
      pool.consumed(i, 0);
    }
    // Released but never consumed: the pool still ends.
    released = 200;
    pool.release(105);
  }
  EXPECT_FALSE(early);
  for (std::size_t i = 0; i < 100; ++i) EXPECT_EQ(1, runs[i]);
  for (std::size_t i = 100; i < runs.size(); ++i) EXPECT_LE(runs[i], 1);  // run or stopped
}
