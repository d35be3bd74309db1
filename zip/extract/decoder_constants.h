// zip/extract/decoder_constants.h - sizes, status codes and table numbers
// of the member decoders (Inflate, Deflate64, Implode, Shrink). The numbers
// of the Deflate format itself are in zip/deflate_format.h, the flag bits
// of a member in zip/zip_format.h.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- Buffer sizes -----------------------------------------------------------

/// The work area: the circular window of Explode, the code
/// table space of Unshrink, the buffer of stored copies.
inline constexpr std::size_t DECODER_WSIZE = 65536;
/// One read of the archive fills at most this many bytes of input.
inline constexpr std::size_t DECODER_INBUFSIZ = 8192;
/// Spare bytes allocated after the input buffer.
inline constexpr std::size_t DECODER_INBUF_SPARE = 4;
/// The output buffer of Unshrink.
inline constexpr std::size_t DECODER_OUTBUFSIZ = 65536;

// ---- Decoder status codes ---------------------------------------------------

/// Success.
inline constexpr int DECODE_OK = 0;
/// Invalid compressed data: bad stored length, invalid or incomplete code
/// set, undefined code, input exhausted (Inflate, Explode).
inline constexpr int DECODE_BAD_DATA = 1;
/// Invalid data: block type 3, over-subscribed code lengths, a Shrink code
/// size above 13, stack or code-table overflow in Unshrink.
inline constexpr int DECODE_INVALID = 2;
/// Out of memory while building decoding tables (Explode; Inflate's tables
/// have their room in the decoder state).
inline constexpr int DECODE_NO_MEMORY = 3;
/// An Implode tree description does not match the tree's size.
inline constexpr int DECODE_BAD_TREE = 4;
/// Explode did not use up the member's compressed size exactly; the bytes
/// it did use are in DECODER_STATE::used_csize.
inline constexpr int DECODE_SIZE_MISMATCH = 5;
/// Out of memory for Unshrink's text-conversion buffer (never asked for).
inline constexpr int DECODE_NO_TEXT_MEMORY = 6;
/// The output cannot be written (the usual status from a flush hook).
/// Every status of 50 and above comes from the flush hook unchanged.
inline constexpr int DECODE_WRITE_FAILED = 50;

// ---- huft_build results -----------------------------------------------------

inline constexpr int HUFT_COMPLETE = 0;
inline constexpr int HUFT_INCOMPLETE = 1;
inline constexpr int HUFT_OVERSUBSCRIBED = 2;
inline constexpr int HUFT_NO_MEMORY = 3;

/// Longest code length huft_build accepts (Implode codes reach 16 bits).
inline constexpr unsigned HUFT_MAX_BITS = 16;
/// Most codes in one table (the Deflate literal/length alphabet).
inline constexpr unsigned HUFT_MAX_CODES = 288;

// ---- Decoding-table operations ----------------------------------------------

/// 0..30: a length or distance base with that many extra bits.
inline constexpr unsigned HUFT_OP_MAX_EXTRA = 30;
/// End of block.
inline constexpr unsigned HUFT_OP_END = 31;
/// A literal byte.
inline constexpr unsigned HUFT_OP_LITERAL = 32;
/// Above 32: a sub-table indexed by (op - 32) further bits.
inline constexpr unsigned HUFT_OP_SUBTABLE = 32;
/// A code the format does not define.
inline constexpr unsigned HUFT_OP_INVALID = 99;

// ---- Inflate lookup bits and table sizes --------------------------------------

/// Lookup bits of the two-level tables whose bit requests fix what a
/// stream that ends inside its last code may do: dynamic blocks, fixed
/// blocks, and the code length code (see inflate.cpp).
inline constexpr int INFLATE_LBITS_DYNAMIC = 9;
inline constexpr int INFLATE_DBITS_DYNAMIC = 6;
inline constexpr int INFLATE_LBITS_FIXED = 7;
inline constexpr int INFLATE_DBITS_FIXED = 5;
inline constexpr int INFLATE_CODELEN_BITS = 7;

/// First-level bits of the tables Inflate actually decodes with: wider
/// than the ones above, so that nearly every code takes one lookup.
inline constexpr unsigned INFLATE_LITLEN_ROOT = 11;
inline constexpr unsigned INFLATE_DIST_ROOT = 8;
/// Members of fewer bytes (when their size is known) decode with single
/// literals per table entry: below about this size building the entries
/// of literal pairs costs more than they save (a speed trade-off only).
inline constexpr std::int64_t INFLATE_PAIRS_FROM = 65536;
/// Entries of those tables: the first level (always of exactly those
/// bits, so that the fast loop masks with constants), plus at most one
/// sub-table of 2^(15 - root) entries per symbol (each sub-table holds a
/// code of its full width). The fixed code needs no sub-table.
inline constexpr std::size_t INFLATE_LITLEN_ENTRIES =
    (std::size_t{1} << INFLATE_LITLEN_ROOT) + 288 * (std::size_t{1} << (15 - INFLATE_LITLEN_ROOT));
inline constexpr std::size_t INFLATE_DIST_ENTRIES =
    (std::size_t{1} << INFLATE_DIST_ROOT) + 32 * (std::size_t{1} << (15 - INFLATE_DIST_ROOT));
inline constexpr std::size_t INFLATE_CODELEN_ENTRIES = std::size_t{1} << INFLATE_CODELEN_BITS;
inline constexpr std::size_t INFLATE_FIXED_LITLEN_ENTRIES = std::size_t{1} << INFLATE_LITLEN_ROOT;
inline constexpr std::size_t INFLATE_FIXED_DIST_ENTRIES = std::size_t{1} << INFLATE_DIST_ROOT;

/// Inflate's output area: a history of this many bytes (the Deflate64
/// window), the 65536-byte window being filled, and spare bytes after it
/// that the word-wise copies may write past the window end.
inline constexpr std::size_t INFLATE_HISTORY = 65536;
inline constexpr std::size_t INFLATE_OUT_SPARE = 64;

// ---- Implode and Shrink numbers ---------------------------------------------

/// Above this many compressed bytes the distance tree uses 8 lookup bits.
inline constexpr long long IMPLODE_BIG_MEMBER = 200000;

inline constexpr int SHRINK_INIT_BITS = 9;
inline constexpr int SHRINK_MAX_BITS = 13;
inline constexpr unsigned SHRINK_HSIZE = 8192;
inline constexpr unsigned SHRINK_CONTROL = 256;
inline constexpr unsigned SHRINK_FIRST_FREE = 257;
