// Decoding-table construction: result codes, lookup-bit clamping, and
// that every code of a table decodes to its symbol with the right length.
#include "zip/extract/huft.h"

#include <gtest/gtest.h>

#include "zip/extract/decoder_test_util.h"

namespace {

// Looks up the bit-reversed canonical code of each symbol; returns the
// number of symbols that decode wrongly.
int check_codes(const std::vector<unsigned>& len, const HUFT* t, int m) {
  const auto codes = kavri_test::canonical_codes(len);
  int bad = 0;
  for (std::size_t s = 0; s < len.size(); ++s) {
    if (len[s] == 0) continue;
    unsigned rev = 0;
    for (unsigned i = 0; i < len[s]; ++i)
      if ((codes[s] >> (len[s] - 1 - i)) & 1) rev |= 1u << i;
    HUFT h = t[rev & ((1u << m) - 1)];
    unsigned used = h.b;
    if (h.e > HUFT_OP_SUBTABLE && h.e != HUFT_OP_INVALID) {
      h = t[h.n + ((rev >> m) & ((1u << (h.e - HUFT_OP_SUBTABLE)) - 1))];
      used = static_cast<unsigned>(m) + h.b;
    }
    if (h.e != HUFT_OP_LITERAL || h.n != s || used != len[s]) ++bad;
  }
  return bad;
}

}  // namespace

TEST(Huft, ResultsAndLookupBits) {
  struct Case {
    const char* name;
    std::vector<unsigned> len;
    int m_in;
    int result;
    int m_out;
  };
  std::vector<unsigned> deep(64, 6);
  deep[0] = 7;                       // split one 6-bit code into two 7-bit ones, losing a symbol:
  deep[1] = 7;                       // 62 * 6 bits + 2 * 7 bits leaves code space free
  std::vector<unsigned> long_codes;  // 1, 2, ..., 15, 16, 16: complete
  for (unsigned l = 1; l <= 16; ++l) long_codes.push_back(l);
  long_codes.push_back(16);
  const std::vector<Case> cases = {
      {"all zero", {0, 0, 0}, 9, HUFT_COMPLETE, 0},
      {"one code of one bit counts as complete", {0, 1, 0}, 9, HUFT_COMPLETE, 1},
      {"complete, lookup clamped to longest", {1, 2, 3, 3}, 9, HUFT_COMPLETE, 3},
      {"lookup raised to shortest", {2, 2, 2, 2}, 1, HUFT_COMPLETE, 2},
      {"incomplete", {1, 2}, 7, HUFT_INCOMPLETE, 2},
      {"incomplete with sub-tables", deep, 5, HUFT_INCOMPLETE, 6},
      {"over-subscribed", {1, 1, 1}, 7, HUFT_OVERSUBSCRIBED, 1},
      {"lengths up to 16 bits through sub-tables", long_codes, 9, HUFT_COMPLETE, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HUFT* t = nullptr;
    int m = c.m_in;
    const unsigned n = static_cast<unsigned>(c.len.size());
    EXPECT_EQ(c.result, huft_build(c.len.data(), n, n, nullptr, nullptr, &t, &m));
    if (c.result <= HUFT_INCOMPLETE) {
      EXPECT_EQ(c.m_out, m);
      if (m > 0) {
        ASSERT_NE(nullptr, t);
        EXPECT_EQ(0, check_codes(c.len, t, m));
      } else {
        EXPECT_EQ(nullptr, t);
      }
    } else {
      EXPECT_EQ(nullptr, t);
    }
    huft_free(t);
  }
}

TEST(Huft, BasesAndExtraBitsAndEndOfBlock) {
  // Codes below s=257 are literals except 256 (end of block); from s on
  // they take base and extra bits from the arrays.
  std::vector<unsigned> len(260, 0);
  len['x'] = 2;
  len[256] = 2;
  len[257] = 2;
  len[259] = 2;
  const std::uint16_t base[3] = {10, 20, 30};
  const std::uint8_t extra[3] = {1, 99, 5};
  HUFT* t = nullptr;
  int m = 9;
  ASSERT_EQ(HUFT_COMPLETE, huft_build(len.data(), 260, 257, base, extra, &t, &m));
  ASSERT_EQ(2, m);
  // Canonical 2-bit codes in symbol order: 'x' 00, 256 01, 257 10, 259 11;
  // the table is indexed by the reversed code.
  EXPECT_EQ(HUFT_OP_LITERAL, t[0].e);
  EXPECT_EQ('x', t[0].n);
  EXPECT_EQ(HUFT_OP_END, t[2].e);
  EXPECT_EQ(1, t[1].e);
  EXPECT_EQ(10, t[1].n);
  EXPECT_EQ(5, t[3].e);
  EXPECT_EQ(30, t[3].n);
  huft_free(t);
}
