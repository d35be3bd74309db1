// Record layout of the archives the writer makes, field by field.
#include "zip/write/zip_records.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "test_support/test_util.h"
#include "zip/write/zip_write_format.h"
#include "zip/write/zip_writer.h"

namespace {

using kavri_test::RunResult;
using kavri_test::ScopedTempDir;

// The casts matter because plain char may be signed: a byte such as 0xA4 would otherwise widen to
// a negative int and set the upper bits. There is no range check here, so both bytes have to lie
// inside 'b'.
unsigned le16(const std::string& b, std::size_t off) {
  return static_cast<unsigned char>(b[off]) | static_cast<unsigned char>(b[off + 1]) << 8;
}
// The low half comes first, and the high half is widened before its shift. Bytes 50 4B 03 04 give
// 0x4B50 | 0x0403 << 16 = 0x04034B50.
std::uint32_t le32(const std::string& b, std::size_t off) {
  return le16(b, off) | static_cast<std::uint32_t>(le16(b, off + 2)) << 16;
}

// 'off' counts from the start of the record, not of the archive, so a table can be checked against
// the layout of one header.
struct Field {
  const char* what;
  std::size_t off;
  int size;  // 1, 2 or 4 bytes
  std::uint32_t want;
};

// Reads each field at base + off and compares it as a 32-bit value. A wrong value is reported and
// the loop goes on; a field past the end stops this helper, but the calling test still continues.
void expect_fields(const std::string& b, std::size_t base, std::initializer_list<Field> fields) {
  for (const Field& f : fields) {
    // The failing source line is the same for every field, so the trace is what tells which one
    // differed.
    SCOPED_TRACE(f.what);
    // Has to precede the read, since le16 and le32 index the string unchecked.
    ASSERT_LE(base + f.off + f.size, b.size());
    // Sizes other than 1 and 2 fall through to the four-byte read.
    const std::uint32_t got = f.size == 1   ? static_cast<unsigned char>(b[base + f.off])
                              : f.size == 2 ? le16(b, base + f.off)
                                            : le32(b, base + f.off);
    EXPECT_EQ(f.want, got);
  }
}

void set_times(const std::string& path, long mtime, long atime) {
  // utimes() takes the access time first, the reverse of this function's parameters. Microseconds
  // are zero, so the file carries exactly the seconds given.
  struct timeval tv[2] = {{atime, 0}, {mtime, 0}};
  ASSERT_EQ(0, ::utimes(path.c_str(), tv));
}

// Packs dir/out.zip as the system does ("-j9q"), in this process and in
// the time zone UTC.
RunResult zip_in(const ScopedTempDir& dir, const std::vector<std::string>& files) {
  ::setenv("TZ", "UTC0", 1);
  ::tzset();
  ZIP_REQUEST request;
  request.archive = dir.file("out.zip");
  // Full paths go in, but with keep_paths false the member name is the bare file name, which the
  // name lengths and offsets in the tests below depend on.
  for (const std::string& f : files) request.files.push_back(dir.file(f));
  request.level = 9;
  request.keep_paths = false;
  request.quiet = true;
  // Capturing starts before the writer runs, because it works in this process and its warnings go
  // to the test's own streams.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  RunResult r;
  r.status = zip_write(request);
  // Pushes out text still held in the stdio buffer before the capture is read.
  std::fflush(stdout);
  r.out = testing::internal::GetCapturedStdout();
  r.err = testing::internal::GetCapturedStderr();
  return r;
}

}  // namespace

// The six-byte file a.txt: stored whole (the fixed-code estimate is not
// below six bytes), 166 bytes in all.
TEST(ZipRecords, SixByteFileArchiveFieldByField) {
  ScopedTempDir dir;
  ASSERT_TRUE(kavri_test::write_file(dir.file("a.txt"), "hello\n"));
  // Mode and times are set before packing, since the expected attributes and timestamps come from
  // them. A fixed mode also keeps the umask out of the result.
  ASSERT_EQ(0, ::chmod(dir.file("a.txt").c_str(), 0644));
  // Odd modification time: the date-time word holds the next even second,
  // 2023-11-14 22:13:22 UTC; the extended timestamp keeps the true value.
  set_times(dir.file("a.txt"), 1700000001, 1600000000);
  struct stat st;
  // Owner and group depend on who runs the test, so their expected values are taken from the file
  // itself.
  ASSERT_EQ(0, ::stat(dir.file("a.txt").c_str(), &st));

  RunResult r = zip_in(dir, {"a.txt"});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  EXPECT_EQ("", r.out);
  EXPECT_EQ("", r.err);
  const std::string b = kavri_test::read_file(dir.file("out.zip"));
  // Local part 30 + 5 + 28 + 6 = 69, central header 46 + 5 + 24 = 75, end record 22: 166 together.
  // The bases 69 and 144 used below follow from these sums.
  ASSERT_EQ(166u, b.size());

  // Seconds are stored halved, so 22 becomes 11; the year counts from 1980, so 2023 becomes 43.
  // These are the low and high halves of the word dos_time_word returns.
  const std::uint32_t dos_time = 22 << 11 | 13 << 5 | 22 / 2;
  const std::uint32_t dos_date = 43 << 9 | 11 << 5 | 14;
  const auto uid = static_cast<std::uint32_t>(st.st_uid);
  const auto gid = static_cast<std::uint32_t>(st.st_gid);

  // The extra field starts at 30 + 5 = 35. Its timestamp part takes 4 + 9 = 13 bytes, which puts
  // the owner part at 48; that takes 4 + 11 = 15, so the data starts at 63.
  expect_fields(b, 0,
                {{"local signature", 0, 4, 0x04034b50},
                 {"version needed", 4, 2, 10},
                 {"flags", 6, 2, 0x0002},
                 {"method", 8, 2, 0},
                 {"time", 10, 2, dos_time},
                 {"date", 12, 2, dos_date},
                 {"crc", 14, 4, 0x363A3020},
                 {"compressed size", 18, 4, 6},
                 {"uncompressed size", 22, 4, 6},
                 {"name length", 26, 2, 5},
                 {"extra length", 28, 2, 28},
                 // extended timestamp, local form
                 {"UT id", 35, 2, 0x5455},
                 {"UT size", 37, 2, 9},
                 {"UT flags", 39, 1, 3},
                 {"UT mtime", 40, 4, 1700000001},
                 {"UT atime", 44, 4, 1600000000},
                 // Unix owner
                 {"ux id", 48, 2, 0x7875},
                 {"ux size", 50, 2, 11},
                 {"ux version", 52, 1, 1},
                 {"ux uid size", 53, 1, 4},
                 {"ux uid", 54, 4, uid},
                 {"ux gid size", 58, 1, 4},
                 {"ux gid", 59, 4, gid}});
  EXPECT_EQ("a.txt", b.substr(30, 5));
  // The data can be compared directly because method 0 stores it unchanged.
  EXPECT_EQ("hello\n", b.substr(63, 6));

  // Offsets are relative to 69. The extra field starts at 46 + 5 = 51, and its timestamp part is
  // four bytes shorter than the local one, having no access time, so the owner part starts at 60.
  // The upper half of the external attributes is the file's mode: 0100644 is 0x81A4.
  expect_fields(b, 69,
                {{"central signature", 0, 4, 0x02014b50},
                 {"version made by", 4, 2, 0x031E},
                 {"version needed", 6, 2, 10},
                 {"flags", 8, 2, 0x0002},
                 {"method", 10, 2, 0},
                 {"time", 12, 2, dos_time},
                 {"date", 14, 2, dos_date},
                 {"crc", 16, 4, 0x363A3020},
                 {"compressed size", 20, 4, 6},
                 {"uncompressed size", 24, 4, 6},
                 {"name length", 28, 2, 5},
                 {"extra length", 30, 2, 24},
                 {"comment length", 32, 2, 0},
                 {"disk start", 34, 2, 0},
                 {"internal attributes", 36, 2, 1},
                 {"external attributes", 38, 4, 0x81A40000},
                 {"local header offset", 42, 4, 0},
                 // extended timestamp, central form: flags 3, mtime only
                 {"UT id", 51, 2, 0x5455},
                 {"UT size", 53, 2, 5},
                 {"UT flags", 55, 1, 3},
                 {"UT mtime", 56, 4, 1700000001},
                 {"ux id", 60, 2, 0x7875},
                 {"ux size", 62, 2, 11},
                 {"ux uid", 66, 4, uid},
                 {"ux gid", 71, 4, gid}});
  EXPECT_EQ("a.txt", b.substr(69 + 46, 5));

  // The directory's size and offset must match the layout above: 75 bytes starting at 69, ending
  // where this record begins.
  expect_fields(b, 144,
                {{"end signature", 0, 4, 0x06054b50},
                 {"this disk", 4, 2, 0},
                 {"cd disk", 6, 2, 0},
                 {"entries this disk", 8, 2, 1},
                 {"entries total", 10, 2, 1},
                 {"cd size", 12, 4, 75},
                 {"cd offset", 16, 4, 69},
                 {"comment length", 20, 2, 0}});
}

// An empty file, a read-only file and a file dated before 1980, in list
// order; offsets chain without gaps.
TEST(ZipRecords, EmptyReadOnlyAndOldFiles) {
  ScopedTempDir dir;
  ASSERT_TRUE(kavri_test::write_file(dir.file("empty"), ""));
  ASSERT_TRUE(kavri_test::write_file(dir.file("ro"), "read only\n"));
  ASSERT_TRUE(kavri_test::write_file(dir.file("old"), "old\n"));
  ASSERT_EQ(0, ::chmod(dir.file("ro").c_str(), 0444));
  ASSERT_EQ(0, ::chmod(dir.file("empty").c_str(), 0600));
  // Ten seconds before 1980, and already even, so rounding cannot carry it into 1980.
  set_times(dir.file("old"), 315532790, 315532790);  // 1979-12-31 23:59:50 UTC

  RunResult r = zip_in(dir, {"empty", "ro", "old"});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  const std::string b = kavri_test::read_file(dir.file("out.zip"));

  // empty: no data, the next local header follows the extra field.
  expect_fields(b, 0,
                {{"version needed", 4, 2, 10},
                 {"flags", 6, 2, 0},
                 {"method", 8, 2, 0},
                 {"crc", 14, 4, 0},
                 {"compressed size", 18, 4, 0},
                 {"uncompressed size", 22, 4, 0}});
  // Header, the five letters of "empty" and the local extra field: 63. A signature found here
  // shows that no data bytes were written.
  const std::size_t second = 30 + 5 + 28;
  expect_fields(b, second, {{"local signature", 0, 4, 0x04034b50}});

  // The end record is the last 22 bytes, as there is no archive comment, and holds the directory
  // offset at 16. Reading it spares the test from knowing how large the data of "ro" and "old"
  // became.
  const std::size_t cd = le32(b, b.size() - 22 + 16);
  ASSERT_LT(cd, b.size());
  expect_fields(b, b.size() - 22,
                {{"entries", 10, 2, 3}, {"cd size", 12, 4, 3 * 46 + 5 + 2 + 3 + 3 * 24}});
  // central headers: empty, ro, old
  const std::size_t c1 = cd, c2 = c1 + 46 + 5 + 24, c3 = c2 + 46 + 2 + 24;
  expect_fields(b, c1,
                {{"empty internal", 36, 2, 0},
                 {"empty external", 38, 4, 0x81800000},
                 {"empty offset", 42, 4, 0}});
  // Mode 0100444 is 0x8124 in the upper half; the low bit is the MS-DOS read-only attribute,
  // absent for the writable "empty".
  expect_fields(b, c2, {{"ro external", 38, 4, 0x81240001}, {"ro offset", 42, 4, second}});
  // The date-time word is clamped to 1980-01-01, whose date half is 1 << 5 | 1 = 0x21, while the
  // extended timestamp keeps the real 1979 time. It lies after the name, the four-byte field
  // header and the flag byte.
  expect_fields(b, c3,
                {{"old time", 12, 2, 0},
                 {"old date", 14, 2, 0x21},
                 {"old UT mtime", 46 + 3 + 5, 4, 315532790}});
  EXPECT_EQ("old", b.substr(c3 + 46, 3));
}

// A listed file that cannot be opened (a socket here, which also fails for
// root): the archive is the 22-byte end record alone, with every count,
// size, offset and disk number 0, and the result is 18.
TEST(ZipRecords, ArchiveWithoutEntriesIsTheEndRecordAlone) {
  ScopedTempDir dir;
  const std::string sock = dir.file("sock");
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  struct sockaddr_un addr {};
  addr.sun_family = AF_UNIX;
  // Strictly less, to leave room for the terminating null that snprintf adds.
  ASSERT_LT(sock.size(), sizeof addr.sun_path);
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock.c_str());
  // Binding creates the socket file, which stays after the descriptor is closed. Opening such a
  // path fails with ENXIO, the source of the message expected below.
  ASSERT_EQ(0, ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
  ::close(fd);

  RunResult r = zip_in(dir, {"sock"});
  EXPECT_EQ(18, r.status);
  EXPECT_EQ("", r.out);
  EXPECT_EQ("zip warning: No such device or address\n", r.err);
  const std::string b = kavri_test::read_file(dir.file("out.zip"));
  ASSERT_EQ(22u, b.size());
  EXPECT_EQ(std::string("PK\x05\x06", 4) + std::string(18, '\0'), b);
}

// The time zone is fixed first because dos_time_word converts to local time.
TEST(ZipRecords, DosTimeWord) {
  ::setenv("TZ", "UTC0", 1);
  ::tzset();
  struct Case {
    std::int32_t t;
    std::uint32_t want;
  };
  // Rounding is (t + 1) & ~1: 315532801 becomes 315532802, two seconds past midnight, stored as 1,
  // while the even 315532802 stays as it is. 0x00210000 is month 1 << 21 | day 1 << 16 with year
  // 0.
  const Case cases[] = {
      {0, 0x00210000},          // 1970: before 1980
      {-1, 0x00210000},         // rounds up to 0
      {315532799, 0x00210000},  // 1979-12-31 23:59:59 rounds to 1980-01-01 00:00:00
      {315532801, 0x00210001},  // 00:00:01 becomes 00:00:02
      {315532802, 0x00210001},
      {1700000001, 43u << 25 | 11u << 21 | 14u << 16 | 22u << 11 | 13u << 5 | 11u},
      {951825600, 20u << 25 | 2u << 21 | 29u << 16 | 12u << 11},  // 2000-02-29 12:00:00
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    EXPECT_EQ(c.want, dos_time_word(c.t));
  }
}
