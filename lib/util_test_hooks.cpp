// lib/util_test_hooks.cpp - resets of lib/util's state for tests.
#include "lib/util_test_hooks.h"

#include "lib/rand_normal_cache.h"

void rand_normal_reset_for_test() noexcept { rand_normal_cache = RAND_NORMAL_CACHE{}; }
