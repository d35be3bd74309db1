// Slow test of the Deflate compressor: 100 MB of mixed input round-trips
// through zlib's raw inflate.
#include <gtest/gtest.h>
#include <zlib.h>

#include <vector>

#include "test_support/sample_data.h"
#include "zip/write/deflate.h"

// Builds the input from slices of three kinds of data, compresses it in one call at level 9 and
// decodes the result in one inflate call. The decoder must reach the end of the stream with no
// input left over, and the bytes must equal the input.
TEST(DeflateSlow, HundredMegabytesRoundTrip) {
  using Bytes = std::vector<unsigned char>;
  // Text, table and noise in pieces, repeated with shifting offsets.
  const Bytes text = kavri_sample::english_text(3u << 20, 31);
  const Bytes table = kavri_sample::binary_table(2u << 20, 32);
  const Bytes noise = kavri_sample::random_bytes(1u << 20, 33);
  Bytes input;
  input.reserve(100u << 20);
  for (unsigned round = 0; input.size() < (100u << 20); ++round) {
    const Bytes& piece = round % 3 == 0 ? text : round % 3 == 1 ? table : noise;
    const std::size_t take = 50000 + (round * 7919u) % 400000;
    // The smallest piece, 1048576 bytes, exceeds the largest take, 449999, so the modulus stays
    // positive; round 1 takes 57919 bytes from offset 104729.
    const std::size_t from = (round * 104729u) % (piece.size() - take);
    input.insert(input.end(), piece.begin() + static_cast<long>(from),
                 piece.begin() + static_cast<long>(from + take));
  }
  input.resize(100u << 20);

  Bytes out;
  DEFLATE_MEMORY_RESULT r;
  ASSERT_EQ(0, deflate_memory(input.data(), input.size(), 9, true, &out, &r));
  EXPECT_EQ(ZIP_METHOD_DEFLATED, r.method);
  EXPECT_EQ(static_cast<std::int64_t>(out.size()), r.compressed_len);

  // The spare byte lets output that is one byte too long show up as a size mismatch.
  Bytes back(input.size() + 1);
  z_stream zs{};
  ASSERT_EQ(Z_OK, inflateInit2(&zs, -15));
  zs.next_in = out.data();
  zs.avail_in = static_cast<uInt>(out.size());
  zs.next_out = back.data();
  zs.avail_out = static_cast<uInt>(back.size());
  EXPECT_EQ(Z_STREAM_END, inflate(&zs, Z_FINISH));
  EXPECT_EQ(0u, zs.avail_in);
  back.resize(zs.total_out);
  inflateEnd(&zs);
  EXPECT_TRUE(back == input);
}
