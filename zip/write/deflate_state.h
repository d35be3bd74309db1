// zip/write/deflate_state.h - the compressor's per-thread state.
//
// Internal to the compressor (deflate_match.cpp, deflate_trees.cpp,
// deflate_memory.cpp). The match finder and the block coder work as a
// pair on one record: the block coder reads the window and the block's
// start position, the match finder asks the block coder to tally symbols
// and end blocks. The record is reset for each entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "zip/write/deflate.h"
#include "zip/write/encoder_constants.h"

/// One node of a tree: the frequency, then the bit-reversed code and its
/// length; 'dad' links a node to its parent while the tree is built.
struct CT_DATA {
  std::uint16_t freq;
  std::uint16_t code;
  std::uint16_t dad;
  std::uint16_t len;
};

/// Describes one tree: the dynamic codes, the fixed counterpart (none for
/// the bit-length tree), its extra-bit table and its shape.
struct TREE_DESC {
  CT_DATA* dyn_tree;
  const CT_DATA* static_tree;
  const std::uint8_t* extra_bits;
  int extra_base;  // first code with extra bits
  int elems;       // number of codes
  int max_length;  // longest code allowed
  int max_code;    // largest code with non-zero frequency (set by build_tree)
};

/// The compressor's state: the settings that stay between entries, and the
/// match finder, block coder and bit output of the entry being compressed.
/// A thread that compresses beside another has its own record (see
/// DEFLATE_THREAD_STATE).
struct DEFLATE_STATE {
  // ---- configuration (kept between entries) ----
  deflate_read_fn read_buf = nullptr;
  bool whole_entry_store = true;
  const char* error_text = "";

  // ---- match finder ----
  alignas(64) std::uint8_t window[ENCODER_WINDOW_SIZE + ENCODER_WINDOW_SLACK];
  std::uint16_t head[ENCODER_HASH_SIZE];
  std::uint16_t prev[ENCODER_WSIZE];
  unsigned ins_h;
  unsigned strstart;
  unsigned lookahead;
  long block_start;  // negative once the block's start slid out
  unsigned match_start;
  unsigned prev_length;
  bool eofile;
  int level;
  unsigned good_match;
  unsigned max_lazy_match;
  unsigned nice_match;
  unsigned max_chain_length;

  // Search accelerator; it changes no output. Chains of the positions
  // whose first KEY bytes share a hash (for each KEY of ENCODER_KEYS), and
  // each position's ordinal in its three-byte hash chain, so that a
  // search can skip the candidates that cannot be longer than a match of 3
  // or more in hand while keeping the chain-length limit of the three-byte
  // chain exactly. None of them is kept up to date as positions are
  // inserted: a search that walks a keyed chain first links the positions
  // from where that chain stopped up to `strstart`, leaving out those that
  // are already too far back to be candidates. On input with short chains
  // (incompressible or already compressed data) the plain walk ends the
  // searches and the keyed chains are seldom filled at all.
  struct LAZY_KEY_CHAIN {
    std::uint16_t head[ENCODER_KEY_HASH_SIZE];
    std::uint16_t prev[ENCODER_WSIZE];
    unsigned next;  // the first position not linked yet
  };
  LAZY_KEY_CHAIN keys[ENCODER_KEY_CHAINS];  // in the order of ENCODER_KEYS
  // 16 bits suffice: ordinals are compared only between positions less
  // than 32768 apart, all numbered since the last gap, so their difference
  // never wraps.
  std::uint16_t chain_count[ENCODER_HASH_SIZE];  // positions numbered per hash value
  std::uint16_t chain_ord[ENCODER_WSIZE];        // ordinal of each position
  unsigned ord_next;                             // the first position not numbered yet
  // Whether the keyed chains and the ordinals are brought up to date as
  // positions are inserted (on input where most searches walk them), and
  // how many searches of the current block walked them.
  bool eager_keys;
  unsigned keyed_walks;

  // ---- block coder: symbols of the current block ----
  std::uint8_t l_buf[ENCODER_LIT_BUFSIZE];
  std::uint16_t d_buf[ENCODER_DIST_BUFSIZE];
  std::uint8_t flag_buf[ENCODER_LIT_BUFSIZE / 8];
  unsigned last_lit;    // symbols stored
  unsigned last_dist;   // distances stored
  unsigned last_flags;  // complete flag bytes stored
  unsigned flags;       // flag bits of the last incomplete group
  unsigned flag_bit;    // bit of the next symbol in 'flags'

  // ---- block coder: trees ----
  CT_DATA dyn_ltree[ENCODER_HEAP_SIZE];
  CT_DATA dyn_dtree[2 * DEFLATE_NUM_DIST_CODES + 1];
  CT_DATA bl_tree[2 * DEFLATE_NUM_CODELEN_CODES + 1];
  TREE_DESC l_desc;
  TREE_DESC d_desc;
  TREE_DESC bl_desc;
  int bl_count[DEFLATE_MAX_CODE_LEN + 1];
  int heap[ENCODER_HEAP_SIZE];
  int heap_len;
  int heap_max;
  std::uint8_t depth[ENCODER_HEAP_SIZE];
  std::int64_t opt_len;     // block length in bits with dynamic codes
  std::int64_t static_len;  // block length in bits with the fixed codes

  // ---- block coder: the entry ----
  // Bytes and leftover bits emitted so far for the entry (both 0: nothing
  // yet) are bytes_out + out_offset and bi_valid, see deflate_emitted_bits.
  std::uint64_t bytes_out;  // bytes handed to the sink
  std::uint16_t* file_type;
  std::uint16_t* file_method;

  // ---- bit output ----
  std::uint64_t bi_buf;  // pending bits, least significant first
  unsigned bi_valid;     // bits in use in bi_buf
  char* file_outbuf;
  unsigned outbuf_size;
  unsigned out_offset;  // bytes waiting in file_outbuf
  deflate_flush_fn flush_outbuf_fn;
};

/// The record the calling thread works on: the process's own one (defined
/// in deflate_match.cpp), or the one a DEFLATE_THREAD_STATE installed.
/// Only a pointer is per thread, so threads that never compress (the
/// runtime's timer thread, with its small stack) carry nothing of it.
extern thread_local constinit DEFLATE_STATE* deflate_state_of_thread;

inline DEFLATE_STATE& deflate_state() noexcept { return *deflate_state_of_thread; }

/// Stores one symbol of the current block: a literal 'lc' when 'dist' is
/// 0, else a match of length lc + 3 at distance 'dist'. Returns true when
/// the block should end now.
bool ct_tally(unsigned dist, unsigned lc) noexcept;

/// Ends the current block: 'buf' points at its 'stored_len' input bytes in
/// the window, or is null once they have slid out. 'eof' marks the last
/// block of the entry. Returns false on the internal error "block vanished".
bool flush_block(const std::uint8_t* buf, std::uint64_t stored_len, bool eof) noexcept;

/// Hands the buffered output bytes to the sink.
void deflate_flush_output() noexcept;

/// The lazy coder of deflate_kavri (which is deflate_lazy<false>). With
/// PLAIN_SEARCH set every search walks the plain three-byte chains without
/// skipping the candidates that cannot win: the same matches, found more
/// slowly. Only tests run that form, to check the fast one against it.
template <bool PLAIN_SEARCH>
std::int64_t deflate_lazy() noexcept;
extern template std::int64_t deflate_lazy<true>() noexcept;

/// A compressor run over the current entry: deflate_kavri or a form of it.
using deflate_compress_fn = std::int64_t (*)() noexcept;

/// deflate_memory with 'compress' in place of deflate_kavri.
int deflate_memory_with(deflate_compress_fn compress, const unsigned char* data, std::size_t len,
                        int level, bool allow_whole_store, std::vector<unsigned char>* out,
                        DEFLATE_MEMORY_RESULT* result) noexcept;

/// Bits emitted so far for the entry (sent, buffered and pending).
std::uint64_t deflate_emitted_bits() noexcept;
