// Inflate checked against streams made by zlib at every level and
// strategy, and against small hand-built streams for each error status.
#include "zip/extract/inflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>

#include "zip/extract/decoder_test_util.h"
#include "zip/extract/zlib_test_util.h"

using namespace kavri_test;

namespace {

// Inputs of each kind, each crossing the 64 KiB window several times.
struct Input {
  const char* name;
  Bytes data;
};

std::vector<Input> sample_inputs() {
  std::mt19937 rng(42);
  std::vector<Input> v;
  {
    static const char* words[] = {"the ",      "volunteer ", "computing ", "wrapper ",
                                  "runs ",     "tasks ",     "and ",       "reports ",
                                  "progress ", "to ",        "its ",       "client.\n"};
    Bytes t;
    while (t.size() < 300000) {
      const char* w = words[rng() % 12];
      t.insert(t.end(), w, w + std::char_traits<char>::length(w));
    }
    v.push_back({"text", t});
  }
  {
    Bytes b(260000);
    for (std::size_t i = 0; i < b.size(); ++i)
      b[i] = static_cast<unsigned char>((i % 7 == 0) ? rng() : (i * 31 / 13) & 0xFF);
    v.push_back({"binary", b});
  }
  {
    Bytes r(200000);
    for (auto& c : r) c = static_cast<unsigned char>(rng());
    v.push_back({"incompressible", r});
  }
  {
    // Long runs and a block repeated at distances just under 32 KiB.
    Bytes l(150000, 'z');
    Bytes block(32000);
    for (auto& c : block) c = static_cast<unsigned char>(rng());
    for (int k = 0; k < 5; ++k) l.insert(l.end(), block.begin(), block.end());
    l.insert(l.end(), 70000, '\0');
    v.push_back({"long-repeat", l});
  }
  v.push_back({"empty", Bytes{}});
  return v;
}

}  // namespace

TEST(Inflate, DecodesZlibStreamsOfEveryLevelAndStrategy) {
  const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
  auto st = new_state();  // one state for all: fixed tables stay cached
  for (const Input& in : sample_inputs()) {
    for (int level = 0; level <= 9; ++level) {
      for (int strategy : strategies) {
        SCOPED_TRACE(testing::Message()
                     << in.name << " level " << level << " strategy " << strategy);
        const Bytes z = zlib_raw_deflate(in.data, level, strategy);
        // Input in archive-sized pieces, and for the default strategy also
        // in tiny pieces that end inside codes.
        const std::size_t chunk = strategy == Z_DEFAULT_STRATEGY && level == 6 ? 7 : 8192;
        Outcome o = decode(*st, CODEC::INFLATE, z, {chunk});
        ASSERT_EQ(DECODE_OK, o.status);
        ASSERT_TRUE(o.out == in.data);
        // Every flush but the last hands out a whole window.
        for (std::size_t i = 0; i + 1 < o.flushes.size(); ++i)
          EXPECT_EQ(DECODER_WSIZE, o.flushes[i]);
        EXPECT_EQ(in.data.size() / DECODER_WSIZE + 1, o.flushes.size());
      }
    }
  }
}

TEST(Inflate, FlushErrorStopsAtOnce) {
  const Input in = sample_inputs()[0];
  const Bytes z = zlib_raw_deflate(in.data, 6, Z_DEFAULT_STRATEGY);
  auto st = new_state();
  for (int fail_at : {0, 1}) {
    Outcome o = decode(*st, CODEC::INFLATE, z, {0, 0, 0, fail_at});
    EXPECT_EQ(DECODE_WRITE_FAILED, o.status);
    EXPECT_EQ(static_cast<std::size_t>(fail_at + 1), o.flushes.size());
  }
  // The final flush's status is the result too.
  Outcome o = decode(*st, CODEC::INFLATE, zlib_raw_deflate(to_bytes("abc"), 6, 0), {0, 0, 0, 0});
  EXPECT_EQ(DECODE_WRITE_FAILED, o.status);
}

TEST(Inflate, TruncatedStreamsFailAndNeverSucceed) {
  const Bytes data =
      to_bytes(std::string(3000, 'q') + "some text that varies 0123456789 and more text");
  const Bytes z = zlib_raw_deflate(data, 9, Z_DEFAULT_STRATEGY);
  auto st = new_state();
  for (std::size_t cut = 0; cut + 1 < z.size(); ++cut) {
    SCOPED_TRACE(cut);
    Outcome o = decode(*st, CODEC::INFLATE, Bytes(z.begin(), z.begin() + cut));
    EXPECT_NE(DECODE_OK, o.status);
  }
}

// ---- Hand-built streams -----------------------------------------------------

namespace {

// Writes a fixed-code literal/length symbol (RFC 1951 3.2.6).
void fixed_sym(BitWriter& b, unsigned sym) {
  if (sym < 144)
    b.put_code(0x30 + sym, 8);
  else if (sym < 256)
    b.put_code(0x190 + sym - 144, 9);
  else if (sym < 280)
    b.put_code(sym - 256, 7);
  else
    b.put_code(0xC0 + sym - 280, 8);
}

// A stored block holding 'n' copies of 'c'.
void stored_block(BitWriter& b, bool final, std::size_t n, unsigned char c) {
  b.put(final ? 1 : 0, 1);
  b.put(0, 2);  // BTYPE 00
  b.align();
  b.put(static_cast<std::uint32_t>(n), 16);            // LEN
  b.put(static_cast<std::uint32_t>(~n) & 0xFFFF, 16);  // NLEN
  for (std::size_t i = 0; i < n; ++i) b.put_byte(c);
}

// Dynamic block header whose literal/length lengths are 'lit' (HLIT =
// lit.size()) and distance lengths 'dist', sent with a code-length code
// of 5 bits per symbol for 0..15 (lengths 5,5,...) kept simple: every
// length is sent as a literal code-length symbol.
void dynamic_header(BitWriter& b, bool final, const std::vector<unsigned>& lit,
                    const std::vector<unsigned>& dist) {
  b.put(final ? 1 : 0, 1);
  b.put(2, 2);                                             // BTYPE 10
  b.put(static_cast<std::uint32_t>(lit.size() - 257), 5);  // HLIT
  b.put(static_cast<std::uint32_t>(dist.size() - 1), 5);   // HDIST
  // Code-length code: symbols 0..15 with 4 bits each (complete: 16 codes).
  static const unsigned order[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                     11, 4,  12, 3, 13, 2, 14, 1, 15};
  b.put(19 - 4, 4);  // HCLEN: all 19
  std::vector<unsigned> cl(19, 0);
  for (unsigned s = 0; s < 16; ++s) cl[s] = 4;
  for (unsigned i = 0; i < 19; ++i) b.put(cl[order[i]], 3);
  const auto codes = canonical_codes(cl);
  for (unsigned l : lit) b.put_code(codes[l], 4);
  for (unsigned l : dist) b.put_code(codes[l], 4);
}

}  // namespace

TEST(Inflate, HandBuiltStreams) {
  struct Case {
    const char* name;
    Bytes stream;
    int status;
    std::string out;  // expected output when status is 0
  };
  std::vector<Case> cases;
  {
    BitWriter b;
    stored_block(b, true, 0, 0);
    cases.push_back({"empty stored final block", b.bytes(), DECODE_OK, ""});
  }
  {
    BitWriter b;
    b.put(1, 1);
    b.put(0, 2);
    b.align();
    b.put(3, 16);       // LEN 3
    b.put(0xFFFB, 16);  // NLEN: not ~3
    b.put_byte('a');
    b.put_byte('b');
    b.put_byte('c');
    cases.push_back({"stored NLEN mismatch", b.bytes(), DECODE_BAD_DATA, ""});
  }
  {
    BitWriter b;
    b.put(1, 1);
    b.put(3, 2);  // BTYPE 11
    cases.push_back({"block type 3", b.bytes(), DECODE_INVALID, ""});
  }
  {
    BitWriter b;
    b.put(1, 1);
    b.put(2, 2);
    b.put(0, 5);                              // HLIT 257
    b.put(0, 5);                              // HDIST 1
    b.put(0, 4);                              // HCLEN 4: lengths of 16, 17, 18, 0
    for (int i = 0; i < 4; ++i) b.put(1, 3);  // four 1-bit codes: over-subscribed
    cases.push_back({"over-subscribed code-length code", b.bytes(), DECODE_INVALID, ""});
  }
  {
    // Literal/length code: 'A' and end of block, 1 bit each; no distance codes.
    std::vector<unsigned> lit(257, 0);
    lit['A'] = 1;
    lit[256] = 1;
    BitWriter b;
    dynamic_header(b, true, lit, {0});
    b.put_code(0, 1);  // 'A'
    b.put_code(0, 1);  // 'A'
    b.put_code(1, 1);  // end of block
    cases.push_back({"HLIT 257 and no distance codes", b.bytes(), DECODE_OK, "AA"});
    // The counts are accepted up to their field maxima: HLIT 288, HDIST 32.
    std::vector<unsigned> lit288 = lit;
    lit288.resize(288, 0);
    std::vector<unsigned> dist32(32, 0);
    dist32[0] = 1;
    BitWriter m2;
    dynamic_header(m2, true, lit288, dist32);
    m2.put_code(0, 1);  // 'A'
    m2.put_code(1, 1);  // end of block
    cases.push_back({"HLIT 288 and HDIST 32", m2.bytes(), DECODE_OK, "A"});
    lit.push_back(0);  // HLIT 258, code 257 unused
    BitWriter c;
    dynamic_header(c, true, lit, {0});
    c.put_code(0, 1);
    c.put_code(1, 1);
    cases.push_back({"HLIT 258 and no distance codes", c.bytes(), DECODE_BAD_DATA, ""});
  }
  {
    // Code-length code: 18 with 1 bit (code 0), 0 and 1 with 2 bits (10,
    // 11). Two runs of 138 zeros pass the 258 lengths of HLIT 257 + HDIST 1.
    BitWriter b;
    b.put(1, 1);
    b.put(2, 2);
    b.put(0, 5);   // HLIT 257
    b.put(0, 5);   // HDIST 1
    b.put(14, 4);  // HCLEN 18: up to the length of symbol 1
    static const unsigned order[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                       11, 4,  12, 3, 13, 2, 14, 1, 15};
    for (int i = 0; i < 18; ++i) b.put(order[i] == 18 ? 1 : (order[i] <= 1 ? 2 : 0), 3);
    for (int k = 0; k < 2; ++k) {
      b.put_code(0, 1);  // 18
      b.put(127, 7);     // 11 + 127 zeros
    }
    cases.push_back({"length repeat past the end", b.bytes(), DECODE_BAD_DATA, ""});
  }
  {
    // 'A' 1 bit, end of block and length 3 (code 257) 2 bits each; the
    // distance code is incomplete: code 0 (distance 1) with 1 bit, code 1
    // (distance 2) with 2 bits, leaving '11' undefined.
    std::vector<unsigned> lit(258, 0);
    lit['A'] = 1;
    lit[256] = 2;
    lit[257] = 2;
    BitWriter b;
    dynamic_header(b, true, lit, {1, 2});
    b.put_code(0, 1);  // 'A'
    b.put_code(3, 2);  // length 3
    b.put_code(0, 1);  // distance 1
    b.put_code(2, 2);  // end of block
    cases.push_back({"incomplete distance code", b.bytes(), DECODE_OK, "AAAA"});
    BitWriter c;
    dynamic_header(c, true, lit, {1, 2});
    c.put_code(0, 1);  // 'A'
    c.put_code(3, 2);  // length 3
    c.put_code(3, 2);  // the undefined distance code
    cases.push_back({"undefined distance code", c.bytes(), DECODE_BAD_DATA, ""});
  }
  {
    BitWriter b;
    b.put(1, 1);
    b.put(1, 2);  // fixed codes
    fixed_sym(b, 'a');
    fixed_sym(b, 257);  // length 3
    b.put_code(1, 5);   // distance code 1: distance 2, one byte before the output
    fixed_sym(b, 256);
    cases.push_back({"distance before the start of the output", b.bytes(), DECODE_BAD_DATA, ""});
  }
  {
    BitWriter b;
    b.put(1, 1);
    b.put(1, 2);
    fixed_sym(b, 'a');
    fixed_sym(b, 286);  // undefined length code
    cases.push_back({"length code 286", b.bytes(), DECODE_BAD_DATA, ""});
  }
  {
    // 'a' then end of block, whose 7 zero bits are the last 2 bits of the
    // third byte and beyond: with the third byte missing the stream ends a
    // few bits short of its last code, which is allowed.
    BitWriter b;
    b.put(1, 1);
    b.put(1, 2);
    fixed_sym(b, 'a');
    fixed_sym(b, 256);
    Bytes s = b.bytes();
    ASSERT_EQ(3u, s.size());
    cases.push_back(
        {"last code a few bits short", Bytes(s.begin(), s.begin() + 2), DECODE_OK, "a"});
    cases.push_back({"stream far too short", Bytes(s.begin(), s.begin() + 1), DECODE_BAD_DATA, ""});
  }
  cases.push_back({"no data at all", Bytes{}, DECODE_BAD_DATA, ""});

  auto st = new_state();
  for (const Case& c : cases) {
    // Each stream is decoded as it is, ending exactly at the data (the
    // careful loop), and followed by 40 spare bytes, which let the fast
    // loop run; the cases about the end of the data only the first way.
    const std::string name = c.name;
    const bool about_the_end = name.find("short") != std::string::npos || name == "no data at all";
    for (bool padded : {false, true}) {
      if (padded && about_the_end) continue;
      Bytes s = c.stream;
      if (padded) s.insert(s.end(), 40, 0xA5);
      for (CODEC codec : {CODEC::INFLATE, CODEC::INFLATE64}) {
        SCOPED_TRACE(testing::Message() << c.name << (codec == CODEC::INFLATE64 ? " (64)" : "")
                                        << (padded ? " padded" : ""));
        Outcome o = decode(*st, codec, s);
        EXPECT_EQ(c.status, o.status);
        if (c.status == DECODE_OK) {
          EXPECT_EQ(c.out, std::string(o.out.begin(), o.out.end()));
        }
      }
    }
  }
}

TEST(Inflate, Length285AndDistanceCodes30And31DifferInDeflate64) {
  auto st = new_state();
  // 'a', then length code 285 (Deflate: 258; Deflate64: 3 + 16 extra bits,
  // here 1000) at distance 1.
  BitWriter b;
  b.put(1, 1);
  b.put(1, 2);
  fixed_sym(b, 'a');
  fixed_sym(b, 285);
  b.put(1000, 16);   // read only by Deflate64
  b.put_code(0, 5);  // distance 1
  fixed_sym(b, 256);
  const Bytes s = b.bytes();
  Outcome o64 = decode(*st, CODEC::INFLATE64, s);
  EXPECT_EQ(DECODE_OK, o64.status);
  EXPECT_EQ(Bytes(1 + 1003, 'a'), o64.out);
  // Deflate reads no extra bits: 258 bytes, then the extra bits are taken
  // as the next codes, so the result is not the Deflate64 one.
  Outcome o = decode(*st, CODEC::INFLATE, s);
  EXPECT_TRUE(o.status != DECODE_OK || o.out != o64.out);
  {
    BitWriter d;
    d.put(1, 1);
    d.put(1, 2);
    fixed_sym(d, 'a');
    fixed_sym(d, 285);  // Deflate: 258
    d.put_code(0, 5);
    fixed_sym(d, 256);
    Outcome od = decode(*st, CODEC::INFLATE, d.bytes());
    EXPECT_EQ(DECODE_OK, od.status);
    EXPECT_EQ(Bytes(259, 'a'), od.out);
  }

  {
    // The longest Deflate64 match, 3 + 65535, crosses the window end.
    BitWriter d;
    d.put(1, 1);
    d.put(1, 2);
    fixed_sym(d, 'a');
    fixed_sym(d, 'b');
    fixed_sym(d, 285);
    d.put(65535, 16);
    d.put_code(1, 5);  // distance 2
    fixed_sym(d, 256);
    for (std::size_t pad : {0, 40}) {
      Bytes s = d.bytes();
      s.insert(s.end(), pad, 0);  // spare bytes let the fast loop run
      Outcome od = decode(*st, CODEC::INFLATE64, s);
      EXPECT_EQ(DECODE_OK, od.status);
      EXPECT_EQ((std::vector<std::size_t>{65536, 4}), od.flushes);
      ASSERT_EQ(65540u, od.out.size());
      for (std::size_t i = 0; i < od.out.size(); ++i) ASSERT_EQ(i % 2 ? 'b' : 'a', od.out[i]) << i;
    }
  }

  // 50000 stored bytes (a pattern), then a fixed block copying 5 bytes from
  // distance code 30 (32769 + 14 extra bits = 100 -> 32869) and 31
  // (49153 + 0): valid only in Deflate64.
  BitWriter c;
  Bytes pattern;
  for (int i = 0; i < 50000; ++i) pattern.push_back(static_cast<unsigned char>(i * 7 + i / 256));
  for (int part = 0; part < 2; ++part) {
    c.put(0, 1);
    c.put(0, 2);
    c.align();
    c.put(25000, 16);
    c.put(~25000u & 0xFFFF, 16);
    for (int i = 0; i < 25000; ++i) c.put_byte(pattern[part * 25000 + i]);
  }
  c.put(1, 1);
  c.put(1, 2);
  fixed_sym(c, 259);  // length 5
  c.put_code(30, 5);
  c.put(100, 14);
  fixed_sym(c, 259);
  c.put_code(31, 5);
  c.put(0, 14);
  fixed_sym(c, 256);
  const Bytes far = c.bytes();
  Bytes want = pattern;
  for (int i = 0; i < 5; ++i) want.push_back(pattern[50000 - 32869 + i]);
  for (int i = 0; i < 5; ++i) want.push_back(want[50005 - 49153 + i]);
  Outcome f64 = decode(*st, CODEC::INFLATE64, far, {1000});
  EXPECT_EQ(DECODE_OK, f64.status);
  EXPECT_TRUE(f64.out == want);
  EXPECT_EQ(DECODE_BAD_DATA, decode(*st, CODEC::INFLATE, far).status);
}

TEST(Inflate, ExactWindowIsFlushedFullThenEmpty) {
  // 65535 + 1 stored bytes: one full window, then an empty final flush.
  BitWriter b;
  stored_block(b, false, 65535, 'x');
  stored_block(b, true, 1, 'y');
  auto st = new_state();
  Outcome o = decode(*st, CODEC::INFLATE, b.bytes(), {8192});
  EXPECT_EQ(DECODE_OK, o.status);
  EXPECT_EQ((std::vector<std::size_t>{65536, 0}), o.flushes);
  EXPECT_EQ(65536u, o.out.size());
  EXPECT_EQ('y', o.out.back());
}

TEST(Inflate, MatchesAcrossTheWindowEdge) {
  // Matches at distance 1..300 whose copies wrap the window end: zlib
  // output of a short-period input, decoded in pieces that end anywhere.
  Bytes data;
  std::mt19937 rng(3);
  while (data.size() < 200000) {
    const std::size_t period = 1 + rng() % 300;
    const std::size_t reps = 1 + rng() % 2000;
    Bytes unit(period);
    for (auto& c : unit) c = static_cast<unsigned char>(rng());
    for (std::size_t i = 0; i < reps && data.size() < 200000; ++i)
      data.insert(data.end(), unit.begin(), unit.end());
  }
  const Bytes z = zlib_raw_deflate(data, 9, Z_DEFAULT_STRATEGY);
  auto st = new_state();
  for (std::size_t chunk : {std::size_t{1}, std::size_t{13}, std::size_t{8192}, std::size_t{0}}) {
    SCOPED_TRACE(chunk);
    Outcome o = decode(*st, CODEC::INFLATE, z, {chunk});
    ASSERT_EQ(DECODE_OK, o.status);
    EXPECT_TRUE(o.out == data);
  }
}
