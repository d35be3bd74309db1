// Tests of the Deflate compressor: every stream is decoded with zlib's raw
// inflate (the independent reference) and compared byte for byte; sizes
// are compared with zlib's level 9 on realistic inputs.
#include "zip/write/deflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "test_support/sample_data.h"
#include "test_support/test_util.h"
#include "zip/write/deflate_state.h"
#include "zip/write/deflate_test_hooks.h"
#include "zip/write/deflate_tokens_test_util.h"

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
  EXPECT_EQ(0, deflate_memory(in.data(), in.size(), level, allow_whole_store, &c.data, &c.result));
  EXPECT_EQ(static_cast<std::int64_t>(c.data.size()), c.result.compressed_len);
  return c;
}

Bytes text_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

/// Checks the limits every stream of ours keeps: matches of 3 to 258 bytes
/// no farther back than 32506 (3-byte ones no farther than 4096), and
/// blocks of at most 32767 symbols. Returns the blocks.
std::vector<kavri_test::Block> check_limits(const Bytes& stream) {
  std::vector<kavri_test::Block> blocks;
  EXPECT_TRUE(kavri_test::parse(stream, &blocks));
  for (const auto& b : blocks) {
    EXPECT_LE(b.tokens.size(), 32767u);
    for (const auto& t : b.tokens) {
      if (t.length == 0) continue;
      EXPECT_GE(t.length, 3u);
      EXPECT_LE(t.length, 258u);
      EXPECT_LE(t.distance, 32506u);
      if (t.length == 3) {
        EXPECT_LE(t.distance, 4096u);
      }
    }
  }
  return blocks;
}

/// The matches of a stream, in order, as (length, distance).
std::vector<kavri_test::Token> matches_of(const Bytes& stream) {
  std::vector<kavri_test::Token> out;
  for (const auto& b : check_limits(stream)) {
    for (const auto& t : b.tokens) {
      if (t.length != 0) out.push_back(t);
    }
  }
  return out;
}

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
    out.insert(out.end(), piece.begin() + static_cast<long>(from),
               piece.begin() + static_cast<long>(from + take));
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
  for (std::size_t i = 0; i < alternating.size(); ++i)
    alternating[i] = static_cast<unsigned char>((i / 3) % 7);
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
    EXPECT_EQ(ZIP_METHOD_DEFLATED, z.result.method);
    Bytes back;
    ASSERT_TRUE(zlib_inflate_raw(z.data, c.input.size(), &back));
    EXPECT_TRUE(back == c.input);
    check_limits(z.data);
  }
}

TEST(Deflate, LargeInputRoundTrips) {
  // Hundreds of window slides; 100 MB runs in the slow tests.
  const Bytes input = mixed_input(6u << 20);
  const Compressed z = compress(input, true);
  EXPECT_EQ(ZIP_METHOD_DEFLATED, z.result.method);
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
      {"english text", kavri_sample::english_text(1u << 20), 0.01},
      {"source code",
       kavri_sample::source_code(
           kavri_test::source_path(""),
           {"lib", "zip", "zip/write", "zip/extract", "regexp", "api", "wrapper", "test_support"}),
       0.01},
      {"binary table", kavri_sample::binary_table(1u << 20), 0.01},
      // Pieces of text, table and noise of 10 to 40 KB: blocks of up to
      // 32767 symbols straddle the changes of kind more often than zlib's
      // blocks of 16383, which costs about 2%.
      {"mixed", mixed_input(2u << 20), 0.025},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_GT(c.input.size(), 20000u);
    const std::size_t ours = compress(c.input).data.size();
    const std::size_t ref = zlib_level9_size(c.input);
    RecordProperty(c.name, std::to_string(ours) + " vs " + std::to_string(ref));
    EXPECT_LE(static_cast<double>(ours), static_cast<double>(ref) * (1.0 + c.tolerance))
        << ours << " vs zlib " << ref;
    EXPECT_GE(static_cast<double>(ours), static_cast<double>(ref) * 0.97)
        << ours << " vs zlib " << ref;
  }
}

TEST(Deflate, SameBytesAsTheClassicCompressorAroundTheStoredChoice) {
  // The model of this compressor is the classic level 9 of gzip (-9n): its
  // Deflate stream must come out byte for byte. Random bytes with a
  // growing share of four frequent values put blocks on both sides of the
  // choice between a stored block and coded ones, where a shortcut of the
  // block coder would show.
  Bytes input;
  std::mt19937 rng(61);
  for (unsigned share : {0u, 2u, 4u, 6u, 8u, 12u, 16u, 24u}) {  // per cent
    for (int i = 0; i < 40000; ++i) {
      unsigned b = rng() & 0xFF;
      if (rng() % 100 < share) b = rng() % 4;
      input.push_back(static_cast<unsigned char>(b));
    }
  }
  kavri_test::ScopedTempDir dir;
  ASSERT_TRUE(kavri_test::write_file(dir.file("in"), std::string(input.begin(), input.end())));
  const kavri_test::RunResult r = kavri_test::run_program({"gzip", "-9n", "-c", dir.file("in")});
  ASSERT_EQ(0, r.status) << r.err;
  ASSERT_GT(r.out.size(), 18u);
  const Bytes model(r.out.begin() + 10, r.out.end() - 8);  // the header and trailer off
  const Compressed c = compress(input);
  EXPECT_TRUE(c.data == model);
  unsigned stored = 0, coded = 0;
  for (const kavri_test::Block& b : check_limits(c.data)) ++(b.type == 0 ? stored : coded);
  EXPECT_GT(stored, 0u);
  EXPECT_GT(coded, 0u);
}

TEST(Deflate, StoreAndBlockEndDecisions) {
  struct Case {
    const char* name;
    Bytes input;
    std::uint16_t method;
  };
  const Case cases[] = {
      {"empty", {}, ZIP_METHOD_STORED},
      {"six printable bytes", text_of("abcdef"), ZIP_METHOD_STORED},
      {"short random", kavri_sample::random_bytes(3000), ZIP_METHOD_STORED},
      {"100000 zeros", Bytes(100000, 0), ZIP_METHOD_DEFLATED},
      {"short text", text_of("the cat and the hat and the bat and the rat sat on the mat\n"),
       ZIP_METHOD_DEFLATED},
      // More than one block: never stored whole, even though nothing
      // shrinks; the blocks themselves are stored.
      {"long random", kavri_sample::random_bytes(150000), ZIP_METHOD_DEFLATED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Compressed z = compress(c.input, true);
    EXPECT_EQ(c.method, z.result.method);
    EXPECT_EQ(ZIP_FLAG_DEFLATE_MAX, z.result.flags);
    if (z.result.method == ZIP_METHOD_STORED) {
      EXPECT_TRUE(z.data == c.input);
    } else {
      Bytes back;
      ASSERT_TRUE(zlib_inflate_raw(z.data, c.input.size(), &back));
      EXPECT_TRUE(back == c.input);
      EXPECT_LE(z.data.size(), c.input.size() + c.input.size() / 1000 + 16);
    }
  }
  // Random data crossing blocks goes out in stored blocks.
  const auto blocks = check_limits(compress(kavri_sample::random_bytes(150000), true).data);
  ASSERT_GE(blocks.size(), 2u);
  EXPECT_EQ(0u, blocks[0].type);
  // Sixteen-valued noise codes in about 4 bits a byte: coded blocks that
  // end at the symbol limit.
  Bytes nibbles = kavri_sample::random_bytes(200000, 23);
  for (auto& b : nibbles) b &= 0x0F;
  const auto coded = check_limits(compress(nibbles, true).data);
  ASSERT_GE(coded.size(), 2u);
  EXPECT_NE(0u, coded[0].type);
  EXPECT_EQ(32767u, coded[0].tokens.size());

  // Few but long matches: the estimate ends the block after 4096 symbols.
  Bytes sparse;
  const Bytes noise = kavri_sample::random_bytes(2000000, 24);
  for (std::size_t i = 0; sparse.size() < 400000; ++i) {
    sparse.insert(sparse.end(), noise.begin() + static_cast<long>(i * 20),
                  noise.begin() + static_cast<long>(i * 20 + 20));
    if (sparse.size() > 1000) {
      const std::size_t from = sparse.size() - 1000;
      sparse.insert(sparse.end(), sparse.begin() + static_cast<long>(from),
                    sparse.begin() + static_cast<long>(from + 200));
    }
  }
  const auto early = check_limits(compress(sparse, true).data);
  ASSERT_GE(early.size(), 2u);
  EXPECT_EQ(4096u, early[0].tokens.size());
}

TEST(Deflate, LevelsAndFlags) {
  struct Case {
    int level;
    int rc;
    std::uint16_t flags;
  };
  const Case cases[] = {
      {0, ENCODER_ERR_LOGIC, 0},
      {10, ENCODER_ERR_LOGIC, 0},
      {-1, ENCODER_ERR_LOGIC, 0},
      {1, 0, ZIP_FLAG_DEFLATE_FAST},
      {2, 0, ZIP_FLAG_DEFLATE_FAST},
      {3, 0, 0},
      {4, 0, 0},
      {6, 0, 0},
      {7, 0, 0},
      {8, 0, ZIP_FLAG_DEFLATE_MAX},
      {9, 0, ZIP_FLAG_DEFLATE_MAX},
  };
  const Bytes input = mixed_input(200000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    Bytes out;
    DEFLATE_MEMORY_RESULT r;
    EXPECT_EQ(c.rc, deflate_memory(input.data(), input.size(), c.level, false, &out, &r));
    EXPECT_EQ(c.flags, r.flags);
    if (c.rc != 0) {
      EXPECT_STREQ("bad pack level", deflate_error_text());
      EXPECT_TRUE(out.empty());
      continue;
    }
    EXPECT_STREQ("", deflate_error_text());
    Bytes back;
    ASSERT_TRUE(zlib_inflate_raw(out, input.size(), &back));
    EXPECT_TRUE(back == input);
  }
}

TEST(Deflate, TextOrBinaryFromFirstBlockLiterals) {
  struct Case {
    const char* name;
    Bytes input;
    std::uint16_t type;
  };
  Bytes text_then_binary = kavri_sample::english_text(300000);
  const Bytes noise = kavri_sample::random_bytes(5000);
  text_then_binary.insert(text_then_binary.end(), noise.begin(), noise.end());
  const Case cases[] = {
      {"plain text", text_of("Hello, world.\nSecond line.\n"), ZIP_INTERNAL_TEXT},
      {"escape and bell in text", text_of("\x1b[1mbold\x1b[0m and a bell \x07 here\n"),
       ZIP_INTERNAL_TEXT},
      {"printable without line ends", text_of("abc"), ZIP_INTERNAL_TEXT},
      {"high bytes only", text_of("\xc3\xa9\xc3\xa8"), ZIP_INTERNAL_TEXT},
      {"tab only", text_of("\t\t"), ZIP_INTERNAL_TEXT},
      {"zero byte literal", text_of(std::string("some text\0more", 14)), ZIP_INTERNAL_BINARY},
      {"control 0x1f",
       text_of("a\x1f"
               "b"),
       ZIP_INTERNAL_BINARY},
      {"neutral controls only", text_of("\x0b\x0c\x08\x1a"), ZIP_INTERNAL_BINARY},
      {"empty", {}, ZIP_INTERNAL_BINARY},
      {"binary after the first block", text_then_binary, ZIP_INTERNAL_TEXT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.type, compress(c.input).result.file_type);
  }
  // The binary tail really lies in a later block.
  ASSERT_GE(check_limits(compress(text_then_binary).data).size(), 2u);
}

TEST(Deflate, MatchChoices) {
  // 100000 zeros: one literal, then matches of 258 bytes at distance 1.
  const auto zeros = matches_of(compress(Bytes(100000, 0)).data);
  ASSERT_GE(zeros.size(), 380u);
  for (std::size_t i = 0; i + 1 < zeros.size(); ++i) {
    EXPECT_EQ(258u, zeros[i].length);
    EXPECT_EQ(1u, zeros[i].distance);
  }

  // Two identical 300-byte runs: matched 30000 bytes apart, not 40000.
  const Bytes run = kavri_sample::random_bytes(300, 21);
  for (std::size_t gap : {30000u, 40000u}) {
    SCOPED_TRACE(gap);
    Bytes in = run;
    const Bytes filler = kavri_sample::random_bytes(gap, 22);
    in.insert(in.end(), filler.begin(), filler.end());
    in.insert(in.end(), run.begin(), run.end());
    bool long_match = false;
    for (const auto& m : matches_of(compress(in).data)) {
      if (m.length >= 100) {
        long_match = true;
        EXPECT_EQ(gap + 300, m.distance);
      }
    }
    EXPECT_EQ(gap < 32506, long_match);
  }

  // A 3-byte match is used up to 4096 bytes back, not farther.
  for (std::size_t gap : {3000u, 5000u}) {
    SCOPED_TRACE(gap);
    Bytes in = text_of("-QJX");  // position 0 never starts a match
    for (std::size_t i = 0; i < gap; ++i)
      in.push_back(static_cast<unsigned char>('a' + (i * 7 + i / 26) % 26));
    in.insert(in.end(), {'Q', 'J', 'X', '#', '%', '&'});
    std::size_t found = 0;
    for (const auto& m : matches_of(compress(in).data)) {
      if (m.distance == gap + 3) {
        EXPECT_EQ(3u, m.length);
        ++found;
      }
    }
    EXPECT_EQ(gap + 3 <= 4096 ? 1u : 0u, found);
  }

  // Among equally long matches the nearest wins.
  Bytes in = text_of("0123456789");
  in.insert(in.end(), 100, 'x');
  in.insert(in.end(), {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'});
  in.insert(in.end(), 100, 'y');
  in.insert(in.end(), {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'z'});
  const auto m = matches_of(compress(in).data);
  ASSERT_FALSE(m.empty());
  EXPECT_EQ(10u, m.back().length);
  EXPECT_EQ(110u, m.back().distance);
}

TEST(Deflate, OutputIsDeterministic) {
  const Bytes a = mixed_input(300000);
  const Bytes b = kavri_sample::english_text(5000, 9);
  const Compressed first = compress(a, true);
  // Another entry in between leaves nothing behind that changes the next.
  compress(b, true);
  compress(Bytes(70000, 0xAA), true);
  const Compressed again = compress(a, true);
  EXPECT_TRUE(first.data == again.data);
  // The short entry's window tail held bytes of the long one before.
  const Compressed b1 = compress(b, true);
  compress(a, true);
  EXPECT_TRUE(compress(b, true).data == b1.data);
}

TEST(Deflate, SearchAcceleratorChangesNoOutput) {
  // The keyed chains must find exactly what the plain hash-chain walk
  // finds: same matches, same bytes, at every level.
  struct Case {
    const char* name;
    Bytes input;
  };
  Bytes runs;
  for (unsigned i = 0; runs.size() < 200000; ++i)
    runs.insert(runs.end(), 1 + (i * 37) % 300, static_cast<unsigned char>(i % 3));
  Bytes periodic;
  for (unsigned i = 0; periodic.size() < 150000; ++i)
    periodic.push_back(static_cast<unsigned char>("abcab"[i % 5] + (i / 9973) % 2));
  // Long stretches of incompressible bytes, where the keyed chains are
  // filled only when a search needs them, around text, where they are kept
  // as positions are inserted; pieces of the noise repeated within the
  // window make searches there bring the chains up to date across slides.
  Bytes stretches = kavri_sample::random_bytes(120000, 51);
  const auto repeat = [&stretches](std::size_t from, std::size_t to) {
    const Bytes piece(stretches.begin() + static_cast<long>(from),
                      stretches.begin() + static_cast<long>(to));
    stretches.insert(stretches.end(), piece.begin(), piece.end());
  };
  repeat(100000, 110000);
  for (const Bytes& piece :
       {kavri_sample::random_bytes(60000, 53), kavri_sample::english_text(150000, 52),
        kavri_sample::random_bytes(100000, 54)})
    stretches.insert(stretches.end(), piece.begin(), piece.end());
  repeat(stretches.size() - 20000, stretches.size() - 5000);
  // Real files of the kinds the searches meet: machine code (this test
  // program, whose zero runs and repeated instruction sequences make long
  // chains) and source text (whose indentation makes runs of blanks).
  const std::string self = kavri_test::read_file("/proc/self/exe");
  const Bytes machine(self.begin(),
                      self.begin() + static_cast<long>(std::min<std::size_t>(self.size(), 600000)));
  const Bytes source =
      kavri_sample::source_code(kavri_test::source_path(""), {"zip/write", "zip/extract"});
  // Zero runs of 20 to 400 bytes between a few random bytes: the searches
  // skip the runs' positions, counting them against the chain limit.
  Bytes zero_runs;
  std::mt19937 rng(55);
  while (zero_runs.size() < 300000) {
    for (unsigned n = 2 + rng() % 11; n-- > 0;)
      zero_runs.push_back(static_cast<unsigned char>(rng() >> 24));
    zero_runs.insert(zero_runs.end(), 20 + rng() % 381, 0);
  }
  ASSERT_GT(machine.size(), 100000u);
  ASSERT_GT(source.size(), 100000u);
  const Case cases[] = {
      {"machine code", machine},
      {"source code", source},
      {"zero runs", zero_runs},
      {"english text", kavri_sample::english_text(200000, 41)},
      {"noise and text", stretches},
      {"binary table", kavri_sample::binary_table(200000, 42)},
      {"mixed", mixed_input(300000)},
      {"runs", runs},
      {"periodic", periodic},
      {"zeros", Bytes(70000, 0)},
      {"short text", text_of("abcabcabcabd abcabcabd the the the")},
  };
  const auto same_as_plain = [](const Bytes& input, int level) {
    const Compressed fast = compress(input, true, level);
    Bytes plain;
    EXPECT_EQ(
        0, deflate_memory_plain_search(input.data(), input.size(), level, true, &plain, nullptr));
    EXPECT_TRUE(fast.data == plain);
  };
  for (const Case& c : cases) {
    for (int level : {4, 6, 9}) {
      SCOPED_TRACE(testing::Message() << c.name << " level " << level);
      same_as_plain(c.input, level);
    }
  }
  // The last search of an input (after source text, whose blocks keep the
  // keyed chains), with three bytes left: it ends at the first candidate
  // that agrees in three ("qzxk"), not at an older one that agrees in four
  // with the zero byte after the input.
  Bytes tail_three(source.begin(), source.begin() + 60000);
  const Bytes ending = text_of(std::string("qzx\0, then qzxk; so qzx", 23));
  tail_three.insert(tail_three.end(), ending.begin(), ending.end());
  for (int level : {4, 6, 9}) {
    SCOPED_TRACE(testing::Message() << "three bytes left, level " << level);
    same_as_plain(tail_three, level);
  }
  // "@\0\0" hashes like three zero bytes: its second copy, after a zero
  // run, finds the first one only if the chain limit (16 candidates at
  // level 4, 128 at level 6) reaches past the run's positions.
  const Bytes tail = kavri_sample::random_bytes(600, 56);
  for (const auto& [level, chain] : {std::pair{4, 16u}, std::pair{6, 128u}}) {
    for (unsigned run = chain - 3; run <= chain + 1; ++run) {
      SCOPED_TRACE(testing::Message() << "zero run of " << run << " level " << level);
      Bytes input = text_of("A@");
      input.insert(input.end(), 2 + run, 0);
      input.push_back('@');
      input.insert(input.end(), 2, 0);
      input.insert(input.end(), tail.begin(), tail.end());
      same_as_plain(input, level);
    }
  }
}

namespace {

// A reader over a buffer that fails (-1) once 'fail_at' bytes are served.
struct FailingSource {
  const Bytes* data = nullptr;
  std::size_t pos = 0;
  std::size_t fail_at = 0;
};
FailingSource failing_source;

int failing_read(char* buf, unsigned size) {
  FailingSource& f = failing_source;
  if (f.pos >= f.fail_at) return -1;
  const std::size_t n = std::min<std::size_t>({size, f.fail_at - f.pos, f.data->size() - f.pos});
  std::memcpy(buf, f.data->data() + f.pos, n);
  f.pos += n;
  return static_cast<int>(n);
}

Bytes sink_bytes;
void sink(const char* buf, std::size_t len) { sink_bytes.insert(sink_bytes.end(), buf, buf + len); }

}  // namespace

TEST(Deflate, WriterSequenceWithReadErrorAndSmallBuffer) {
  // The writer's calling order, with a read error after 150000 bytes: the
  // entry holds exactly what was read. Output buffers of 1 and 4 (replaced
  // by an internal one), 16 and 1024 bytes give the same stream.
  const Bytes input = mixed_input(400000);
  const Bytes head(input.begin(), input.begin() + 150000);
  const Bytes expected = compress(head).data;
  for (unsigned size : {1u, 4u, 16u, 1024u}) {
    SCOPED_TRACE(size);
    failing_source = {&input, 0, head.size()};
    sink_bytes.clear();
    std::vector<char> outbuf(size);
    std::uint16_t attributes = ENCODER_TYPE_UNKNOWN;
    std::uint16_t method = ZIP_METHOD_DEFLATED;
    std::uint16_t flags = 0;
    set_read_buf(failing_read);
    set_whole_entry_store(false);
    bi_init(outbuf.data(), size, sink);
    ct_init(&attributes, &method);
    ASSERT_EQ(0, lm_init(9, &flags));
    const std::int64_t n = deflate_kavri();
    EXPECT_EQ(static_cast<std::int64_t>(sink_bytes.size()), n);
    set_whole_entry_store(true);
    EXPECT_EQ(ZIP_METHOD_DEFLATED, method);
    EXPECT_TRUE(sink_bytes == expected);
    Bytes back;
    ASSERT_TRUE(zlib_inflate_raw(sink_bytes, input.size(), &back));
    EXPECT_TRUE(back == head);
  }
}
