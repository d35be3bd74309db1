// zip/cpu_features.cpp - reading the processor's features with CPUID.
//
// The compiler's own feature test reads every CPUID leaf it knows about
// when the program starts. Under a hypervisor each CPUID instruction traps
// to it, and those reads were a large part of the start-up of the archive
// programs; here only the two leaves the codecs need are read, once, when
// a codec first asks.
#include "zip/cpu_features.h"

#if defined(__x86_64__)

#include <cpuid.h>

#include <cstdint>

namespace {

// CPUID leaf 1.
constexpr unsigned LEAF1_EDX_SSE2 = 1u << 26;
constexpr unsigned LEAF1_ECX_PCLMUL = 1u << 1;
constexpr unsigned LEAF1_ECX_OSXSAVE = 1u << 27;
// CPUID leaf 7, subleaf 0.
constexpr unsigned LEAF7_EBX_BMI2 = 1u << 8;
constexpr unsigned LEAF7_EBX_AVX512F = 1u << 16;
constexpr unsigned LEAF7_ECX_VPCLMULQDQ = 1u << 10;
// XCR0: the register state the system saves: SSE, AVX, then AVX-512's
// mask registers and the upper halves and upper sixteen of its registers.
constexpr std::uint64_t XCR0_AVX512_STATE = 0x2 | 0x4 | 0x20 | 0x40 | 0x80;

std::uint64_t read_xcr0() noexcept {
  std::uint32_t lo, hi;
  __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  return (std::uint64_t{hi} << 32) | lo;
}

CPU_FEATURES read_features() noexcept {
  CPU_FEATURES f;
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return f;
  f.sse2 = (d & LEAF1_EDX_SSE2) != 0;
  f.pclmul = (c & LEAF1_ECX_PCLMUL) != 0;
  const bool wide_state =
      (c & LEAF1_ECX_OSXSAVE) != 0 && (read_xcr0() & XCR0_AVX512_STATE) == XCR0_AVX512_STATE;
  if (__get_cpuid_max(0, nullptr) < 7) return f;
  __cpuid_count(7, 0, a, b, c, d);
  f.bmi2 = (b & LEAF7_EBX_BMI2) != 0;
  f.avx512f = wide_state && (b & LEAF7_EBX_AVX512F) != 0;
  f.vpclmulqdq = f.avx512f && (c & LEAF7_ECX_VPCLMULQDQ) != 0;
  return f;
}

}  // namespace

const CPU_FEATURES& cpu_features() noexcept {
  static const CPU_FEATURES features = read_features();
  return features;
}

#else

const CPU_FEATURES& cpu_features() noexcept {
  static const CPU_FEATURES none;
  return none;
}

#endif
