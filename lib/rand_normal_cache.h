// lib/rand_normal_cache.h - the second value of the last Box-Muller pair,
// which rand_normal() hands out at its next call. For lib/util.cpp and the
// test hooks (lib/util_test_hooks.h) only.
#pragma once

struct RAND_NORMAL_CACHE {
  bool cached = false;
  double value = 0;
};

/// Read and written by the thread that calls rand_normal(); the test hooks
/// clear it between calls.
extern RAND_NORMAL_CACHE rand_normal_cache;
