// Deflate64 members made by 7-Zip decode byte-exactly; the members are
// taken straight from the archive's local headers.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "test_support/test_util.h"
#include "zip/extract/decoder_test_util.h"
#include "zip/extract/inflate.h"

using namespace kavri_test;

namespace {

// The casts to unsigned char keep bytes of 0x80 and above from sign-extending into the high bits.
// The low byte comes first, so 09 00 reads as 9. The caller must ensure that at + 1 is inside the
// string.
unsigned get16(const std::string& s, std::size_t at) {
  return static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8;
}
std::uint32_t get32(const std::string& s, std::size_t at) {
  return get16(s, at) | get16(s, at + 2) << 16;
}

struct Member {
  std::string name;
  unsigned method;
  Bytes data;
  std::uint32_t crc;
};

// Walks the local headers: signature, version, flags, method, time, date,
// CRC-32, compressed size, size, name length, extra length, name, extra.
std::vector<Member> local_members(const std::string& zip) {
  std::vector<Member> v;
  std::size_t at = 0;
  // The fixed part of a local header is 30 bytes, so the size test covers each fixed field read
  // below. The walk ends at the first other signature, normally the central directory's.
  while (at + 30 <= zip.size() && get32(zip, at) == 0x04034b50u) {
    const unsigned flags = get16(zip, at + 6);
    // With bit 3 set the sizes may follow the data instead, and csize could not be used to find
    // the next header.
    EXPECT_EQ(0u, flags & 8) << "sizes must be in the local header";
    Member m;
    m.method = get16(zip, at + 8);
    m.crc = get32(zip, at + 14);
    const std::uint32_t csize = get32(zip, at + 18);
    const unsigned nlen = get16(zip, at + 26);
    const unsigned xlen = get16(zip, at + 28);
    m.name = zip.substr(at + 30, nlen);
    const std::size_t data_at = at + 30 + nlen + xlen;
    m.data.assign(zip.begin() + static_cast<std::ptrdiff_t>(data_at),
                  zip.begin() + static_cast<std::ptrdiff_t>(data_at + csize));
    v.push_back(m);
    at = data_at + csize;
  }
  return v;
}

}  // namespace

TEST(Deflate64, DecodesMembersMadeBy7Zip) {
  kavri_test::ScopedTempDir dir;
  std::mt19937 rng(11);
  std::vector<std::pair<std::string, std::string>> files;
  {
    // A random 50000-byte block repeated: matches at distance 50000.
    std::string block(50000, '\0');
    for (auto& c : block) c = static_cast<char>(rng());
    // Distance 50000 is over Deflate's limit of 32768 but within Deflate64's 65536.
    files.push_back({"far.bin", block + block + block + block});
  }
  {
    std::string text;
    while (text.size() < 400000)
      text += "line " + std::to_string(rng() % 5000) + " of the job's output file\n";
    files.push_back({"text.txt", text});
  }
  {
    std::string mixed;
    while (mixed.size() < 300000) {
      const std::size_t n = 1 + rng() % 40000;
      if (rng() % 2)
        mixed += std::string(n, static_cast<char>(rng()));
      else
        for (std::size_t i = 0; i < n; ++i) mixed += static_cast<char>(rng() % 16);
    }
    files.push_back({"mixed.bin", mixed});
  }
  files.push_back({"run.bin", std::string(200000, 'z')});
  std::vector<std::string> argv = {"7z", "a", "-tzip", "-mm=Deflate64", "-bd", "out.zip"};
  for (const auto& f : files) {
    ASSERT_TRUE(kavri_test::write_file(dir.file(f.first), f.second));
    argv.push_back(f.first);
  }
  // Running inside the directory lets the bare file names resolve, and the entries are then stored
  // under the names that the lookup below compares.
  const kavri_test::RunResult r = kavri_test::run_program(argv, dir.path());
  if (r.status == 127 || r.status == -1) GTEST_SKIP() << "7z is not installed";
  ASSERT_EQ(0, r.status) << r.out << r.err;

  const std::vector<Member> members = local_members(kavri_test::read_file(dir.file("out.zip")));
  // Without this count, a walk that stopped early would leave members unchecked and still pass.
  ASSERT_EQ(files.size(), members.size());
  // One state serves all members, so each decode after the first also starts from a used state.
  auto st = new_state();
  for (const Member& m : members) {
    SCOPED_TRACE(m.name);
    EXPECT_EQ(9u, m.method);
    // Members are matched by name, so archive order does not matter. An unknown name leaves this
    // empty and the comparison fails.
    std::string want;
    for (const auto& f : files)
      if (f.first == m.name) want = f.second;
    // The 8192 sets Options::chunk, so larger members reach the decoder in several pieces.
    Outcome o = decode(*st, CODEC::INFLATE64, m.data, {8192});
    ASSERT_EQ(DECODE_OK, o.status);
    EXPECT_TRUE(o.out == to_bytes(want));
    if (m.name == "far.bin") {
      // Only matches beyond 32 KiB can make random data this small.
      EXPECT_LT(m.data.size(), want.size() / 3);
      // Plain Deflate cannot reach that far back.
      EXPECT_NE(DECODE_OK, decode(*st, CODEC::INFLATE, m.data).status);
    }
  }
}
