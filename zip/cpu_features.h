// zip/cpu_features.h - the processor's instruction-set extensions that the
// codecs pick their fastest code paths by.
#pragma once

/// What the processor (and the system, for the wide registers' state)
/// offers. All false off x86-64.
struct CPU_FEATURES {
  bool sse2 = false;
  bool pclmul = false;      // PCLMULQDQ, carry-less multiplication
  bool bmi2 = false;        // BMI2: shifts and bit extraction by register counts
  bool avx512f = false;     // AVX-512 Foundation, with the system saving its registers
  bool vpclmulqdq = false;  // carry-less multiplication in every lane of a wide register
};

/// The features, read from the processor on first use (two CPUID leaves
/// and the system's enabled register state) and kept for the process.
/// Safe to call from any thread.
const CPU_FEATURES& cpu_features() noexcept;
