// zip/extract/decoder_test_util.h - shared pieces of the decoder tests: a
// run of one decoder over a memory buffer that ends exactly at the data,
// with every flush recorded, and a low-bit-first bit writer for building
// streams by hand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zip/extract/decoder_state.h"
#include "zip/extract/explode.h"
#include "zip/extract/inflate.h"
#include "zip/extract/unshrink.h"

namespace kavri_test {

using Bytes = std::vector<unsigned char>;

inline Bytes to_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

enum class CODEC { INFLATE, INFLATE64, EXPLODE, UNSHRINK };

struct Outcome {
  int status = -1;
  Bytes out;
  std::vector<std::size_t> flushes;  // size of every flush, in order
  bool unshrink_flag_seen = false;
  std::int64_t used_csize = 0;
};

struct Sink {
  Outcome* o;
  int fail_at;  // flush number (from 0) that reports a write error, or -1
};

inline int record_flush(void* ctx, const unsigned char* buf, std::size_t n,
                        bool unshrink_flag) noexcept {
  Sink* s = static_cast<Sink*>(ctx);
  if (static_cast<int>(s->o->flushes.size()) == s->fail_at) {
    s->o->flushes.push_back(n);
    return DECODE_WRITE_FAILED;
  }
  s->o->flushes.push_back(n);
  s->o->out.insert(s->o->out.end(), buf, buf + n);
  s->o->unshrink_flag_seen |= unshrink_flag;
  return 0;
}

struct Options {
  std::size_t chunk = 0;    // input piece size (0: all at once)
  unsigned gp_flags = 0;    // for explode
  std::int64_t ucsize = 0;  // for explode
  int fail_at = -1;         // flush that fails
};

/// Runs 'codec' over a private heap copy of 'data' of exactly its size, so
/// that a read past the end is caught by the address sanitizer. 'st' may be
/// reused across runs (its fixed-code tables then stay cached).
inline Outcome decode(DECODER_STATE& st, CODEC codec, const Bytes& data, const Options& opt = {}) {
  std::unique_ptr<unsigned char[]> copy(new unsigned char[data.size() + (data.empty() ? 1 : 0)]);
  for (std::size_t i = 0; i < data.size(); ++i) copy[i] = data[i];
  Outcome o;
  Sink sink{&o, opt.fail_at};
  decoder_set_memory_input(st, data.empty() ? nullptr : copy.get(), data.size(), opt.chunk);
  st.flush = record_flush;
  st.hook_ctx = &sink;
  st.gp_flags = opt.gp_flags;
  st.member_ucsize = opt.ucsize;
  switch (codec) {
    case CODEC::INFLATE:
      o.status = inflate_kavri(st, false);
      break;
    case CODEC::INFLATE64:
      o.status = inflate_kavri(st, true);
      break;
    case CODEC::EXPLODE:
      o.status = explode(st);
      break;
    case CODEC::UNSHRINK:
      o.status = unshrink(st);
      break;
  }
  o.used_csize = st.used_csize;
  return o;
}

/// A fresh decoder state on the heap (it is large), released with its
/// cached tables.
struct StateDeleter {
  void operator()(DECODER_STATE* p) const noexcept {
    inflate_free(*p);
    delete p;
  }
};
using StatePtr = std::unique_ptr<DECODER_STATE, StateDeleter>;
inline StatePtr new_state() { return StatePtr(new DECODER_STATE()); }

/// Packs bits low first, as Deflate, Implode and Shrink read them.
class BitWriter {
 public:
  /// Appends the low 'n' bits of 'v', least significant first.
  void put(std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) bit((v >> i) & 1);
  }
  /// Appends a Huffman code of 'len' bits, most significant bit first.
  void put_code(std::uint32_t code, int len) {
    for (int i = len - 1; i >= 0; --i) bit((code >> i) & 1);
  }
  /// Pads to a byte boundary with zero bits.
  void align() {
    while (nbits_ != 0) bit(0);
  }
  void put_byte(unsigned char c) {
    align();
    out_.push_back(c);
  }
  Bytes bytes() {
    align();
    return out_;
  }

 private:
  void bit(unsigned b) {
    if (nbits_ == 0) out_.push_back(0);
    out_.back() = static_cast<unsigned char>(out_.back() | (b << nbits_));
    nbits_ = (nbits_ + 1) & 7;
  }
  Bytes out_;
  int nbits_ = 0;
};

/// Canonical codes for 'lengths' (0 = unused), as Deflate defines them.
inline std::vector<std::uint32_t> canonical_codes(const std::vector<unsigned>& lengths) {
  unsigned max_len = 0;
  for (unsigned l : lengths) max_len = l > max_len ? l : max_len;
  std::vector<unsigned> count(max_len + 2, 0);
  for (unsigned l : lengths)
    if (l) ++count[l];
  std::vector<std::uint32_t> next(max_len + 2, 0);
  std::uint32_t code = 0;
  for (unsigned bits = 1; bits <= max_len; ++bits) {
    code = (code + count[bits - 1]) << 1;
    next[bits] = code;
  }
  std::vector<std::uint32_t> codes(lengths.size(), 0);
  for (std::size_t i = 0; i < lengths.size(); ++i)
    if (lengths[i]) codes[i] = next[lengths[i]]++;
  return codes;
}

}  // namespace kavri_test
