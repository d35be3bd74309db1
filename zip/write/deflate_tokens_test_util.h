// zip/write/deflate_tokens_test_util.h - test fixture: walks a raw Deflate
// stream and reports its blocks and symbols, so tests can check the
// compressor's choices (match lengths, distances, block sizes). It trusts
// its input (our own output); zlib remains the reference for validity.
#pragma once

#include <cstdint>
#include <vector>

namespace kavri_test {

// Decodes a raw Deflate stream into a list of blocks, each holding its literals and matches as
// tokens, without rebuilding the uncompressed data. parse drives one BitReader over the input; for
// a compressed block it builds two Huffman decoders from code lengths, which are fixed or read
// from the block header, and turns decoded symbols into tokens until end-of-block. The reader's
// position is shared by all decoders, so fields must be read in stream order.
struct Token {
  unsigned length;    // 0 for a literal
  unsigned distance;  // match distance, or the literal byte
};

// A stored block has no tokens, only stored_len; in a compressed block stored_len stays 0 and the
// end-of-block symbol is not recorded.
struct Block {
  unsigned type;  // 0 stored, 1 fixed, 2 dynamic
  std::vector<Token> tokens;
  std::size_t stored_len = 0;
};

class BitReader {
 public:
  BitReader(const std::vector<unsigned char>& in) : in_(in) {}
  unsigned bits(unsigned n) {
    unsigned v = 0;
    for (unsigned i = 0; i < n; ++i) v |= bit() << i;
    return v;
  }
  // Past the end this yields zeros and sets a sticky flag, so callers can read on and test
  // overrun() later.
  unsigned bit() {
    if (pos_ >= in_.size() * 8) {
      overrun_ = true;
      return 0;
    }
    const unsigned b = (in_[pos_ >> 3] >> (pos_ & 7)) & 1u;
    ++pos_;
    return b;
  }
  // Rounds up to a byte boundary: position 13 becomes 16, while 16 stays.
  void align() { pos_ = (pos_ + 7) & ~std::size_t{7}; }
  bool overrun() const { return overrun_; }
  std::size_t byte_pos() const { return pos_ >> 3; }
  void skip_bytes(std::size_t n) { pos_ += n * 8; }

 private:
  // Held by reference, so the input must outlive the reader.
  const std::vector<unsigned char>& in_;
  std::size_t pos_ = 0;
  bool overrun_ = false;
};

/// Canonical Huffman decoder from code lengths (bit by bit; slow but plain).
class Huffman {
 public:
  explicit Huffman(const std::vector<unsigned>& lengths) {
    count_.assign(16, 0);
    for (unsigned l : lengths) ++count_[l];
    // Length 0 means an unused symbol; counting those would shift every offset below.
    count_[0] = 0;
    std::vector<unsigned> offs(16, 0);
    // offs[l] is where symbols of length l start in symbols_. Lengths {2,1,3,3} give offsets 0, 1
    // and 2 for lengths 1 to 3, and symbols_ becomes 1, 0, 2, 3.
    for (int l = 1; l < 16; ++l) offs[l] = offs[l - 1] + count_[l - 1];
    symbols_.assign(lengths.size(), 0);
    for (unsigned s = 0; s < lengths.size(); ++s) {
      if (lengths[s] != 0) symbols_[offs[lengths[s]]++] = s;
    }
  }
  int decode(BitReader& br) const {
    int code = 0, first = 0, index = 0;
    for (int len = 1; len < 16; ++len) {
      code |= static_cast<int>(br.bit());
      const int count = static_cast<int>(count_[len]);
      // first is the lowest code of this length and index its place in symbols_. With lengths
      // {2,1,3,3}, bits 1, 0 miss at length 1, then give code 2, first 2, index 1: symbol 0.
      if (code - count < first) return static_cast<int>(symbols_[index + (code - first)]);
      index += count;
      first += count;
      first <<= 1;
      code <<= 1;
      if (br.overrun()) return -1;
    }
    return -1;
  }

 private:
  std::vector<unsigned> count_;
  std::vector<unsigned> symbols_;
};

/// Parses the whole stream; false on a malformed stream.
inline bool parse(const std::vector<unsigned char>& in, std::vector<Block>* blocks) {
  static const unsigned lbase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                     15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                     67, 83, 99, 115, 131, 163, 195, 227, 258};
  static const unsigned lext[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                    2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
  static const unsigned dbase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                     33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                     1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
  static const unsigned dext[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
  static const unsigned order[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                     11, 4,  12, 3, 13, 2, 14, 1, 15};
  BitReader br(in);
  for (;;) {
    const unsigned last = br.bit();
    Block b;
    b.type = br.bits(2);
    if (b.type == 0) {
      br.align();
      const unsigned len = br.bits(16);
      const unsigned nlen = br.bits(16);
      if ((len ^ 0xFFFF) != nlen) return false;
      b.stored_len = len;
      br.skip_bytes(len);
    } else if (b.type == 1 || b.type == 2) {
      std::vector<unsigned> ll(288), dl(30, 5);
      if (b.type == 1) {
        for (unsigned i = 0; i < 288; ++i) ll[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
      } else {
        const unsigned hlit = br.bits(5) + 257, hdist = br.bits(5) + 1, hclen = br.bits(4) + 4;
        std::vector<unsigned> cl(19, 0);
        for (unsigned i = 0; i < hclen; ++i) cl[order[i]] = br.bits(3);
        const Huffman clh(cl);
        std::vector<unsigned> lens;
        // Both alphabets' lengths form one sequence, since a repeat run may cross from the
        // literal/length codes into the distance codes.
        while (lens.size() < hlit + hdist) {
          const int sym = clh.decode(br);
          if (sym < 0) return false;
          if (sym < 16) {
            lens.push_back(static_cast<unsigned>(sym));
          } else if (sym == 16) {
            if (lens.empty()) return false;
            const unsigned n = 3 + br.bits(2);
            for (unsigned i = 0; i < n; ++i) lens.push_back(lens.back());
          } else {
            const unsigned n = sym == 17 ? 3 + br.bits(3) : 11 + br.bits(7);
            for (unsigned i = 0; i < n; ++i) lens.push_back(0);
          }
        }
        // A final run can overshoot the announced total, which makes the header malformed.
        if (lens.size() != hlit + hdist) return false;
        ll.assign(lens.begin(), lens.begin() + hlit);
        dl.assign(lens.begin() + hlit, lens.end());
      }
      const Huffman lh(ll), dh(dl);
      for (;;) {
        const int sym = lh.decode(br);
        // The fixed code also assigns codes to 286 and 287, which have no entry in lbase.
        if (sym < 0 || sym > 285) return false;
        if (sym == 256) break;
        if (sym < 256) {
          b.tokens.push_back({0, static_cast<unsigned>(sym)});
          continue;
        }
        const unsigned li = static_cast<unsigned>(sym) - 257;
        // Symbol 266 gives li 9, base 13 and one extra bit, so length 13 or 14.
        const unsigned length = lbase[li] + br.bits(lext[li]);
        const int ds = dh.decode(br);
        if (ds < 0 || ds > 29) return false;
        const unsigned distance = dbase[ds] + br.bits(dext[ds]);
        b.tokens.push_back({length, distance});
      }
    } else {
      return false;
    }
    // Symbols may have been completed from the zeros supplied past the end, so the block is
    // dropped before it is reported.
    if (br.overrun()) return false;
    blocks->push_back(std::move(b));
    // skip_bytes does not set the overrun flag, so this catches a final stored block whose data is
    // cut short. Bytes after the final block are accepted.
    if (last) return br.byte_pos() <= in.size();
  }
}

}  // namespace kavri_test
