// bench/codec_adapter.h - the benchmarks' one point of contact with the
// compressor's and decompressor's internals.
//
// The Deflate compressor and the Inflate decoder are driven here through
// their per-entry entry points, with plain callbacks on the caller's side,
// so that the benchmark programs depend on nothing else of zip/ and a
// change of those internals touches only deflate_adapter.cpp and
// inflate_adapter.cpp (two files, since the two sides' constant headers
// cannot be included together).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

/// Reads up to 'size' bytes into 'buf'; returns the count, 0 at the end of
/// the input, or -1 on a read error.
using codec_read_fn = long (*)(void* ctx, unsigned char* buf, std::size_t size);

/// Takes 'len' bytes at 'buf' (valid only during the call); returns 0, or
/// nonzero when they could not be taken.
using codec_write_fn = int (*)(void* ctx, const unsigned char* buf, std::size_t len);

/// Compresses everything 'read' gives (called with 'read_ctx') into one raw
/// Deflate stream at 'level' (1 to 9), handing the stream in pieces to
/// 'write' (called with 'write_ctx'). The bytes are
/// those the archive writer makes for the same input, except that a whole
/// input that does not shrink still becomes a Deflate stream. Returns the
/// compressed length, or -1 when the compressor failed, the input could not
/// be read or 'write' refused bytes (later bytes are then dropped).
std::int64_t codec_deflate_stream(int level, codec_read_fn read, void* read_ctx,
                                  codec_write_fn write, void* write_ctx) noexcept;

/// codec_deflate_stream over 'len' bytes at 'data', appending the stream
/// to '*out'. Returns 0, or -1 when the compressor failed.
int codec_deflate_memory(const unsigned char* data, std::size_t len, int level,
                         std::vector<unsigned char>* out) noexcept;

/// Decodes the raw Deflate stream of 'len' bytes at 'data', read in pieces
/// of 'piece' bytes (0: all at once; the archive extractor reads 8192),
/// handing the output to 'write' in window-sized pieces. Returns 0, or the
/// decoder's nonzero status (a refused write gives one of 50 and above).
/// Not for concurrent use: the decoder's work area is kept between calls.
int codec_inflate_memory(const unsigned char* data, std::size_t len, std::size_t piece,
                         codec_write_fn write, void* ctx) noexcept;

/// Input pieces the archive extractor reads the compressed data in.
std::size_t codec_extractor_piece() noexcept;
