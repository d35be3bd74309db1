// Output digests of the Deflate compressor over a generated corpus.
//
// The compressor's bytes are fixed: for a given input and level the
// archive holds exactly one byte sequence, and speed work on the match
// finder or the block coder must never change it. Tests in general check
// what a stream decodes to and the compressor's choices, not golden
// compressed bytes; this test is the deliberate exception, a guard on the
// fixed output: it compresses a generated corpus at every level and
// compares a digest of each stream with the table below. A change of a
// digest is a change of the output and needs a reason of its own, never a
// side effect of making the code faster. Each stream is also decoded with
// zlib and compared with the input.
//
// The corpus is made by a generator of its own (a fixed 64-bit mixer and
// integer arithmetic only), so it is the same with every compiler and
// standard library.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "zip/write/deflate.h"
#include "zip/write/deflate_tokens_test_util.h"

namespace {

using Bytes = std::vector<unsigned char>;

/// A 64-bit generator (splitmix64): fixed, fast, and the same everywhere.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  /// A value in 0..n-1.
  unsigned below(unsigned n) { return static_cast<unsigned>(next() % n); }

 private:
  std::uint64_t state_;
};

/// The first block decides its end on its 4096th symbol, a 258-byte match:
/// 'runs' runs of 259 bytes (a literal and a match at distance 1), the
/// last of them ending on symbol 4096, among literals that never repeat
/// three bytes (bytes below 0xE0; each run has its own byte from 0xE0 on).
/// With 17 runs the block's estimate there is 4106 bytes, its input 8208
/// bytes up to the match and 8465 with it: the input count alone decides
/// whether the block ends.
Bytes block_end_prefix(unsigned runs, Rng& rng) {
  Bytes out;
  std::vector<bool> seen(1u << 24);           // three-byte strings of the literals
  const unsigned literals = 4096 - 2 * runs;  // the symbols outside the runs
  for (unsigned r = 0; r < runs; ++r) {
    // The literals are spread over the gaps before the runs.
    const unsigned gap = literals / runs + (r < literals % runs ? 1 : 0);
    const std::size_t gap_start = out.size();
    while (out.size() < gap_start + gap) {
      const unsigned c = rng.below(0xE0);
      if (out.size() >= gap_start + 2) {
        const unsigned key =
            (unsigned{out[out.size() - 2]} << 16) | (unsigned{out.back()} << 8) | c;
        if (seen[key]) continue;
        seen[key] = true;
      }
      out.push_back(static_cast<unsigned char>(c));
    }
    out.insert(out.end(), 259, static_cast<unsigned char>(0xE0 + r));
  }
  return out;
}

/// English-like text: words of a small vocabulary, the short ones most
/// often, in sentences and paragraphs.
void append_text(Bytes& out, std::size_t len, Rng& rng) {
  static const char* const words[] = {
      "the",     "of",        "and",      "to",      "in",          "a",          "is",
      "that",    "for",       "it",       "as",      "was",         "with",       "be",
      "by",      "on",        "not",      "this",    "are",         "or",         "from",
      "at",      "which",     "but",      "have",    "an",          "they",       "you",
      "were",    "their",     "one",      "all",     "can",         "has",        "there",
      "been",    "if",        "more",     "when",    "will",        "would",      "who",
      "time",    "work",      "result",   "machine", "between",     "because",    "through",
      "during",  "without",   "another",  "however", "important",   "example",    "different",
      "window",  "distance",  "length",   "literal", "symbol",      "block",      "compression",
      "archive", "volunteer", "computer", "project", "information", "application"};
  constexpr unsigned nwords = sizeof words / sizeof words[0];
  const std::size_t end = out.size() + len;
  bool capital = true;
  unsigned in_sentence = 0;
  while (out.size() < end) {
    // The product of two uniform picks favours the low (short) words.
    const unsigned pick = rng.below(nwords);
    const unsigned w = pick * rng.below(nwords) / nwords;
    std::string word = words[w];
    if (capital) word[0] = static_cast<char>(word[0] - 'a' + 'A');
    capital = false;
    out.insert(out.end(), word.begin(), word.end());
    if (++in_sentence > 5 && rng.below(8) == 0) {
      out.push_back('.');
      capital = true;
      in_sentence = 0;
      out.push_back(rng.below(6) == 0 ? '\n' : ' ');
    } else {
      out.push_back(rng.below(12) == 0 ? ',' : ' ');
      if (out.back() == ',') out.push_back(' ');
    }
  }
  out.resize(end);
}

/// Log lines: a time, a level and a message with numbers.
void append_log(Bytes& out, std::size_t len, Rng& rng) {
  static const char* const levels[] = {"INFO", "INFO", "INFO", "DEBUG", "WARN"};
  static const char* const msgs[] = {"step done", "checkpoint written", "residual", "energy",
                                     "tasks left"};
  const std::size_t end = out.size() + len;
  unsigned t = 36000 + rng.below(3600);
  unsigned step = rng.below(1000);
  char line[128];
  while (out.size() < end) {
    t += rng.below(5);
    ++step;
    // One draw after the other: the order in which a call's arguments are
    // evaluated differs between compilers.
    const char* const level = levels[rng.below(5)];
    const char* const msg = msgs[rng.below(5)];
    const unsigned whole = rng.below(100);
    const unsigned fraction = rng.below(10000);
    const int n =
        std::snprintf(line, sizeof line, "%02u:%02u:%02u %s %s %u value %u.%04u\n", t / 3600 % 24,
                      t / 60 % 60, t % 60, level, msg, step, whole, fraction);
    out.insert(out.end(), line, line + n);
  }
  out.resize(end);
}

/// Binary records: a counter, a slowly varying value, a small flag field
/// and a noisy sample, little-endian.
void append_records(Bytes& out, std::size_t len, Rng& rng) {
  const std::size_t end = out.size() + len;
  std::uint32_t counter = rng.below(1u << 20);
  std::uint32_t slow = rng.below(1u << 30);
  while (out.size() < end) {
    ++counter;
    slow += rng.below(16);
    const std::uint32_t fields[3] = {counter, slow, rng.below(4)};
    for (std::uint32_t v : fields) {
      for (int b = 0; b < 4; ++b) out.push_back(static_cast<unsigned char>(v >> (8 * b)));
    }
    const std::uint32_t sample = rng.below(1u << 12);
    out.push_back(static_cast<unsigned char>(sample));
    out.push_back(static_cast<unsigned char>(sample >> 8));
  }
  out.resize(end);
}

void append_random(Bytes& out, std::size_t len, Rng& rng) {
  for (std::size_t i = 0; i < len; ++i) out.push_back(static_cast<unsigned char>(rng.next()));
}

/// Repetitive data: runs of one byte, short periods, and copies of earlier
/// corpus bytes from distances up to beyond the window (near the limits
/// of 4096 for 3-byte matches and 32506 for all).
void append_repeats(Bytes& out, std::size_t len, Rng& rng) {
  const std::size_t end = out.size() + len;
  static const unsigned distances[] = {1,    2,    3,     7,     258,   4095,  4096,
                                       4097, 4100, 32505, 32506, 32507, 40000, 1000};
  while (out.size() < end) {
    const unsigned kind = rng.below(3);
    const unsigned n = 1 + rng.below(kind == 0 ? 700 : 300);
    if (kind == 0) {
      out.insert(out.end(), n, static_cast<unsigned char>(rng.below(4) == 0 ? 0 : rng.next()));
    } else {
      const unsigned d = kind == 1 ? 1 + rng.below(16) : distances[rng.below(14)];
      if (d > out.size()) continue;
      for (unsigned i = 0; i < n; ++i) out.push_back(out[out.size() - d]);
      // A changed byte after a copy makes the next match end there.
      out.push_back(static_cast<unsigned char>(rng.next()));
    }
  }
  out.resize(end);
}

/// The corpus: the block-end prefix, then pieces of 4 KiB to 192 KiB of
/// the kinds above, 'len' bytes in all.
Bytes digest_corpus(std::size_t len) {
  Rng rng(0x6B617672692D7A31ull);
  Bytes out = block_end_prefix(17, rng);
  while (out.size() < len) {
    const std::size_t piece = 4096 + rng.below(188 * 1024);
    switch (rng.below(10)) {
      case 0:
      case 1:
      case 2:
        append_text(out, piece, rng);
        break;
      case 3:
      case 4:
        append_log(out, piece, rng);
        break;
      case 5:
      case 6:
        append_records(out, piece, rng);
        break;
      case 7:
        append_random(out, piece / 4, rng);
        break;
      default:
        append_repeats(out, piece, rng);
        break;
    }
  }
  out.resize(len);
  return out;
}

/// 64-bit FNV-1a.
std::uint64_t fnv1a64(const Bytes& data) {
  std::uint64_t h = 0xCBF29CE484222325ull;
  for (unsigned char c : data) {
    h ^= c;
    h *= 0x100000001B3ull;
  }
  return h;
}

bool zlib_inflate_raw(const Bytes& in, Bytes* out, std::size_t expected_len) {
  z_stream zs{};
  if (inflateInit2(&zs, -15) != Z_OK) return false;
  out->assign(expected_len + 1, 0);
  zs.next_in = const_cast<unsigned char*>(in.data());
  zs.avail_in = static_cast<uInt>(in.size());
  zs.next_out = out->data();
  zs.avail_out = static_cast<uInt>(out->size());
  const bool ok = inflate(&zs, Z_FINISH) == Z_STREAM_END && zs.avail_in == 0;
  out->resize(zs.total_out);
  inflateEnd(&zs);
  return ok;
}

}  // namespace

TEST(DeflateDigest, FixedOutputAtEveryLevel) {
  struct Expected {
    int level;
    std::size_t size;
    std::uint64_t digest;
  };
  const Expected table[] = {
      {1, 1114934, 0x23303397874F23D8ull}, {2, 1075532, 0xC44FFF5FB6DD54E9ull},
      {3, 1029057, 0x7664001914F32C5Dull}, {4, 1058119, 0xC037AFDEFE910B32ull},
      {5, 1031705, 0xDF19FEF1E99C7AACull}, {6, 1001218, 0xACF425212D58150Full},
      {7, 996785, 0x39B095494FBF44F3ull},  {8, 994135, 0x83EA0DFD3EFCD8C9ull},
      {9, 994219, 0x6F5002BDC7ABAC84ull},
  };
  const Bytes corpus = digest_corpus(3u << 20);
  for (const Expected& e : table) {
    SCOPED_TRACE(testing::Message() << "level " << e.level);
    Bytes out;
    DEFLATE_MEMORY_RESULT r;
    ASSERT_EQ(0, deflate_memory(corpus.data(), corpus.size(), e.level, false, &out, &r));
    char line[80];
    std::snprintf(line, sizeof line, "{%d, %zu, 0x%016" PRIX64 "ull},", e.level, out.size(),
                  fnv1a64(out));
    EXPECT_EQ(e.size, out.size()) << line;
    EXPECT_EQ(e.digest, fnv1a64(out)) << line;
    Bytes back;
    EXPECT_TRUE(zlib_inflate_raw(out, &back, corpus.size()));
    EXPECT_TRUE(back == corpus);
  }
}

TEST(DeflateDigest, FirstBlockEndCountsInputUpToTheTally) {
  // The input bytes a block covers are counted up to the position of the
  // tally, without the rest of the match just tallied: with 17 runs the
  // block goes on past the match (counted with the whole match it would
  // end there), with 18 it ends. The corpus starts with the 17-run prefix,
  // so the digests guard the count too.
  for (const unsigned runs : {17u, 18u}) {
    SCOPED_TRACE(testing::Message() << runs << " runs");
    Rng rng(runs);
    Bytes in = block_end_prefix(runs, rng);
    append_random(in, 2000, rng);
    Bytes out;
    ASSERT_EQ(0, deflate_memory(in.data(), in.size(), 9, false, &out, nullptr));
    std::vector<kavri_test::Block> blocks;
    ASSERT_TRUE(kavri_test::parse(out, &blocks));
    ASSERT_GE(blocks[0].tokens.size(), 4096u);
    unsigned matches = 0;
    for (unsigned i = 0; i < 4096; ++i) matches += blocks[0].tokens[i].length != 0 ? 1 : 0;
    EXPECT_EQ(runs, matches);
    EXPECT_EQ(258u, blocks[0].tokens[4095].length);
    // 17 runs: one block; 18: the first ends on the match.
    EXPECT_EQ(runs == 18 ? 4096u : blocks[0].tokens.size(), blocks[0].tokens.size());
    EXPECT_EQ(runs == 18 ? 2u : 1u, blocks.size());
  }
}
