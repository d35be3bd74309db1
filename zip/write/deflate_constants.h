// zip/write/deflate_constants.h - format numbers of the Deflate compressor.
//
// Limits of the raw Deflate format (RFC 1951), the code counts and extra-bit
// tables of its three code trees, the length and distance bases, and the
// values the compressor reports back to the archive writer.
#pragma once

#include <cstdint>

// ---- window and matches ----
inline constexpr unsigned DEFLATE_WSIZE = 32768;  // Deflate window
inline constexpr unsigned DEFLATE_WMASK = DEFLATE_WSIZE - 1;
inline constexpr unsigned DEFLATE_WINDOW_SIZE = 2 * DEFLATE_WSIZE;  // our buffer
inline constexpr unsigned DEFLATE_MIN_MATCH = 3;
inline constexpr unsigned DEFLATE_MAX_MATCH = 258;
inline constexpr unsigned DEFLATE_MIN_LOOKAHEAD = DEFLATE_MAX_MATCH + DEFLATE_MIN_MATCH + 1;  // 262
inline constexpr unsigned DEFLATE_MAX_DIST = DEFLATE_WSIZE - DEFLATE_MIN_LOOKAHEAD;  // 32506
inline constexpr unsigned DEFLATE_TOO_FAR = 4096;  // farthest 3-byte match
inline constexpr unsigned DEFLATE_HASH_BITS = 15;
inline constexpr unsigned DEFLATE_HASH_SIZE = 1u << DEFLATE_HASH_BITS;
inline constexpr unsigned DEFLATE_HASH_MASK = DEFLATE_HASH_SIZE - 1;
inline constexpr unsigned DEFLATE_H_SHIFT = 5;
inline constexpr unsigned DEFLATE_NIL = 0;  // end of a hash chain

// ---- symbol buffers ----
inline constexpr unsigned DEFLATE_LIT_BUFSIZE = 0x8000;   // symbols per block
inline constexpr unsigned DEFLATE_DIST_BUFSIZE = 0x8000;  // distances per block

// ---- code trees ----
inline constexpr int DEFLATE_MAX_BITS = 15;    // longest literal/distance code
inline constexpr int DEFLATE_MAX_BL_BITS = 7;  // longest bit-length code
inline constexpr int DEFLATE_LENGTH_CODES = 29;
inline constexpr int DEFLATE_LITERALS = 256;
inline constexpr int DEFLATE_END_BLOCK = 256;
inline constexpr int DEFLATE_L_CODES = DEFLATE_LITERALS + 1 + DEFLATE_LENGTH_CODES;  // 286
inline constexpr int DEFLATE_FIXED_L_CODES = DEFLATE_L_CODES + 2;  // 288, fixed code only
inline constexpr int DEFLATE_D_CODES = 30;
inline constexpr int DEFLATE_BL_CODES = 19;
inline constexpr int DEFLATE_HEAP_SIZE = 2 * DEFLATE_L_CODES + 1;  // 573
inline constexpr int DEFLATE_REP_3_6 = 16;      // repeat previous length 3-6 times
inline constexpr int DEFLATE_REPZ_3_10 = 17;    // repeat zero 3-10 times
inline constexpr int DEFLATE_REPZ_11_138 = 18;  // repeat zero 11-138 times

// Block types (the 2-bit BTYPE field).
inline constexpr unsigned DEFLATE_STORED_BLOCK = 0;
inline constexpr unsigned DEFLATE_STATIC_TREES = 1;
inline constexpr unsigned DEFLATE_DYN_TREES = 2;

/// Extra bits of each length code (257..285).
inline constexpr std::uint8_t DEFLATE_EXTRA_LBITS[DEFLATE_LENGTH_CODES] = {
    0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
/// Extra bits of each distance code.
inline constexpr std::uint8_t DEFLATE_EXTRA_DBITS[DEFLATE_D_CODES] = {
    0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
/// Extra bits of each bit-length code (16, 17 and 18 carry some).
inline constexpr std::uint8_t DEFLATE_EXTRA_BLBITS[DEFLATE_BL_CODES] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 7};
/// Order in which the bit-length code lengths are sent.
inline constexpr std::uint8_t DEFLATE_BL_ORDER[DEFLATE_BL_CODES] = {
    16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
/// First match length of each length code, minus 3.
inline constexpr std::uint8_t DEFLATE_BASE_LENGTH[DEFLATE_LENGTH_CODES] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,   10,  12,  14,  16,  20, 24,
    28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 255};
/// First distance of each distance code, minus 1.
inline constexpr std::uint16_t DEFLATE_BASE_DIST[DEFLATE_D_CODES] = {
    0,   1,   2,   3,   4,   6,    8,    12,   16,   24,   32,   48,   64,    96,    128,
    192, 256, 384, 512, 768, 1024, 1536, 2048, 3072, 4096, 6144, 8192, 12288, 16384, 24576};

// ---- what the compressor reports to the writer ----
inline constexpr std::uint16_t DEFLATE_METHOD_STORED = 0;
inline constexpr std::uint16_t DEFLATE_METHOD_DEFLATED = 8;
inline constexpr std::uint16_t DEFLATE_TYPE_UNKNOWN = 0xFFFF;  // not yet decided
inline constexpr std::uint16_t DEFLATE_TYPE_BINARY = 0;
inline constexpr std::uint16_t DEFLATE_TYPE_TEXT = 1;
inline constexpr std::uint16_t DEFLATE_FLAG_MAXIMUM = 0x0002;  // levels 8 and 9
inline constexpr std::uint16_t DEFLATE_FLAG_FAST = 0x0004;     // levels 1 and 2
inline constexpr unsigned DEFLATE_OUTBUF_SIZE = 1024;          // the writer's output buffer

/// The writer's error code for the compressor's internal errors
/// ("bad pack level", "block vanished").
inline constexpr int DEFLATE_ERR_LOGIC = 5;
