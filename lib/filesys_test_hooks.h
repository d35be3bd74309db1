// lib/filesys_test_hooks.h - a clock of the tests' own for the retrying file
// operations. Built into kavri_lib_test_hooks, which only test programs
// link.
#pragma once

#include <functional>

/// While it lives, kavri_rename, kavri_delete_file and wait_client_mutex
/// run on a virtual clock: each reading of it moves 'now' on by a
/// microsecond, and a wait takes no real time, moves 'now' on by its length
/// and runs 'on_wait' (when set; it may make the next attempt succeed).
/// 'waits' counts the waits and 'longest' is the longest one. Not
/// reentrant: one object at a time, on the thread that calls the
/// operations.
class ScopedRetryClock {
 public:
  ScopedRetryClock() noexcept;
  ~ScopedRetryClock();
  ScopedRetryClock(const ScopedRetryClock&) = delete;
  ScopedRetryClock& operator=(const ScopedRetryClock&) = delete;

  double now = 1000.0;  // seconds; any start will do
  int waits = 0;
  double longest = 0;
  std::function<void()> on_wait;
};
