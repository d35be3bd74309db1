// Unshrink checked with a small Shrink encoder written for the test (no
// independent encoder exists) and hand-built code sequences.
#include "zip/extract/unshrink.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unordered_map>

#include "zip/extract/decoder_test_util.h"

using namespace kavri_test;

namespace {

// LZW encoder. It keeps the same code table as the decoder, one step
// behind in the same way: the code for (previous string + first byte of
// the current one) is defined when the current code is sent. Partial
// clears are sent on a schedule and whenever the table runs low, right
// after a single-byte code (so the previous code is never freed).
class Shrinker {
 public:
  explicit Shrinker(std::size_t clear_every) : clear_every_(clear_every) {
    for (unsigned c = 257; c < 8192; ++c) free_[c] = true;
    nfree_ = 8192 - 257;
  }

  Bytes encode(const Bytes& in) {
    std::size_t p = 0;
    long prev = -1;
    bool pending_clear = false;
    std::size_t sent = 0;
    while (p < in.size()) {
      unsigned code = in[p];
      std::size_t len = 1;
      if (!pending_clear) {
        while (p + len < in.size()) {
          auto it = child_.find(key(code, in[p + len]));
          if (it == child_.end()) break;
          code = it->second;
          ++len;
        }
      }
      send(code);
      if (prev >= 0) assign(static_cast<unsigned>(prev), in[p]);
      prev = code;
      p += len;
      ++sent;
      if (pending_clear && prev < 256) {
        send(256);
        send(2);
        partial_clear();
        ++clears;
        pending_clear = false;
      }
      if (nfree_ <= 2 || (clear_every_ && sent % clear_every_ == 0)) pending_clear = true;
    }
    return out_.bytes();
  }

  int clears = 0;
  int max_size = 9;

 private:
  static std::uint32_t key(unsigned parent, unsigned char v) { return parent << 8 | v; }

  void send(unsigned code) {
    while (code >= (1u << size_)) {
      out_.put(256, size_);
      out_.put(1, size_);
      ++size_;
      max_size = size_;
    }
    out_.put(code, size_);
  }

  void assign(unsigned parent, unsigned char v) {
    unsigned c = freecode_ + 1;
    while (!free_[c]) ++c;  // the caller keeps at least one code free
    freecode_ = c;
    free_[c] = false;
    --nfree_;
    parent_[c] = static_cast<std::uint16_t>(parent);
    value_[c] = v;
    child_[key(parent, v)] = c;
  }

  void partial_clear() {
    std::vector<bool> has_child(8192, false);
    for (unsigned c = 257; c <= freecode_; ++c)
      if (!free_[c] && parent_[c] >= 257 && parent_[c] <= freecode_) has_child[parent_[c]] = true;
    for (unsigned c = 257; c <= freecode_; ++c) {
      if (free_[c] || has_child[c]) continue;
      auto it = child_.find(key(parent_[c], value_[c]));
      if (it != child_.end() && it->second == c) child_.erase(it);
      free_[c] = true;
      ++nfree_;
    }
    freecode_ = 256;
  }

  std::size_t clear_every_;
  BitWriter out_;
  int size_ = 9;
  unsigned freecode_ = 256;
  std::size_t nfree_;
  std::vector<bool> free_ = std::vector<bool>(8192, false);
  std::vector<std::uint16_t> parent_ = std::vector<std::uint16_t>(8192, 0);
  std::vector<unsigned char> value_ = std::vector<unsigned char>(8192, 0);
  std::unordered_map<std::uint32_t, unsigned> child_;
};

}  // namespace

TEST(Unshrink, RoundTripsWithCodeSizeIncreasesAndPartialClears) {
  std::mt19937 rng(4);
  struct Case {
    std::string name;
    Bytes data;
    std::size_t clear_every;
  };
  std::vector<Case> cases;
  Bytes text;
  while (text.size() < 200000) {
    const std::string w = "token" + std::to_string(rng() % 700) + (rng() % 11 ? " " : "\n");
    text.insert(text.end(), w.begin(), w.end());
  }
  cases.push_back({"text, scheduled clears", text, 2500});
  Bytes rnd(120000);
  for (auto& c : rnd) c = static_cast<unsigned char>(rng() % 64);
  cases.push_back({"random, clears when the table fills", rnd, 0});
  cases.push_back({"long run", Bytes(70000, 'r'), 0});
  cases.push_back({"one byte", Bytes{'x'}, 0});

  auto st = new_state();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Shrinker sh(c.clear_every);
    const Bytes z = sh.encode(c.data);
    if (c.data.size() > 100000) {
      EXPECT_EQ(13, sh.max_size);
      EXPECT_GT(sh.clears, 0);
    }
    Outcome o = decode(*st, CODEC::UNSHRINK, z, {4096});
    ASSERT_EQ(DECODE_OK, o.status);
    EXPECT_TRUE(o.out == c.data);
    EXPECT_TRUE(o.unshrink_flag_seen || c.data.empty());
    for (std::size_t i = 0; i + 1 < o.flushes.size(); ++i)
      EXPECT_EQ(DECODER_OUTBUFSIZ, o.flushes[i]);
  }
}

TEST(Unshrink, HandBuiltCodes) {
  struct Case {
    const char* name;
    std::vector<unsigned> codes;  // 9-bit codes, with 256/1 raising the size
    std::size_t drop_bytes;       // bytes cut from the end of the stream
    int status;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"empty data", {}, 0, DECODE_OK, ""},
      // 257 is used while it is being defined: "a" + "a" + first byte.
      {"code used as it is defined", {'a', 257, 258}, 0, DECODE_OK, "aaaaaa"},
      // The ninth code starts on a byte boundary; its top bit (0) is the
      // only bit of the missing last byte: completed with a zero bit.
      {"last code cut short",
       {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i'},
       1,
       DECODE_OK,
       "abcdefghi"},
      // With the last two bytes gone the ninth code finds no byte at all:
      // the data has ended after eight codes.
      {"stream ends between codes",
       {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i'},
       2,
       DECODE_OK,
       "abcdefgh"},
      {"control code with an unknown command", {'a', 256, 7, 'b'}, 0, DECODE_OK, "ab"},
      // Four raises take 9 bits to 13; the fifth one asks for 14.
      {"code size 14", {'a', 256, 1, 256, 1, 256, 1, 256, 1, 256, 1}, 0, DECODE_INVALID, ""},
      // 'a' 'b' define 257 = "ab"; 257 defines 258 = "ba"; 'c' defines
      // 259 = "abc". The partial clear keeps 257 (parent of 259) and frees
      // 258 and 259. 258 is then used as it is defined again: "c" + 'c';
      // 257 is still "ab"; 259 is now "cc" + 'a'.
      {"partial clear", {'a', 'b', 257, 'c', 256, 2, 258, 257, 259}, 0, DECODE_OK, "ababcccabcca"},
  };
  auto st = new_state();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BitWriter b;
    int size = 9;
    for (std::size_t i = 0; i < c.codes.size(); ++i) {
      b.put(c.codes[i], size);
      if (c.codes[i] == 256 && i + 1 < c.codes.size() && c.codes[i + 1] == 1) {
        b.put(1, size);
        ++i;
        ++size;
      }
    }
    Bytes s = b.bytes();
    s.resize(s.size() - c.drop_bytes);
    Outcome o = decode(*st, CODEC::UNSHRINK, s);
    EXPECT_EQ(c.status, o.status);
    EXPECT_EQ(c.out, std::string(o.out.begin(), o.out.end()));
  }
}

TEST(Unshrink, FlushErrorIsReturned) {
  Bytes data(150000);
  std::mt19937 rng(8);
  for (auto& c : data) c = static_cast<unsigned char>(rng() % 3);
  const Bytes z = Shrinker(0).encode(data);
  auto st = new_state();
  Outcome o = decode(*st, CODEC::UNSHRINK, z, {0, 0, 0, 1});
  EXPECT_EQ(DECODE_WRITE_FAILED, o.status);
  EXPECT_EQ(2u, o.flushes.size());
}
