// kavri-unzip on archives as other writers make them: each table holds
// small archives built here record by record, and each case is checked
// against an independent reader (Python's zipfile, bsdtar or 7-Zip): what
// the reference reads is read, and what it flags as damaged is flagged.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "zip/extract/unzip_test_util.h"

using kavri_test::read_file;
using kavri_test::run_python;
using kavri_test::run_unzip;
using kavri_test::RunResult;
using kavri_test::ScopedTempDir;

namespace {

namespace fs = std::filesystem;

// Writes archives record by record. entry() describes one member; write()
// lays out each local header and its data, then the central directory and
// the end records. Sizes and CRC default to the truth and are overridden
// by the cases that lie.
const char* const RECORDS = R"PY(
import zlib
def deflate(data):
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()

def entry(name, data, method=8, host=3, attr=0o100644 << 16, version=20, flags=0,
          ucsize=None, crc=None, zip64=False, descriptor=False):
    return dict(name=name, data=data, method=method, host=host, attr=attr, version=version,
                flags=flags | (8 if descriptor else 0), zip64=zip64, descriptor=descriptor,
                comp=deflate(data) if method == 8 else data,
                ucsize=len(data) if ucsize is None else ucsize,
                crc=zlib.crc32(data) if crc is None else crc)

# end: 'plain' (end record only); 'zip64' (zip64 end record and locator
# before it, with the given count and disks; saturate puts all ones into
# the ordinary record's counts, size and offset).
def write(path, entries, end='plain', z64_count=None, z64_disks=1, saturate=False,
          cd_size_extra=0):
    body, cd = b'', b''
    for e in entries:
        offset = len(body)
        csize, ucsize, extra = len(e['comp']), e['ucsize'], b''
        if e['zip64']:
            # zip64 extended information: uncompressed, then compressed size
            extra = struct.pack('<HHQQ', 0x0001, 16, ucsize, csize)
            csize = ucsize = 0xFFFFFFFF
        lcrc, lcsize, lucsize = e['crc'], csize, ucsize
        if e['descriptor']:
            lcrc = lcsize = lucsize = 0   # sizes and CRC follow the data
        body += struct.pack('<IHHHHHIIIHH',
                            0x04034b50,          # local header signature
                            e['version'],        # version needed to extract
                            e['flags'], e['method'],
                            0, 0x5021,           # time, date: 2020-01-01 00:00
                            lcrc, lcsize, lucsize,
                            len(e['name']), len(extra)) + e['name'] + extra + e['comp']
        if e['descriptor']:
            body += struct.pack('<IIII', 0x08074b50, e['crc'], csize, ucsize)
        cd += struct.pack('<IHHHHHHIIIHHHHHII',
                          0x02014b50,                  # central header signature
                          e['host'] << 8 | 20,         # version made by: host, 2.0
                          e['version'], e['flags'], e['method'],
                          0, 0x5021,
                          e['crc'], csize, ucsize,
                          len(e['name']), len(extra),
                          0, 0, 0,                     # comment length, disk, internal attr
                          e['attr'], offset) + e['name'] + extra
    n, cd_size, cd_offset = len(entries), len(cd), len(body)
    tail = b''
    if end == 'zip64':
        count = n if z64_count is None else z64_count
        tail += struct.pack('<IQHHIIQQQQ',
                            0x06064b50, 44,            # zip64 end record, its size
                            45, 45, 0, 0,              # versions, this disk, directory disk
                            count, count, cd_size, cd_offset)
        tail += struct.pack('<IIQI', 0x07064b50, 0,    # locator, disk of the zip64 record
                            cd_offset + cd_size, z64_disks)
    if saturate:
        n, cd_size, cd_offset = 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF
    tail += struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, n, n,
                        cd_size + cd_size_extra, cd_offset, 0)
    open(path, 'wb').write(body + cd + tail)
)PY";

bool have(const char* tool) { return ::access(tool, X_OK) == 0; }

// Writes case.zip in 'dir' from Python 'entries' and write() arguments.
void make_case(const ScopedTempDir& dir, const std::string& entries, const std::string& end = "") {
  fs::remove(dir.file("case.zip"));
  RunResult py = run_python(dir.path(), std::string(RECORDS) + "write('case.zip', [" + entries +
                                            "]" + (end.empty() ? "" : ", " + end) + ")\n");
  ASSERT_EQ(0, py.status) << py.err;
}

// What Python's zipfile reads of case.zip: name (NUL bytes dropped) to the
// member's bytes, or to "<error>" when it refuses the member.
std::map<std::string, std::string> python_reads(const ScopedTempDir& dir) {
  RunResult r = run_python(dir.path(), R"PY(
z = zipfile.ZipFile('case.zip')
for i in z.infolist():
    try:
        d = z.read(i).hex()
    except Exception:
        d = '<error>'
    print(i.orig_filename.replace('\0', '').encode('latin-1').hex(), d)
)PY");
  std::map<std::string, std::string> out;
  std::istringstream lines(r.out);
  std::string name, data;
  auto unhex = [](const std::string& h) {
    std::string s;
    for (std::size_t i = 0; i + 1 < h.size(); i += 2)
      s += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
    return s;
  };
  while (lines >> name >> data) out[unhex(name)] = data == "<error>" ? data : unhex(data);
  return out;
}

// Runs kavri-unzip -oq on case.zip into a fresh out/.
RunResult extract(const ScopedTempDir& dir, std::vector<std::string> extra = {}) {
  fs::remove_all(dir.file("out"));
  std::vector<std::string> args = {"-oq"};
  args.insert(args.end(), extra.begin(), extra.end());
  args.insert(args.end(), {"-d", "out", "case.zip"});
  return run_unzip(dir.path(), args);
}

}  // namespace

// "Version needed" decides nothing: what the method and flags allow is
// read, whatever version is claimed, as Python reads it. A member that
// cannot be decoded is named once on standard error, quiet or not.
TEST(UnzipCompat, VersionNeededDecidesNothing) {
  struct Case {
    const char* what;
    const char* entry;
    int status;
    const char* err;
  };
  const Case cases[] = {
      {"deflate 6.3", "entry(b'm', b'new writer ' * 9, version=63)", 0, ""},
      {"stored 6.3", "entry(b'm', b'stored', method=0, version=63)", 0, ""},
      {"VMS host 5.0", "entry(b'm', b'from VMS', host=2, version=50)", 0, ""},
      {"method 98", "entry(b'm', b'ppmd data', method=98, version=63)", 81,
       "   skipping: m                       unsupported compression method 98\n"},
      {"encrypted", "entry(b'm', b'secret', flags=1)", 81,
       "   skipping: m                       encrypted (not supported)\n"},
  };
  ScopedTempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    make_case(dir, std::string(c.entry) + ", entry(b'plain.txt', b'always')");
    std::map<std::string, std::string> ref = python_reads(dir);
    for (bool quiet : {true, false}) {
      fs::remove_all(dir.file("out"));
      RunResult r = run_unzip(dir.path(), {quiet ? "-oq" : "-o", "-d", "out", "case.zip"});
      EXPECT_EQ(c.status, r.status);
      EXPECT_EQ(c.err, r.err);
    }
    EXPECT_EQ("always", read_file(dir.file("out/plain.txt")));
    if (ref.at("m") == "<error>") {
      EXPECT_FALSE(fs::exists(dir.file("out/m")));
    } else {
      EXPECT_EQ(ref.at("m"), read_file(dir.file("out/m")));
    }
  }
}

// Data that decodes to more or fewer bytes than recorded is an error, as
// bsdtar finds: the message names both sizes, the status is 2, and never
// more than the recorded size is on disk. The decoding stops at the first
// window past the bound. Sizes recorded only in the central directory (a
// data descriptor) and zip64 sizes bound it alike; -t finds the same.
TEST(UnzipCompat, RecordedSizesBoundWhatIsWritten) {
  struct Case {
    const char* what;
    const char* entry;
    std::size_t on_disk;
    const char* err;
  };
  const Case cases[] = {
      {"262150 for 10", "entry(b'm', b'x' * 262150, ucsize=10)", 10,
       "  error:  m:  recorded size 10, decoded size at least 65536\n"},
      {"76 for 16", "entry(b'm', bytes(range(76)), ucsize=16)", 16,
       "  error:  m:  recorded size 16, decoded size at least 76\n"},
      {"39 for 48", "entry(b'm', b'y' * 39, ucsize=48)", 39,
       "  error:  m:  recorded size 48, decoded size 39\n"},
      {"descriptor", "entry(b'm', bytes(range(76)), ucsize=16, descriptor=True)", 16,
       "  error:  m:  recorded size 16, decoded size at least 76\n"},
      {"zip64", "entry(b'm', bytes(range(76)), ucsize=16, zip64=True, version=45)", 16,
       "  error:  m:  recorded size 16, decoded size at least 76\n"},
  };
  ScopedTempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    make_case(dir, std::string(c.entry) + ", entry(b'after.txt', b'still read')");
    RunResult r = extract(dir);
    EXPECT_EQ(2, r.status);
    EXPECT_EQ(c.err, r.err);
    EXPECT_EQ(c.on_disk, fs::file_size(dir.file("out/m")));
    EXPECT_EQ("still read", read_file(dir.file("out/after.txt")));
    // The same on one thread, and when testing (which writes nothing).
    EXPECT_EQ(r.err, extract(dir, {"-T1"}).err);
    fs::remove_all(dir.file("out"));
    RunResult t = run_unzip(dir.path(), {"-tq", "case.zip"});
    EXPECT_EQ(2, t.status);
    EXPECT_EQ(std::string(c.err) + "At least one error was detected in case.zip.\n", t.err);
    EXPECT_FALSE(fs::exists(dir.file("out")));
    if (have("/usr/bin/bsdtar")) {
      fs::create_directory(dir.file("bsdtar"));
      RunResult b =
          kavri_test::run_program({"/usr/bin/bsdtar", "-xf", "../case.zip"}, dir.file("bsdtar"));
      EXPECT_NE(0, b.status) << "bsdtar reads it without complaint";
      fs::remove_all(dir.file("bsdtar"));
    }
  }
}

// Entries from MS-DOS, OS/2 and NTFS hosts with the directory attribute and
// no data are directories, as 7-Zip makes them (bsdtar does so for MS-DOS
// alone), and members inside them are extracted. An entry with data stays
// a file, so no data is lost.
TEST(UnzipCompat, DosDirectoryAttributeMakesDirectories) {
  struct Case {
    const char* what;
    const char* entry;
    bool directory;
    bool check_reference;
  };
  const Case cases[] = {
      {"MS-DOS", "entry(b'd', b'', method=0, host=0, attr=0x10)", true, true},
      {"OS/2", "entry(b'd', b'', method=0, host=6, attr=0x10)", true, true},
      {"NTFS", "entry(b'd', b'', method=0, host=11, attr=0x10)", true, true},
      {"NTFS, read-only", "entry(b'd', b'', method=0, host=11, attr=0x11)", true, true},
      {"Unix host", "entry(b'd', b'', method=0, host=3, attr=0o100644 << 16 | 0x10)", false, true},
      {"MS-DOS with data", "entry(b'd', b'abc', method=0, host=0, attr=0x10)", false, false},
  };
  ScopedTempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string inside =
        c.directory ? ", entry(b'd/in.txt', b'inside', host=0, attr=0x20)" : "";
    make_case(dir, c.entry + inside);
    RunResult r = extract(dir);
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("", r.err);
    EXPECT_EQ(c.directory, fs::is_directory(dir.file("out/d")));
    if (c.directory) {
      EXPECT_EQ("inside", read_file(dir.file("out/d/in.txt")));
    }
    RunResult l = run_unzip(dir.path(), {"-lq", "case.zip"});
    EXPECT_NE(std::string::npos, l.out.find(c.directory ? "   d/\n" : "   d\n")) << l.out;
    if (c.check_reference && have("/usr/bin/7z")) {
      fs::remove_all(dir.file("7z"));
      RunResult z = kavri_test::run_program(
          {"/usr/bin/7z", "x", "-y", "-o" + dir.file("7z"), dir.file("case.zip")}, dir.path());
      ASSERT_EQ(0, z.status) << z.out;
      EXPECT_EQ(fs::is_directory(dir.file("7z/d")), fs::is_directory(dir.file("out/d")));
    }
  }
}

// End records that disagree: a right ordinary end record beside an
// impossible zip64 one is read alone, without a warning; a zip64 locator
// that records 0 disks is a single-disk archive. Python reads all of them.
TEST(UnzipCompat, InconsistentEndRecords) {
  struct Case {
    const char* what;
    const char* end;
  };
  const Case cases[] = {
      {"impossible zip64 count", "end='zip64', z64_count=1 << 62"},
      {"impossible count, zip64 records in the size",
       "end='zip64', z64_count=1 << 62, cd_size_extra=76"},
      {"locator with 0 disks", "end='zip64', z64_disks=0, saturate=True"},
      {"locator with 1 disk", "end='zip64', z64_disks=1, saturate=True"},
  };
  ScopedTempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    make_case(dir, "entry(b'a.txt', b'first member'), entry(b'b/c.bin', bytes(range(256)) * 9)",
              c.end);
    std::map<std::string, std::string> ref = python_reads(dir);
    ASSERT_EQ(2u, ref.size());
    RunResult r = extract(dir);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("", r.err);
    for (const auto& [name, data] : ref) {
      EXPECT_EQ(data, read_file(dir.file("out/" + name)));
    }
  }
}

// A NUL byte in a name is dropped like any control character, in the
// central and the local name alike (so they still match); Python's name
// with its NUL bytes removed is the expected one.
TEST(UnzipCompat, NulBytesInNamesAreDropped) {
  ScopedTempDir dir;
  make_case(dir,
            "entry(b'ab\\0cd.txt', b'one'), entry(b'd\\0ir/f\\0.txt', b'two'), "
            "entry(b'\\0lead', b'three')");
  std::map<std::string, std::string> ref = python_reads(dir);
  ASSERT_EQ(3u, ref.size());
  RunResult r = extract(dir);
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("", r.err);
  for (const auto& [name, data] : ref) {
    EXPECT_EQ(data, read_file(dir.file("out/" + name))) << name;
  }
  EXPECT_TRUE(fs::exists(dir.file("out/abcd.txt")));
}

// -l lists what Python's zipfile lists (sizes, dates, names) and writes
// nothing; -t finds what Python's testzip finds, with the statuses of
// extraction, and writes nothing either.
TEST(UnzipCompat, ListAndTest) {
  ScopedTempDir dir;
  RunResult py = run_python(dir.path(), R"PY(
with zipfile.ZipFile('case.zip', 'w') as z:
    z.writestr(zipfile.ZipInfo('sub/', (2001, 2, 3, 4, 5, 6)), b'')
    z.writestr(zipfile.ZipInfo('sub/text.txt', (2019, 12, 31, 23, 59, 58)), b'some text\n' * 300,
               zipfile.ZIP_DEFLATED)
    z.writestr(zipfile.ZipInfo('ctl\x01.bin', (1980, 1, 1, 0, 0, 0)), bytes(range(200)))
# The listing as kavri-unzip lays it out, from zipfile's view of the archive.
rows = ['  Length      Date    Time    Name', '---------  ---------- -----   ----']
for i in zipfile.ZipFile('case.zip').infolist():
    y, mo, d, h, mi, s = i.date_time
    name = ''.join('^' + chr(ord(ch) + 64) if ord(ch) < 32 else ch for ch in i.filename)
    rows.append('%9d  %04d-%02d-%02d %02d:%02d   %s' % (i.file_size, y, mo, d, h, mi, name))
total = sum(i.file_size for i in zipfile.ZipFile('case.zip').infolist())
rows += ['---------                     -------', '%9d                     3 files' % total]
open('listing', 'w').write('\n'.join(rows) + '\n')
# A copy whose deflated member has a wrong CRC in both headers.
b = bytearray(open('case.zip', 'rb').read())
for sig in (b'PK\x03\x04', b'PK\x01\x02'):
    at = b.find(sig, b.find(sig) + 1)         # the second member's headers
    crc_at = at + (14 if sig == b'PK\x03\x04' else 16)
    b[crc_at:crc_at + 4] = b'\xde\xad\xbe\xef'
open('bad.zip', 'wb').write(bytes(b))
print(zipfile.ZipFile('bad.zip').testzip())
# A copy whose deflated member has an unknown method (98) in both headers.
b = bytearray(open('case.zip', 'rb').read())
for sig, method_at in ((b'PK\x03\x04', 8), (b'PK\x01\x02', 10)):
    at = b.find(sig, b.find(sig) + 1)
    b[at + method_at] = 98
open('skip.zip', 'wb').write(bytes(b))
)PY");
  ASSERT_EQ(0, py.status) << py.err;
  EXPECT_EQ("sub/text.txt\n", py.out);  // the member Python finds damaged
  const std::set<std::string> before = {"case.zip", "bad.zip", "skip.zip", "listing",
                                        "make_archive.py"};
  auto names_here = [&] {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) names.insert(e.path().filename());
    return names;
  };

  RunResult r = run_unzip(dir.path(), {"-l", "case.zip"});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("Archive:  case.zip\n" + read_file(dir.file("listing")), r.out);
  EXPECT_EQ("", r.err);
  r = run_unzip(dir.path(), {"-lq", "case.zip", "sub/*"});
  EXPECT_EQ(0, r.status);
  EXPECT_NE(std::string::npos, r.out.find("   sub/text.txt\n---------"));
  EXPECT_NE(std::string::npos, r.out.find("3000                     2 files\n"));
  EXPECT_EQ(11, run_unzip(dir.path(), {"-l", "case.zip", "none*"}).status);

  struct Case {
    const char* archive;
    std::vector<std::string> options;
    int status;
    const char* out;
    const char* err;
  };
  const Case cases[] = {
      {"case.zip",
       {"-t"},
       0,
       "Archive:  case.zip\n"
       "    testing: sub/                     OK\n"
       "    testing: sub/text.txt             OK\n"
       "    testing: ctl^A.bin                OK\n"
       "No errors detected in compressed data of case.zip.\n",
       ""},
      {"case.zip", {"-tq"}, 0, "No errors detected in compressed data of case.zip.\n", ""},
      {"case.zip", {"-tqq"}, 0, "", ""},
      {"bad.zip",
       {"-tq", "-d", "never"},
       2,
       "",
       "sub/text.txt            bad CRC 13641974  (should be efbeadde)\n"
       "At least one error was detected in bad.zip.\n"},
      {"skip.zip",
       {"-tq"},
       81,
       "No errors detected in compressed data of skip.zip (1 member skipped).\n",
       "   skipping: sub/text.txt            unsupported compression method 98\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.archive) + " " + c.options[0]);
    std::vector<std::string> args = c.options;
    args.push_back(c.archive);
    r = run_unzip(dir.path(), args);
    EXPECT_EQ(c.status, r.status);
    EXPECT_EQ(c.out, r.out);
    EXPECT_EQ(c.err, r.err);
    EXPECT_EQ(before, names_here());
  }
}
