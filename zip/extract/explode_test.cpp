// Explode checked with a small Implode encoder written for the test (no
// independent encoder exists), and with hand-made tree descriptions for
// each error status.
#include "zip/extract/explode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "zip/extract/decoder_test_util.h"
#include "zip/zip_format.h"

using namespace kavri_test;

namespace {

// Code lengths of a complete prefix code for 'n' symbols: 'deep' splits of
// the deepest leaf make a few long codes (beyond the first-level lookup),
// then the shallowest leaves are split until there are 'n'. The lengths
// are handed out to the symbols in a shuffled order.
std::vector<unsigned> complete_lengths(unsigned n, unsigned deep, std::mt19937& rng) {
  std::vector<unsigned> leaves = {0};
  for (unsigned i = 0; i < deep && leaves.size() < n; ++i) {
    auto it = std::max_element(leaves.begin(), leaves.end());
    const unsigned d = *it + 1;
    *it = d;
    leaves.push_back(d);
  }
  while (leaves.size() < n) {
    auto it = std::min_element(leaves.begin(), leaves.end());
    const unsigned d = *it + 1;
    *it = d;
    leaves.push_back(d);
  }
  std::shuffle(leaves.begin(), leaves.end(), rng);
  return leaves;
}

// Tree description: a byte of (bytes - 1), then runs of (count-1, len-1).
void put_tree(BitWriter& b, const std::vector<unsigned>& lengths) {
  std::vector<unsigned char> runs;
  for (std::size_t i = 0; i < lengths.size();) {
    std::size_t j = i;
    while (j < lengths.size() && lengths[j] == lengths[i] && j - i < 16) ++j;
    runs.push_back(static_cast<unsigned char>((j - i - 1) << 4 | (lengths[i] - 1)));
    i = j;
  }
  b.put(static_cast<std::uint32_t>(runs.size() - 1), 8);
  for (unsigned char r : runs) b.put(r, 8);
}

struct Tree {
  std::vector<unsigned> len;
  std::vector<std::uint32_t> code;
  void put(BitWriter& b, unsigned sym) const {
    // Codes are sent complemented.
    b.put_code(~code[sym] & ((1u << len[sym]) - 1), static_cast<int>(len[sym]));
  }
};

Tree make_tree(unsigned n, unsigned deep, std::mt19937& rng) {
  Tree t;
  t.len = complete_lengths(n, deep, rng);
  t.code = canonical_codes(t.len);
  return t;
}

// Greedy LZ77 over a dictionary that starts as zeros, as the format has
// it, so inputs that start with zeros get matches before the output start.
Bytes implode(const Bytes& in, bool big_dict, bool lit_tree, unsigned seed) {
  std::mt19937 rng(seed);
  const unsigned low_bits = big_dict ? 7 : 6;
  const std::size_t dict = big_dict ? 8192 : 4096;
  const unsigned min_match = lit_tree ? 3 : 2;
  const std::size_t max_match = min_match + 63 + 255;
  const Tree lit = make_tree(256, 12, rng);
  const Tree lens = make_tree(64, 10, rng);
  const Tree dists = make_tree(64, 14, rng);

  BitWriter b;
  if (lit_tree) put_tree(b, lit.len);
  put_tree(b, lens.len);
  put_tree(b, dists.len);

  Bytes buf(dict, 0);
  buf.insert(buf.end(), in.begin(), in.end());
  std::vector<long> head(1 << 16, -1);
  auto hash = [&](std::size_t p) {
    return (buf[p] * 506832829u ^ buf[p + 1] * 2654435761u ^ buf[p + 2]) & 0xFFFF;
  };
  for (std::size_t p = 0; p + 2 < dict; ++p) head[hash(p)] = static_cast<long>(p);
  for (std::size_t p = dict; p < buf.size();) {
    std::size_t best = 0, best_dist = 0;
    if (p + 2 < buf.size()) {
      const long c = head[hash(p)];
      if (c >= 0 && p - static_cast<std::size_t>(c) <= dict) {
        std::size_t l = 0;
        while (p + l < buf.size() && l < max_match && buf[c + l] == buf[p + l]) ++l;
        best = l;
        best_dist = p - static_cast<std::size_t>(c);
      }
    }
    if (best >= min_match && best >= 3) {
      b.put(0, 1);
      const std::size_t d = best_dist - 1;
      b.put(static_cast<std::uint32_t>(d & ((1u << low_bits) - 1)), static_cast<int>(low_bits));
      dists.put(b, static_cast<unsigned>(d >> low_bits));
      const std::size_t l = best - min_match;
      lens.put(b, static_cast<unsigned>(std::min<std::size_t>(l, 63)));
      if (l >= 63) b.put(static_cast<std::uint32_t>(l - 63), 8);
      for (std::size_t k = 0; k < best; ++k, ++p)
        if (p + 2 < buf.size()) head[hash(p)] = static_cast<long>(p);
    } else {
      b.put(1, 1);
      if (lit_tree)
        lit.put(b, buf[p]);
      else
        b.put(buf[p], 8);
      if (p + 2 < buf.size()) head[hash(p)] = static_cast<long>(p);
      ++p;
    }
  }
  return b.bytes();
}

unsigned flags_of(bool big_dict, bool lit_tree) {
  return (big_dict ? ZIP_FLAG_IMPLODE_8K_DICT : 0) | (lit_tree ? ZIP_FLAG_IMPLODE_3_TREES : 0);
}

std::vector<std::pair<std::string, Bytes>> inputs() {
  std::mt19937 rng(9);
  std::vector<std::pair<std::string, Bytes>> v;
  Bytes text;
  while (text.size() < 150000) {
    const std::string w = "word" + std::to_string(rng() % 300) + (rng() % 9 ? " " : "\n");
    text.insert(text.end(), w.begin(), w.end());
  }
  v.push_back({"text", text});
  // Leading zeros: matches that reach before the start of the output.
  Bytes zeros(5000, 0);
  for (int i = 0; i < 3000; ++i) zeros.push_back(static_cast<unsigned char>(rng() % 4));
  zeros.insert(zeros.end(), 700, 0);
  v.push_back({"leading zeros", zeros});
  // Random bytes: over 200000 compressed bytes (8-bit distance lookup).
  Bytes rnd(230000);
  for (auto& c : rnd) c = static_cast<unsigned char>(rng());
  v.push_back({"random", rnd});
  v.push_back({"long runs", Bytes(70000, 'r')});
  return v;
}

}  // namespace

TEST(Explode, RoundTripsEveryDictionaryAndTreeVariant) {
  auto st = new_state();
  for (const auto& [name, data] : inputs()) {
    for (bool big : {false, true}) {
      for (bool three : {false, true}) {
        SCOPED_TRACE(testing::Message()
                     << name << (big ? " 8K" : " 4K") << (three ? " 3 trees" : " 2 trees"));
        const Bytes z = implode(data, big, three, 5);
        Outcome o = decode(*st, CODEC::EXPLODE, z,
                           {8192, flags_of(big, three), static_cast<std::int64_t>(data.size())});
        ASSERT_EQ(DECODE_OK, o.status);
        EXPECT_TRUE(o.out == data);
        EXPECT_EQ(data.size() / DECODER_WSIZE + 1, o.flushes.size());
      }
    }
  }
}

TEST(Explode, MatchesBeforeTheOutputStartGiveZeros) {
  // Two trees, 4 KiB: literal 'a' 'b', then a match of length 2 + 3 at
  // distance 4 whose first two bytes lie before the start.
  std::mt19937 rng(1);
  const Tree lens = make_tree(64, 0, rng);  // all 6 bits
  const Tree dists = make_tree(64, 0, rng);
  BitWriter b;
  put_tree(b, lens.len);
  put_tree(b, dists.len);
  for (char c : {'a', 'b'}) {
    b.put(1, 1);
    b.put(static_cast<unsigned char>(c), 8);
  }
  b.put(0, 1);
  b.put(3, 6);      // low distance bits: distance - 1 = 3
  dists.put(b, 0);  // distance 1 + 0 * 64 + 3 = 4
  lens.put(b, 3);   // length 2 + 3 = 5
  auto st = new_state();
  Outcome o = decode(*st, CODEC::EXPLODE, b.bytes(), {0, 0, 7});
  EXPECT_EQ(DECODE_OK, o.status);
  EXPECT_EQ((Bytes{'a', 'b', 0, 0, 'a', 'b', 0}), o.out);
}

TEST(Explode, CompressedSizeMustBeUsedExactly) {
  const Bytes data = inputs()[0].second;
  Bytes z = implode(data, true, true, 3);
  auto st = new_state();
  const Options opt{0, flags_of(true, true), static_cast<std::int64_t>(data.size())};
  Bytes longer = z;
  longer.push_back(0);
  Outcome o = decode(*st, CODEC::EXPLODE, longer, opt);
  EXPECT_EQ(DECODE_SIZE_MISMATCH, o.status);
  EXPECT_EQ(static_cast<std::int64_t>(z.size()), o.used_csize);
  EXPECT_TRUE(o.out == data);  // the output is complete all the same

  // Two bytes short: the stream runs out before the output is complete.
  Bytes shorter(z.begin(), z.end() - 2);
  o = decode(*st, CODEC::EXPLODE, shorter, opt);
  EXPECT_TRUE(o.status == DECODE_BAD_DATA ||
              (o.status == DECODE_SIZE_MISMATCH &&
               o.used_csize > static_cast<std::int64_t>(shorter.size())))
      << o.status;
}

TEST(Explode, BadTreesAndFlushErrors) {
  struct Case {
    const char* name;
    std::vector<unsigned char> trees;  // length and distance tree descriptions
    int status;
  };
  // Run bytes: (count - 1) << 4 | (length - 1).
  const std::vector<unsigned char> ok64 = {3, 0xF5, 0xF5, 0xF5, 0xF5};  // 64 codes of 6 bits
  std::vector<Case> cases = {
      {"runs end short of 64 codes", {2, 0xF5, 0xF5, 0xF5}, DECODE_BAD_TREE},
      {"runs pass 64 codes", {4, 0xF5, 0xF5, 0xF5, 0xF5, 0x05}, DECODE_BAD_TREE},
      {"over-subscribed: 64 codes of 1 bit", {3, 0xF0, 0xF0, 0xF0, 0xF0}, DECODE_INVALID},
      {"incomplete: 64 codes of 7 bits", {3, 0xF6, 0xF6, 0xF6, 0xF6}, DECODE_BAD_DATA},
      {"input ends inside the tree", {3, 0xF5}, DECODE_BAD_DATA},
  };
  auto st = new_state();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes s = c.trees;
    if (c.status != DECODE_BAD_TREE && c.trees.size() > 2) {
      // The bad tree is the distance tree, after a good length tree.
      s = ok64;
      s.insert(s.end(), c.trees.begin(), c.trees.end());
    }
    EXPECT_EQ(c.status, decode(*st, CODEC::EXPLODE, s, {0, 0, 10}).status);
  }
  const Bytes data(100000, 'f');
  const Bytes z = implode(data, false, false, 2);
  Outcome o = decode(*st, CODEC::EXPLODE, z, {0, 0, 100000, 1});
  EXPECT_EQ(DECODE_WRITE_FAILED, o.status);
  EXPECT_EQ(2u, o.flushes.size());
}
