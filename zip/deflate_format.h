// zip/deflate_format.h - the numbers of the raw Deflate format (RFC 1951)
// and of its 64 KiB variant Deflate64, shared by the decoder and the
// compressor.
//
// A stream is a sequence of blocks, each opening with a final-block bit and
// a two-bit block type, its bits taken least significant first. Literals,
// lengths and the end of a block share one alphabet; distances have their
// own; a dynamic block sends both codes as run-length coded code lengths,
// themselves coded with a third, small code. What the compressor chooses on
// its own (its window, hash and buffer sizes) lives with the compressor.
#pragma once

#include <cstdint>

// ---- Block headers ---------------------------------------------------------

/// Bits of the final-block flag and of the block type, in that order.
inline constexpr unsigned DEFLATE_BFINAL_BITS = 1;
inline constexpr unsigned DEFLATE_BTYPE_BITS = 2;
/// Block types; type 3 is reserved and invalid.
inline constexpr unsigned DEFLATE_BLOCK_STORED = 0;
inline constexpr unsigned DEFLATE_BLOCK_FIXED = 1;
inline constexpr unsigned DEFLATE_BLOCK_DYNAMIC = 2;

/// A stored block: after byte alignment, LEN and its ones' complement NLEN,
/// 16 bits each, then LEN bytes.
inline constexpr unsigned DEFLATE_STORED_LEN_BITS = 16;
inline constexpr unsigned DEFLATE_MAX_STORED_LEN = 0xFFFF;

/// A dynamic block: HLIT (literal/length codes - 257), HDIST (distance codes
/// - 1) and HCLEN (code length codes - 4), then 3 bits per code length code
/// in DEFLATE_CODELEN_ORDER.
inline constexpr unsigned DEFLATE_HLIT_BITS = 5;
inline constexpr unsigned DEFLATE_HDIST_BITS = 5;
inline constexpr unsigned DEFLATE_HCLEN_BITS = 4;
inline constexpr unsigned DEFLATE_MIN_LITLEN_COUNT = 257;
inline constexpr unsigned DEFLATE_MIN_DIST_COUNT = 1;
inline constexpr unsigned DEFLATE_MIN_CODELEN_COUNT = 4;
inline constexpr unsigned DEFLATE_CODELEN_LEN_BITS = 3;

// ---- Matches -----------------------------------------------------------------

inline constexpr unsigned DEFLATE_MIN_MATCH = 3;
inline constexpr unsigned DEFLATE_MAX_MATCH = 258;
/// The window: a distance reaches at most this far back.
inline constexpr unsigned DEFLATE_WINDOW_SIZE = 32768;
inline constexpr unsigned DEFLATE_MAX_DIST = DEFLATE_WINDOW_SIZE;

// ---- Alphabets ---------------------------------------------------------------

inline constexpr unsigned DEFLATE_NUM_LITERALS = 256;
inline constexpr unsigned DEFLATE_END_OF_BLOCK = 256;
inline constexpr unsigned DEFLATE_FIRST_LENGTH_CODE = 257;
inline constexpr unsigned DEFLATE_NUM_LENGTH_CODES = 29;
/// Literal/length codes that occur in a stream (0..285), and the symbols a
/// code may define (0..287: 286 and 287 take part in the fixed code only).
inline constexpr unsigned DEFLATE_NUM_LITLEN_CODES =
    DEFLATE_FIRST_LENGTH_CODE + DEFLATE_NUM_LENGTH_CODES;
inline constexpr unsigned DEFLATE_NUM_LITLEN_SYMS = 288;
/// Distance codes that occur in a stream (0..29), and the symbols a code may
/// define (0..31; 30 and 31 occur only in Deflate64).
inline constexpr unsigned DEFLATE_NUM_DIST_CODES = 30;
inline constexpr unsigned DEFLATE_NUM_DIST_SYMS = 32;
inline constexpr unsigned DEFLATE_NUM_CODELEN_CODES = 19;

/// Longest code of the literal/length and distance codes, and of the code
/// length code (whose lengths are 3-bit fields).
inline constexpr unsigned DEFLATE_MAX_CODE_LEN = 15;
inline constexpr unsigned DEFLATE_MAX_CODELEN_CODE_LEN = 7;

/// Code length codes 16 to 18: repeat the previous length 3 to 6 times (2
/// extra bits), give 3 to 10 zeros (3 extra bits), give 11 to 138 zeros (7
/// extra bits).
inline constexpr unsigned DEFLATE_REP_3_6 = 16;
inline constexpr unsigned DEFLATE_REPZ_3_10 = 17;
inline constexpr unsigned DEFLATE_REPZ_11_138 = 18;
inline constexpr unsigned DEFLATE_REP_3_6_BASE = 3;
inline constexpr unsigned DEFLATE_REPZ_3_10_BASE = 3;
inline constexpr unsigned DEFLATE_REPZ_11_138_BASE = 11;
/// Extra bits of each code length code.
inline constexpr std::uint8_t DEFLATE_CODELEN_EXTRA[DEFLATE_NUM_CODELEN_CODES] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 7};
/// Order in which the code length code lengths are sent.
inline constexpr std::uint8_t DEFLATE_CODELEN_ORDER[DEFLATE_NUM_CODELEN_CODES] = {
    16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

/// Shortest match length and extra bits of each length code (257..285).
inline constexpr std::uint16_t DEFLATE_LENGTH_BASE[DEFLATE_NUM_LENGTH_CODES] = {
    3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
    31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
inline constexpr std::uint8_t DEFLATE_LENGTH_EXTRA[DEFLATE_NUM_LENGTH_CODES] = {
    0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
/// Shortest distance and extra bits of each distance code (0..29).
inline constexpr std::uint16_t DEFLATE_DIST_BASE[DEFLATE_NUM_DIST_CODES] = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
inline constexpr std::uint8_t DEFLATE_DIST_EXTRA[DEFLATE_NUM_DIST_CODES] = {
    0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// ---- The fixed code (block type 1) -------------------------------------------

/// Length of the fixed literal/length code of symbol 'sym' (0..287): 8 bits
/// for 0..143, 9 for 144..255, 7 for 256..279, 8 for 280..287.
constexpr unsigned deflate_fixed_litlen_len(unsigned sym) noexcept {
  return sym < 144 ? 8 : sym < 256 ? 9 : sym < 280 ? 7 : 8;
}
/// Every symbol of the fixed distance code has 5 bits.
inline constexpr unsigned DEFLATE_FIXED_DIST_LEN = 5;

// ---- Deflate64 ------------------------------------------------------------------

/// The window of Deflate64, and what it changes: length code 285 stands for
/// 3 plus 16 extra bits, and distance codes 30 and 31 reach back to 64 KiB.
inline constexpr unsigned DEFLATE64_WINDOW_SIZE = 65536;
inline constexpr std::uint16_t DEFLATE64_LENGTH_285_BASE = 3;
inline constexpr std::uint8_t DEFLATE64_LENGTH_285_EXTRA = 16;
inline constexpr std::uint16_t DEFLATE64_DIST_BASE_30_31[2] = {32769, 49153};
inline constexpr std::uint8_t DEFLATE64_DIST_EXTRA_30_31 = 14;
