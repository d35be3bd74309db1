// zip/write/encoder_constants.h - the compressor's own sizes and limits.
//
// Choices of this compressor, not of the Deflate format (whose numbers are
// in zip/deflate_format.h). The window buffer holds two Deflate windows and
// slides down by one when the current position nears its end. The
// compressor keeps ENCODER_MIN_LOOKAHEAD bytes of input ahead of the current
// position while input remains, and uses no distance above ENCODER_MAX_DIST
// (the window minus that lookahead), so that every position a match may
// still start from is in the buffer after a slide.
#pragma once

#include "zip/deflate_format.h"

// ---- Window and matches ---------------------------------------------------------

/// The window half the buffer slides by, and the mask of positions in it.
inline constexpr unsigned ENCODER_WSIZE = DEFLATE_WINDOW_SIZE;
inline constexpr unsigned ENCODER_WMASK = ENCODER_WSIZE - 1;
/// The window buffer: two halves.
inline constexpr unsigned ENCODER_WINDOW_SIZE = 2 * ENCODER_WSIZE;
/// Bytes after the window buffer that the match comparison may read past
/// the end of the input; always zero, never part of a match that is used.
inline constexpr unsigned ENCODER_WINDOW_SLACK = 512;
inline constexpr unsigned ENCODER_MIN_LOOKAHEAD = DEFLATE_MAX_MATCH + DEFLATE_MIN_MATCH + 1;  // 262
inline constexpr unsigned ENCODER_MAX_DIST = ENCODER_WSIZE - ENCODER_MIN_LOOKAHEAD;  // 32506
/// The farthest distance at which a match of exactly 3 bytes is used.
inline constexpr unsigned ENCODER_TOO_FAR = 4096;

// ---- Hash chains ------------------------------------------------------------------

/// The three-byte hash of the chains that decide the matches.
inline constexpr unsigned ENCODER_HASH_BITS = 15;
inline constexpr unsigned ENCODER_HASH_SIZE = 1u << ENCODER_HASH_BITS;
inline constexpr unsigned ENCODER_HASH_MASK = ENCODER_HASH_SIZE - 1;
inline constexpr unsigned ENCODER_HASH_SHIFT = 5;
/// End of a hash chain (position 0 therefore never starts a match).
inline constexpr unsigned ENCODER_NIL = 0;
/// Size of the head tables of the keyed chains that speed the search up
/// (a speed trade-off only: collisions are skipped by comparing the bytes).
inline constexpr unsigned ENCODER_KEY_HASH_BITS = 15;
inline constexpr unsigned ENCODER_KEY_HASH_SIZE = 1u << ENCODER_KEY_HASH_BITS;
/// Key lengths of the keyed chains, shortest first. Each serves from a
/// match one byte shorter than its key on, until a match one byte shorter
/// than the next one's key is in hand; the last one up to the longest match.
inline constexpr unsigned ENCODER_KEYS[] = {4, 5, 6, 8, 10, 16};
inline constexpr unsigned ENCODER_KEY_CHAINS = sizeof ENCODER_KEYS / sizeof ENCODER_KEYS[0];
/// Candidates a search still takes from the three-byte chain once a match
/// of 3 is in hand, before it moves to the keyed chains (a speed trade-off
/// only: both walks find the same match).
inline constexpr unsigned ENCODER_PLAIN_STEPS = 4;
/// Positions a search may bring the keyed chains up to date for each
/// candidate it has taken from the three-byte chain (a speed trade-off
/// only).
inline constexpr unsigned ENCODER_LINKS_PER_STEP = 64;
/// A block in which at least one search in this many walked the keyed
/// chains has the next block keep them as positions are inserted, instead
/// of when a search needs them (a speed trade-off only).
inline constexpr unsigned ENCODER_EAGER_SHARE = 16;

// ---- Blocks -------------------------------------------------------------------------

/// Symbols and distances one block holds at most.
inline constexpr unsigned ENCODER_LIT_BUFSIZE = 0x8000;
inline constexpr unsigned ENCODER_DIST_BUFSIZE = 0x8000;
/// Nodes of the heap the code trees are built in.
inline constexpr int ENCODER_HEAP_SIZE = 2 * static_cast<int>(DEFLATE_NUM_LITLEN_CODES) + 1;  // 573
