// lib/util_test_hooks.h - what tests need of lib/util's state. Built into
// kavri_lib_test_hooks, which only test programs link.
#pragma once

/// Drops the value cached by rand_normal(), so that its next call draws a
/// new pair.
void rand_normal_reset_for_test() noexcept;
