// zip/crc32_clmul.h - CRC-32 folding with carry-less multiplication, for
// processors that have it (x86-64 with PCLMULQDQ, and VPCLMULQDQ with
// AVX-512 for long buffers). Used by crc32().
#pragma once

#include <cstddef>
#include <cstdint>

/// True when this processor can run crc32_clmul_blocks.
bool crc32_clmul_available() noexcept;

/// Runs the reflected CRC register '*reg' (not inverted) over the longest
/// prefix of 'buf' whose length is a multiple of 16, when 'len' is at least
/// 64; 'table' is the byte-wise table. Returns the bytes consumed (0 when
/// 'len' is below 64 or the processor lacks the instructions).
/// Buffers of 256 bytes and more are folded in 512-bit registers where the
/// processor has them (VPCLMULQDQ with AVX-512).
std::size_t crc32_clmul_blocks(std::uint32_t* reg, const unsigned char* buf, std::size_t len,
                               const std::uint32_t* table) noexcept;

/// crc32_clmul_blocks in 128-bit registers only, as it runs on processors
/// without the 512-bit form (tests compare the two).
std::size_t crc32_clmul_blocks_128(std::uint32_t* reg, const unsigned char* buf, std::size_t len,
                                   const std::uint32_t* table) noexcept;
