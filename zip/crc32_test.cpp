#include "zip/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "zip/crc32_clmul.h"

// zlib's crc32 is the independent reference; it is reached through its
// C signature so that the overload with ours is never ambiguous.
static std::uint32_t zlib_crc(std::uint32_t crc, const unsigned char* p, std::size_t n) {
  return static_cast<std::uint32_t>(::crc32(static_cast<uLong>(crc), p, static_cast<uInt>(n)));
}

TEST(Crc32, KnownValuesAndNullBuffer) {
  const std::string check = "123456789";
  EXPECT_EQ(0xCBF43926u,
            crc32(0u, reinterpret_cast<const unsigned char*>(check.data()), check.size()));
  EXPECT_EQ(0u, crc32(0u, reinterpret_cast<const unsigned char*>(""), std::size_t{0}));
  EXPECT_EQ(0u, crc32(0x12345678u, nullptr, std::size_t{10}));
  EXPECT_EQ(0x77073096u, get_crc_table_kavri()[1]);
  EXPECT_EQ(0x2D02EF8Du, get_crc_table_kavri()[255]);
}

TEST(Crc32, MatchesZlibOnEveryLengthAndAlignmentAndChains) {
  std::mt19937 rng(7);
  std::vector<unsigned char> data(4096 + 16);
  for (auto& b : data) b = static_cast<unsigned char>(rng());
  for (std::size_t off = 0; off < 8; ++off) {
    for (std::size_t len : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 63u, 1000u, 4096u}) {
      SCOPED_TRACE(testing::Message() << off << "/" << len);
      EXPECT_EQ(zlib_crc(0, data.data() + off, len), crc32(0u, data.data() + off, len));
      // Split at an odd point: the running value chains across calls.
      std::size_t cut = len / 3;
      std::uint32_t c = crc32(0u, data.data() + off, cut);
      c = crc32(c, data.data() + off + cut, len - cut);
      EXPECT_EQ(zlib_crc(0, data.data() + off, len), c);
    }
  }
}

// crc32 with the folding in 128-bit registers only, as on processors
// without the 512-bit form: the folded prefix, then the tables.
static std::uint32_t crc32_narrow(std::uint32_t crc, const unsigned char* p,
                                  std::size_t n) noexcept {
  std::uint32_t reg = ~crc;
  const std::size_t folded = crc32_clmul_blocks_128(&reg, p, n, get_crc_table_kavri());
  return crc32_portable(~reg, p + folded, n - folded);
}

TEST(Crc32, EveryCodePathMatchesZlibOnLongBuffers) {
  // Lengths around the 64-byte and 256-byte folding blocks and the
  // 1024-byte lane groups, at odd offsets, through the folding paths
  // (where the processor has them: 512-bit registers for long buffers,
  // 128-bit ones) and the portable one.
  std::mt19937 rng(13);
  std::vector<unsigned char> data(200000);
  for (auto& b : data) b = static_cast<unsigned char>(rng());
  using CRC_FN = std::uint32_t (*)(std::uint32_t, const unsigned char*, std::size_t) noexcept;
  const struct {
    const char* name;
    CRC_FN fn;
  } paths[] = {{"folding", crc32}, {"128-bit folding", crc32_narrow}, {"tables", crc32_portable}};
  for (const auto& path : paths) {
    for (std::size_t len :
         {63u,  64u,  65u,  79u,   80u,   127u,  128u,  191u,  255u,   256u,    257u,   319u,
          320u, 511u, 512u, 1023u, 1024u, 1025u, 2047u, 2048u, 65536u, 100003u, 199990u}) {
      for (std::size_t off : {0u, 3u}) {
        SCOPED_TRACE(testing::Message() << path.name << " " << off << "/" << len);
        EXPECT_EQ(zlib_crc(0x9E3779B9u, data.data() + off, len),
                  path.fn(0x9E3779B9u, data.data() + off, len));
      }
    }
  }
}
