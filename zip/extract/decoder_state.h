// zip/extract/decoder_state.h - the state the member decoders work in.
//
// One DECODER_STATE belongs to one extraction run and is reused member
// after member. It holds the work area (window of Explode, table space of
// Unshrink, buffer of stored copies), Inflate's output area and decoding
// tables, the input buffer with its cursor, the bit buffer, the member's
// sizes and flags, the output buffer of Unshrink, and two hooks through
// which the decoders reach the archive and the output file.
//
// Input. Before a decoder is called the owner sets 'inptr'/'incnt' to the
// member's bytes already held (incnt may be 0) and 'csize' to the member's
// compressed bytes not yet loaded. When 'incnt' runs out and 'csize' is
// above 0 the decoder calls 'refill'; once 'csize' is 0 the member's data
// has ended and every further byte request sees end of data.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zip/extract/decoder_constants.h"

struct DECODER_STATE;

/// Loads the member's next compressed bytes. Called only when
/// st.incnt == 0 and st.csize > 0. It must point st.inptr at the bytes
/// (normally st.inbuf, filled by one read of up to DECODER_INBUFSIZ bytes),
/// set st.incnt to the number that belong to the member (at most st.csize)
/// and subtract that number from st.csize; it returns st.incnt, or 0 when
/// no byte can be had (the archive ended), leaving st.incnt at 0. A failed
/// read is the owner's business (the extractor ends the process).
using DECODER_REFILL = int (*)(void* ctx, DECODER_STATE& st) noexcept;

/// Takes 'n' decoded bytes at 'buf' (valid only during the call): the
/// extractor adds them to the member's CRC-32 and writes them out.
/// 'unshrink_flag' is true only when Unshrink calls. Returns 0, or a status
/// of 50 and above (50: cannot write), which the decoder returns at once.
using DECODER_FLUSH = int (*)(void* ctx, const unsigned char* buf, std::size_t n,
                              bool unshrink_flag) noexcept;

struct DECODER_STATE {
  /// The work area. Explode uses it as a circular window.
  unsigned char slide[DECODER_WSIZE];
  /// The input buffer the refill hook reads into.
  unsigned char inbuf[DECODER_INBUFSIZ + DECODER_INBUF_SPARE];
  /// Unshrink's output buffer.
  unsigned char outbuf[DECODER_OUTBUFSIZ + 1];

  /// Next input byte and the number of member bytes left there.
  const unsigned char* inptr = nullptr;
  int incnt = 0;
  /// Member bytes not yet loaded into the input buffer.
  std::int64_t csize = 0;

  /// Bit buffer: the low 'bitcnt' bits are valid, least significant first.
  /// 'bitcnt' goes negative when a stream ends a few bits short of its last
  /// code. Reset by every decoder at its start.
  std::uint64_t bitbuf = 0;
  int bitcnt = 0;

  /// The member being decoded: general-purpose flags, compressed and
  /// uncompressed sizes (Explode reads all three).
  unsigned gp_flags = 0;
  std::int64_t member_csize = 0;
  std::int64_t member_ucsize = 0;
  /// Set by Explode when it returns DECODE_SIZE_MISMATCH: the compressed
  /// bytes it actually used.
  std::int64_t used_csize = 0;

  /// Inflate's output area (history, window, spare bytes) and the decoding
  /// tables of the block being decoded.
  unsigned char inflate_out[INFLATE_HISTORY + DECODER_WSIZE + INFLATE_OUT_SPARE];
  std::uint32_t inflate_litlen[INFLATE_LITLEN_ENTRIES];
  std::uint32_t inflate_dist[INFLATE_DIST_ENTRIES];
  std::uint32_t inflate_codelen[INFLATE_CODELEN_ENTRIES];

  /// Fixed-code tables of Inflate, built on first use and kept until
  /// inflate_free: index 0 for Deflate, 1 for Deflate64.
  std::uint32_t fixed_litlen[2][INFLATE_FIXED_LITLEN_ENTRIES];
  std::uint32_t fixed_dist[2][INFLATE_FIXED_DIST_ENTRIES];
  bool fixed_ready[2] = {false, false};

  /// Hooks supplied by the owner, and the pointer passed back to them.
  DECODER_REFILL refill = nullptr;
  DECODER_FLUSH flush = nullptr;
  void* hook_ctx = nullptr;

  /// Used only by the memory input of decoder_set_memory_input.
  const unsigned char* mem_next = nullptr;
  const unsigned char* mem_end = nullptr;
  std::size_t mem_chunk = 0;
};

/// Makes 'len' bytes at 'data' the compressed data of the next member, read
/// in pieces of 'chunk' bytes (0: all at once) straight from the caller's
/// memory, which must outlive the decoder call. Sets inptr, incnt, csize,
/// member_csize and the refill hook; 'flush', 'gp_flags' and
/// 'member_ucsize' are left to the caller. Tests, fuzz targets and
/// benchmarks decode from memory through it; the extractor has its own
/// refill hook over the archive.
void decoder_set_memory_input(DECODER_STATE& st, const unsigned char* data, std::size_t len,
                              std::size_t chunk = 0) noexcept;
