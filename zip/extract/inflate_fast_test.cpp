// The fast decoding loop against the careful loop alone: on generated
// streams (zlib at every level and strategy, the project's own compressor),
// on every cut near their end and on corrupted copies, both must give the
// same status, the same output and the same flushes, for Deflate and for
// Deflate64.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>

#include "zip/extract/decoder_test_util.h"
#include "zip/extract/inflate_test_hooks.h"
#include "zip/extract/zlib_test_util.h"
#include "zip/write/deflate.h"

using namespace kavri_test;

namespace {

Bytes own_raw(const Bytes& in, int level) {
  Bytes out;
  EXPECT_EQ(0, deflate_memory(in.data(), in.size(), level, false, &out, nullptr));
  return out;
}

// Data of the kinds that exercise different paths: text (literal pairs,
// long matches), records (short matches at distances of 8 and more),
// short periods (distances below 8), noise (long codes, stored blocks).
Bytes sample(unsigned kind, std::size_t size, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b;
  b.reserve(size + 64);
  static const char* words[] = {"slot ",  "task ", "checkpoint ", "the ", "fraction\n",
                                "done. ", "a ",    "wrapper ",    "of ",  "0.125 "};
  while (b.size() < size) {
    switch (kind) {
      case 0: {
        const char* w = words[rng() % 10];
        b.insert(b.end(), w, w + std::char_traits<char>::length(w));
        break;
      }
      case 1: {
        const std::uint32_t v = static_cast<std::uint32_t>(b.size() / 8 * 3 + rng() % 4);
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(i == 0 ? rng() : 0));
        break;
      }
      case 2: {
        const std::size_t period = 1 + rng() % 9;
        const std::size_t reps = 1 + rng() % 100;
        Bytes unit(period);
        for (auto& c : unit) c = static_cast<unsigned char>(rng() % 4);
        for (std::size_t i = 0; i < reps; ++i) b.insert(b.end(), unit.begin(), unit.end());
        break;
      }
      default:
        b.push_back(static_cast<unsigned char>(rng() % (rng() % 2 ? 256 : 20)));
        break;
    }
  }
  b.resize(size);
  return b;
}

// Decodes 'z' both ways and requires the same outcome; returns it.
Outcome same_both_ways(DECODER_STATE& st, const Bytes& z, bool d64, std::size_t chunk) {
  const Outcome fast = decode(st, d64 ? CODEC::INFLATE64 : CODEC::INFLATE, z, {chunk});
  Outcome careful;
  {
    // decode() with the careful loop: the same private copy of the data.
    Bytes copy = z;
    Sink sink{&careful, -1};
    decoder_set_memory_input(st, copy.empty() ? nullptr : copy.data(), copy.size(), chunk);
    st.flush = record_flush;
    st.hook_ctx = &sink;
    careful.status = inflate_careful(st, d64);
  }
  EXPECT_EQ(careful.status, fast.status);
  EXPECT_TRUE(careful.out == fast.out);
  EXPECT_EQ(careful.flushes, fast.flushes);
  return fast;
}

}  // namespace

TEST(InflateFastLoop, AgreesWithTheCarefulLoopOnGeneratedStreams) {
  const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
  auto st = new_state();
  for (unsigned kind = 0; kind < 4; ++kind) {
    const Bytes data = sample(kind, 150000, 7 + kind);
    std::vector<std::pair<std::string, Bytes>> streams;
    for (int level = 0; level <= 9; ++level)
      for (int s : strategies)
        streams.emplace_back("zlib " + std::to_string(level) + "/" + std::to_string(s),
                             zlib_raw_deflate(data, level, s));
    for (int level : {1, 6, 9})
      streams.emplace_back("own " + std::to_string(level), own_raw(data, level));
    for (const auto& [name, z] : streams) {
      SCOPED_TRACE(testing::Message() << "kind " << kind << " " << name);
      for (bool d64 : {false, true}) {
        const Outcome o = same_both_ways(*st, z, d64, 8192);
        if (!d64) {
          ASSERT_EQ(DECODE_OK, o.status);
          ASSERT_TRUE(o.out == data);
        }
      }
    }
  }
}

TEST(InflateFastLoop, AgreesOnCutAndCorruptedStreams) {
  auto st = new_state();
  std::mt19937 rng(11);
  for (unsigned kind = 0; kind < 4; ++kind) {
    const Bytes data = sample(kind, 30000, 100 + kind);
    for (const Bytes& z : {zlib_raw_deflate(data, 9, Z_DEFAULT_STRATEGY),
                           zlib_raw_deflate(data, 1, Z_FIXED), own_raw(data, 9)}) {
      SCOPED_TRACE(testing::Message() << "kind " << kind << " size " << z.size());
      // Every cut within the last 40 bytes: the fast loop hands over to the
      // careful one there, and the end-of-data rules decide.
      for (std::size_t cut = z.size() > 40 ? z.size() - 40 : 0; cut < z.size(); ++cut) {
        SCOPED_TRACE(cut);
        const Bytes part(z.begin(), z.begin() + static_cast<std::ptrdiff_t>(cut));
        same_both_ways(*st, part, false, 0);
        same_both_ways(*st, part, true, 0);
      }
      // Corrupted bytes anywhere: undefined codes, bad distances, wrong
      // lengths, block types 3, in input pieces of any size.
      for (int k = 0; k < 60; ++k) {
        Bytes bad = z;
        const int flips = 1 + k % 3;
        for (int f = 0; f < flips; ++f)
          bad[rng() % bad.size()] ^= static_cast<unsigned char>(1 + rng() % 255);
        SCOPED_TRACE(k);
        static const std::size_t chunks[] = {0, 8192, 7, 1000};
        same_both_ways(*st, bad, k % 2 == 1, chunks[k % 4]);
      }
    }
  }
}
