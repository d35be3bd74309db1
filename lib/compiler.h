// lib/compiler.h - compiler hints that the language has no spelling for.
//
// Both GCC and clang, the two compilers the project builds with, understand
// them. None of them changes what a program computes.
#pragma once

/// Marks a function as taking a printf format at argument position 'fmt'
/// (counted from 1) and its values from position 'first' on, so that the
/// compiler checks every call.
#define KAVRI_PRINTF_FORMAT(fmt, first) __attribute__((format(printf, fmt, first)))

/// Asks the processor to start fetching the cache line at 'p', which the
/// caller is about to write. Any address may be given, also one that is
/// not mapped: the hint never faults.
inline void prefetch_for_write(const void* p) noexcept { __builtin_prefetch(p, 1); }

/// The same for a cache line the caller is about to read.
inline void prefetch_for_read(const void* p) noexcept { __builtin_prefetch(p, 0); }
