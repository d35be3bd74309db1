// Tests of the Deflate compressor: every stream is decoded with zlib's raw
// inflate (the independent reference) and compared byte for byte; sizes
// are compared with zlib's level 9 on realistic inputs.
#include "zip/write/deflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "test_support/sample_data.h"
#include "test_support/test_util.h"

namespace {

using Bytes = std::vector<unsigned char>;

/// Raw inflate (no header) with zlib; false when the stream is invalid or
/// does not end exactly at the end of 'in'.
bool zlib_inflate_raw(const Bytes& in, std::size_t expected_len, Bytes* out) {
  z_stream zs{};
  if (inflateInit2(&zs, -15) != Z_OK) return false;
  out->assign(expected_len + 64, 0);
  zs.next_in = const_cast<Bytes::value_type*>(in.data());
  zs.avail_in = static_cast<uInt>(in.size());
  zs.next_out = out->data();
  zs.avail_out = static_cast<uInt>(out->size());
  const int rc = inflate(&zs, Z_FINISH);
  const bool ok = rc == Z_STREAM_END && zs.avail_in == 0;
  out->resize(zs.total_out);
  inflateEnd(&zs);
  return ok;
}

/// zlib's raw Deflate at level 9 with its default memory level.
std::size_t zlib_level9_size(const Bytes& in) {
  z_stream zs{};
  deflateInit2(&zs, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  Bytes out(deflateBound(&zs, in.size()));
  zs.next_in = const_cast<Bytes::value_type*>(in.data());
  zs.avail_in = static_cast<uInt>(in.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  const std::size_t n = zs.total_out;
  deflateEnd(&zs);
  return n;
}

struct Compressed {
  Bytes data;
  DEFLATE_MEMORY_RESULT result;
};

Compressed compress(const Bytes& in, bool allow_whole_store = false, int level = 9) {
  Compressed c;
  EXPECT_EQ(0, deflate_memory_for_test(in.data(), in.size(), level, allow_whole_store, &c.data, &c.result));
  EXPECT_EQ(static_cast<std::int64_t>(c.data.size()), c.result.compressed_len);
  return c;
}

Bytes text_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

/// Input with a long-range structure: text, binary and random pieces that
/// repeat at distances around the window size.
Bytes mixed_input(std::size_t len) {
  Bytes out;
  const Bytes text = kavri_sample::english_text(70000, 11);
  const Bytes table = kavri_sample::binary_table(50000, 12);
  const Bytes noise = kavri_sample::random_bytes(40000, 13);
  unsigned round = 0;
  while (out.size() < len) {
    const Bytes& piece = round % 3 == 0 ? text : round % 3 == 1 ? table : noise;
    const std::size_t take = 10000 + (round * 7919) % 30000;
    const std::size_t from = (round * 104729) % (piece.size() - take);
    out.insert(out.end(), piece.begin() + static_cast<long>(from), piece.begin() + static_cast<long>(from + take));
    ++round;
  }
  out.resize(len);
  return out;
}

}  // namespace

TEST(Deflate, RoundTripsThroughZlib) {
  struct Case {
    const char* name;
    Bytes input;
  };
  Bytes alternating(300000);
  for (std::size_t i = 0; i < alternating.size(); ++i) alternating[i] = static_cast<unsigned char>((i / 3) % 7);
  const Case cases[] = {
      {"empty", {}},
      {"one byte", {0x41}},
      {"six bytes", text_of("abcdef")},
      {"text", kavri_sample::english_text(50000)},
      {"binary table", kavri_sample::binary_table(120000)},
      {"incompressible", kavri_sample::random_bytes(100000)},
      {"100000 zeros", Bytes(100000, 0)},
      {"short runs", alternating},
      // Crosses the window slide many times; random parts force blocks
      // that end at the symbol limit and stored blocks.
      {"mixed 1 MB", mixed_input(1 << 20)},
      {"window edge", mixed_input(65536 + 261)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Compressed z = compress(c.input);
    EXPECT_EQ(DEFLATE_METHOD_DEFLATED, z.result.method);
    Bytes back;
    ASSERT_TRUE(zlib_inflate_raw(z.data, c.input.size(), &back));
    EXPECT_TRUE(back == c.input);
  }
}

TEST(Deflate, LargeInputRoundTrips) {
  const Bytes input = mixed_input(24u << 20);
  const Compressed z = compress(input, true);
  EXPECT_EQ(DEFLATE_METHOD_DEFLATED, z.result.method);
  Bytes back;
  ASSERT_TRUE(zlib_inflate_raw(z.data, input.size(), &back));
  EXPECT_TRUE(back == input);
}

TEST(Deflate, SizesWithinOnePercentOfZlibLevel9) {
  struct Case {
    const char* name;
    Bytes input;
    double tolerance;  // allowed excess over zlib's size
  };
  const Case cases[] = {
      {"english text", kavri_sample::english_text(2u << 20), 0.01},
      {"source code", kavri_sample::source_code(kavri_test::source_path(""),
                                                {"lib", "zip", "zip/write", "zip/extract", "regexp", "api",
                                                 "wrapper", "test_support"}),
       0.01},
      {"binary table", kavri_sample::binary_table(2u << 20), 0.01},
      // Pieces of text, table and noise of 10 to 40 KB: blocks of up to
      // 32767 symbols straddle the changes of kind more often than zlib's
      // blocks of 16383, which costs about 2%.
      {"mixed", mixed_input(4u << 20), 0.025},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_GT(c.input.size(), 20000u);
    const std::size_t ours = compress(c.input).data.size();
    const std::size_t ref = zlib_level9_size(c.input);
    RecordProperty(c.name, std::to_string(ours) + " vs " + std::to_string(ref));
    EXPECT_LE(static_cast<double>(ours), static_cast<double>(ref) * (1.0 + c.tolerance)) << ours << " vs zlib " << ref;
    EXPECT_GE(static_cast<double>(ours), static_cast<double>(ref) * 0.97) << ours << " vs zlib " << ref;
  }
}
