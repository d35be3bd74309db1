// zip/extract/bit_input.h - the bit reader of Inflate and Explode.
//
// A working copy of the input cursor and bit buffer of a DECODER_STATE,
// kept in a local object so that the hot loops hold it in registers (the
// window writes could otherwise alias the state's fields; a hot loop
// works on its own copy of the object for the same reason). load()
// copies the state in, store() back before returning or calling the
// owner's hooks.
//
// Bits are taken low first; bytes are added above the bits held. At end
// of data a request is served with the bits held, the missing high bits
// reading as zero, and the count may go negative; a later request that
// finds the count negative is the data error "input exhausted".
#pragma once

#include <cstdint>

#include "lib/byte_order.h"
#include "zip/extract/decoder_state.h"

class BIT_INPUT {
 public:
  explicit BIT_INPUT(DECODER_STATE& st) noexcept : st_(&st) {}

  void load() noexcept {
    in_ = st_->inptr;
    left_ = st_->incnt;
    bb_ = st_->bitbuf;
    bk_ = st_->bitcnt;
  }
  void store() noexcept {
    st_->inptr = in_;
    st_->incnt = left_;
    st_->bitbuf = bb_;
    st_->bitcnt = bk_;
  }
  void reset_bits() noexcept {
    bb_ = 0;
    bk_ = 0;
  }

  /// Makes at least 'n' (at most 56) bits available. Returns false when
  /// the count is already negative (input exhausted).
  bool need(int n) noexcept {
    while (bk_ < n) {
      if (bk_ < 0) return false;
      if (left_ == 0 && !reload()) return true;
      bb_ |= static_cast<std::uint64_t>(*in_++) << bk_;
      bk_ += 8;
      --left_;
    }
    return true;
  }

  /// The end of the bytes at hand, and handing the reader's state over to
  /// a loop that keeps its own copy: set_raw takes back the cursor (at or
  /// after the current one, within the bytes at hand), the buffer and its
  /// count, whose bits above the count must be zero.
  const unsigned char* end() const noexcept { return in_ + left_; }
  void set_raw(const unsigned char* p, std::uint64_t bb, int bk) noexcept {
    left_ -= static_cast<int>(p - in_);
    in_ = p;
    bb_ = bb;
    bk_ = bk;
  }

  std::uint64_t bits() const noexcept { return bb_; }
  unsigned peek(int n) const noexcept {
    return static_cast<unsigned>(bb_ & ((std::uint64_t{1} << n) - 1));
  }
  void dump(int n) noexcept {
    bb_ >>= n;
    bk_ -= n;
  }
  int count() const noexcept { return bk_; }
  int bytes_left() const noexcept { return left_; }
  const unsigned char* cursor() const noexcept { return in_; }
  void skip_bytes(int n) noexcept {
    in_ += n;
    left_ -= n;
  }

  /// Gets more input bytes into the cursor: false at end of data.
  bool reload() noexcept {
    if (left_ > 0) return true;
    if (st_->csize <= 0 || st_->refill == nullptr) return false;
    store();
    st_->incnt = 0;
    const int got = st_->refill(st_->hook_ctx, *st_);
    in_ = st_->inptr;
    left_ = got > 0 ? st_->incnt : 0;
    return left_ > 0;
  }

 private:
  DECODER_STATE* st_;
  const unsigned char* in_ = nullptr;
  int left_ = 0;
  std::uint64_t bb_ = 0;
  int bk_ = 0;
};
