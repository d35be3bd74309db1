// zip/crc32_clmul.cpp - CRC-32 by folding with carry-less multiplication.
//
// The data is a polynomial over GF(2); the CRC register is that polynomial
// times x^32 modulo the generator P. Four 128-bit accumulators take 64
// bytes per step: each accumulator X, whose first 64 bits Xh are the high
// terms, moves forward by F bits as X * x^F = Xh * x^(F+64) + Xl * x^F,
// and each product with the constant (x^n mod P) fits in 128 bits again,
// so only congruence modulo P is kept until the end. The accumulators are
// then folded into one, and its 16 bytes are run through the byte-wise
// table to get the register.
//
// In the registers a bit's position counts from the first bit of the
// stream (reflected order), so a carry-less product comes out one place
// short; the constants are x^(n-1) mod P to make up for it. They are
// computed from the polynomial when first needed.
#include "zip/crc32_clmul.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include "zip/crc32.h"

namespace {

// x^n mod P, in normal bit order (bit d is the coefficient of x^d).
std::uint32_t xpow_mod(unsigned n) noexcept {
  // The normal-order generator without its x^32 term.
  constexpr std::uint32_t NORMAL_POLYNOMIAL = 0x04C11DB7u;
  std::uint32_t r = 1;
  for (unsigned i = 0; i < n; ++i) r = (r & 0x80000000u) ? (r << 1) ^ NORMAL_POLYNOMIAL : r << 1;
  return r;
}

// The folding constant for a shift of x^n: x^(n-1) mod P with the
// coefficient of x^d at bit 63 - d.
std::uint64_t fold_constant(unsigned n) noexcept {
  const std::uint32_t v = xpow_mod(n - 1);
  std::uint64_t r = 0;
  for (int d = 0; d < 32; ++d)
    if (v & (1u << d)) r |= std::uint64_t{1} << (63 - d);
  return r;
}

struct FOLD_CONSTANTS {
  __m128i k512;  // low lane: x^(512+64), high lane: x^512
  __m128i k128;  // low lane: x^(128+64), high lane: x^128
};

const FOLD_CONSTANTS& constants() noexcept {
  static const FOLD_CONSTANTS k = [] {
    FOLD_CONSTANTS c;
    c.k512 = _mm_set_epi64x(static_cast<long long>(fold_constant(512)),
                            static_cast<long long>(fold_constant(576)));
    c.k128 = _mm_set_epi64x(static_cast<long long>(fold_constant(128)),
                            static_cast<long long>(fold_constant(192)));
    return c;
  }();
  return k;
}

__attribute__((target("pclmul,sse2"))) inline __m128i fold(__m128i x, __m128i k,
                                                           __m128i data) noexcept {
  const __m128i lo = _mm_clmulepi64_si128(x, k, 0x00);
  const __m128i hi = _mm_clmulepi64_si128(x, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(lo, hi), data);
}

__attribute__((target("pclmul,sse2"))) std::size_t fold_blocks(
    std::uint32_t* reg, const unsigned char* buf, std::size_t len,
    const std::uint32_t* table) noexcept {
  const FOLD_CONSTANTS& k = constants();
  auto load = [](const unsigned char* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  };
  __m128i x0 = _mm_xor_si128(load(buf), _mm_cvtsi32_si128(static_cast<int>(*reg)));
  __m128i x1 = load(buf + 16);
  __m128i x2 = load(buf + 32);
  __m128i x3 = load(buf + 48);
  std::size_t at = 64;
  for (; len - at >= 64; at += 64) {
    x0 = fold(x0, k.k512, load(buf + at));
    x1 = fold(x1, k.k512, load(buf + at + 16));
    x2 = fold(x2, k.k512, load(buf + at + 32));
    x3 = fold(x3, k.k512, load(buf + at + 48));
  }
  __m128i x = fold(x0, k.k128, x1);
  x = fold(x, k.k128, x2);
  x = fold(x, k.k128, x3);
  for (; len - at >= 16; at += 16) x = fold(x, k.k128, load(buf + at));
  unsigned char bytes[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), x);
  std::uint32_t c = 0;
  for (unsigned char b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
  *reg = c;
  return at;
}

}  // namespace

bool crc32_clmul_available() noexcept {
  static const bool yes = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
  return yes;
}

std::size_t crc32_clmul_blocks(std::uint32_t* reg, const unsigned char* buf, std::size_t len,
                               const std::uint32_t* table) noexcept {
  if (len < 64 || !crc32_clmul_available()) return 0;
  return fold_blocks(reg, buf, len, table);
}

#else  // no carry-less multiplication on this processor family

bool crc32_clmul_available() noexcept { return false; }

std::size_t crc32_clmul_blocks(std::uint32_t*, const unsigned char*, std::size_t,
                               const std::uint32_t*) noexcept {
  return 0;
}

#endif
