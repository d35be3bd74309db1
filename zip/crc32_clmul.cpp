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
//
// Where the processor multiplies in all four 128-bit lanes of a 512-bit
// register at once (VPCLMULQDQ with AVX-512), four such registers take
// 256 bytes per step, each lane moving forward by 2048 bits; they are then
// folded into one register, its lanes into one, and the rest goes on as
// above.
#include "zip/crc32_clmul.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include <array>

#include "zip/cpu_features.h"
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

// The pair of constants for a shift of x^n: low 64 bits x^(n+64), high
// 64 bits x^n.
__m128i shift_constants(unsigned n) noexcept {
  return _mm_set_epi64x(static_cast<long long>(fold_constant(n)),
                        static_cast<long long>(fold_constant(n + 64)));
}

struct FOLD_CONSTANTS {
  __m128i k2048;  // four 512-bit registers apart
  __m128i k512;
  __m128i k128;
};

const FOLD_CONSTANTS& constants() noexcept {
  static const FOLD_CONSTANTS k = {shift_constants(2048), shift_constants(512),
                                   shift_constants(128)};
  return k;
}

__attribute__((target("pclmul,sse2"))) inline __m128i fold(__m128i x, __m128i k,
                                                           __m128i data) noexcept {
  const __m128i lo = _mm_clmulepi64_si128(x, k, 0x00);
  const __m128i hi = _mm_clmulepi64_si128(x, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(lo, hi), data);
}

// The last step of both widths: the 128-bit accumulator 'x' (whose bytes
// up to 'at' are taken in) over the remaining whole 16-byte blocks, then
// its bytes through the table. Returns the bytes consumed.
__attribute__((target("pclmul,sse2"))) std::size_t finish_blocks(
    __m128i x, std::uint32_t* reg, const unsigned char* buf, std::size_t len, std::size_t at,
    const std::uint32_t* table) noexcept {
  const FOLD_CONSTANTS& k = constants();
  for (; len - at >= 16; at += 16)
    x = fold(x, k.k128, _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + at)));
  unsigned char bytes[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), x);
  std::uint32_t c = 0;
  for (unsigned char b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
  *reg = c;
  return at;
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
  return finish_blocks(x, reg, buf, len, at, table);
}

__attribute__((target("avx512f,vpclmulqdq,pclmul,sse2"))) inline __m512i fold512(
    __m512i x, __m512i k, __m512i data) noexcept {
  const __m512i lo = _mm512_clmulepi64_epi128(x, k, 0x00);
  const __m512i hi = _mm512_clmulepi64_epi128(x, k, 0x11);
  return _mm512_xor_si512(_mm512_xor_si512(lo, hi), data);
}

// The same over 512-bit registers; 'len' is at least WIDE_MIN.
constexpr std::size_t WIDE_MIN = 256;

__attribute__((target("avx512f,vpclmulqdq,pclmul,sse2"))) std::size_t fold_blocks_wide(
    std::uint32_t* reg, const unsigned char* buf, std::size_t len,
    const std::uint32_t* table) noexcept {
  const FOLD_CONSTANTS& k = constants();
  // Each constant pair in all four lanes. (Built from its halves: the
  // compiler's broadcast and lane moves leave parts undefined that its
  // warnings then find.)
  auto in_all_lanes = [](__m128i pair) {
    const long long lo = _mm_cvtsi128_si64(pair);
    const long long hi = _mm_cvtsi128_si64(_mm_unpackhi_epi64(pair, pair));
    return std::array<long long, 8>{lo, hi, lo, hi, lo, hi, lo, hi};
  };
  const std::array<long long, 8> c2048 = in_all_lanes(k.k2048);
  const std::array<long long, 8> c512 = in_all_lanes(k.k512);
  const __m512i k2048 = _mm512_loadu_si512(c2048.data());
  const __m512i k512 = _mm512_loadu_si512(c512.data());
  const std::array<long long, 8> first = {static_cast<long long>(*reg), 0, 0, 0, 0, 0, 0, 0};
  __m512i x0 = _mm512_xor_si512(_mm512_loadu_si512(buf), _mm512_loadu_si512(first.data()));
  __m512i x1 = _mm512_loadu_si512(buf + 64);
  __m512i x2 = _mm512_loadu_si512(buf + 128);
  __m512i x3 = _mm512_loadu_si512(buf + 192);
  std::size_t at = WIDE_MIN;
  for (; len - at >= WIDE_MIN; at += WIDE_MIN) {
    x0 = fold512(x0, k2048, _mm512_loadu_si512(buf + at));
    x1 = fold512(x1, k2048, _mm512_loadu_si512(buf + at + 64));
    x2 = fold512(x2, k2048, _mm512_loadu_si512(buf + at + 128));
    x3 = fold512(x3, k2048, _mm512_loadu_si512(buf + at + 192));
  }
  __m512i x = fold512(x0, k512, x1);
  x = fold512(x, k512, x2);
  x = fold512(x, k512, x3);
  for (; len - at >= 64; at += 64) x = fold512(x, k512, _mm512_loadu_si512(buf + at));
  // The four lanes, earliest first, into one.
  alignas(64) unsigned char lanes[64];
  _mm512_store_si512(lanes, x);
  auto lane = [&lanes](int i) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(lanes + 16 * i));
  };
  __m128i r = fold(lane(0), k.k128, lane(1));
  r = fold(r, k.k128, lane(2));
  r = fold(r, k.k128, lane(3));
  return finish_blocks(r, reg, buf, len, at, table);
}

bool wide_available() noexcept {
  static const bool yes = cpu_features().vpclmulqdq;
  return yes;
}

}  // namespace

bool crc32_clmul_available() noexcept {
  static const bool yes = cpu_features().pclmul && cpu_features().sse2;
  return yes;
}

std::size_t crc32_clmul_blocks(std::uint32_t* reg, const unsigned char* buf, std::size_t len,
                               const std::uint32_t* table) noexcept {
  if (len < 64 || !crc32_clmul_available()) return 0;
  if (len >= WIDE_MIN && wide_available()) return fold_blocks_wide(reg, buf, len, table);
  return fold_blocks(reg, buf, len, table);
}

std::size_t crc32_clmul_blocks_128(std::uint32_t* reg, const unsigned char* buf, std::size_t len,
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

std::size_t crc32_clmul_blocks_128(std::uint32_t*, const unsigned char*, std::size_t,
                                   const std::uint32_t*) noexcept {
  return 0;
}

#endif
