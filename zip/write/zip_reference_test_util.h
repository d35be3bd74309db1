// zip/write/zip_reference_test_util.h - test only: reads an archive written by
// the writer with the independent references (Python's zipfile, bsdtar)
// and compares it with the files it was made from.
//
// Header-only so that it stays out of the library; included by the
// writer's test programs.
#pragma once

#include <string>
#include <vector>

#include "test_support/test_util.h"

namespace kavri_test {

// Python's zipfile: testzip() must pass; every member must be named as
// listed, in order, hold the bytes of the source file, carry its mode in
// the external attributes and its modification time (rounded up to an even
// second, local time) in the date-time fields.
inline const char PYTHON_CHECK[] = R"PY(
import os, sys, time, zipfile
archive, args = sys.argv[1], sys.argv[2:]
names, paths = args[0::2], args[1::2]
z = zipfile.ZipFile(archive)
bad = z.testzip()
if bad is not None:
    sys.exit("testzip failed on " + bad)
infos = z.infolist()
got = [i.filename for i in infos]
if got != names:
    sys.exit("names %r, expected %r" % (got[:5], names[:5]))
for i, path in zip(infos, paths):
    st = os.stat(path)
    with open(path, "rb") as f:
        want = f.read()
    if z.read(i) != want:
        sys.exit("content differs: " + i.filename)
    if (i.external_attr >> 16) != st.st_mode:
        sys.exit("mode %o, expected %o: %s" % (i.external_attr >> 16, st.st_mode, i.filename))
    t = (int(st.st_mtime) + 1) & ~1
    lt = time.localtime(t)
    if lt.tm_year >= 1980 and i.date_time != tuple(lt[:6]):
        sys.exit("time %r, expected %r: %s" % (i.date_time, tuple(lt[:6]), i.filename))
    if i.flag_bits & ~0x0002:
        sys.exit("flags %x: %s" % (i.flag_bits, i.filename))
print("OK")
)PY";

/// One expected member: its name and the file it was made from.
struct Member {
  std::string name;
  std::string path;
};

/// The members 'names', made from the files of the same names in 'srcdir'.
inline std::vector<Member> members_of(const std::string& srcdir,
                                      const std::vector<std::string>& names) {
  std::vector<Member> m;
  for (const std::string& n : names) m.push_back({n, srcdir + "/" + n});
  return m;
}

/// Checks 'archive' with Python's zipfile: it must hold exactly 'members',
/// in order. Returns "" when it passes, else what went wrong.
inline std::string python_check(const std::string& archive, const std::vector<Member>& members) {
  std::vector<std::string> argv = {kavri_test::python3(), "-c", PYTHON_CHECK, archive};
  for (const Member& m : members) {
    argv.push_back(m.name);
    argv.push_back(m.path);
  }
  kavri_test::RunResult r = kavri_test::run_program(argv);
  if (r.status != 0 || r.out != "OK\n") return "python: " + r.out + r.err;
  return "";
}

/// Lists 'archive' with "bsdtar -tvf" and extracts it with "bsdtar -xf"
/// into a fresh directory; every member must appear in the listing and
/// extract to the bytes of its file. Returns "" when it passes.
inline std::string bsdtar_check(const std::string& archive, const std::vector<Member>& members) {
  kavri_test::RunResult list = kavri_test::run_program({"bsdtar", "-tvf", archive});
  if (list.status != 0) return "bsdtar -tvf: " + list.err;
  kavri_test::ScopedTempDir out;
  kavri_test::RunResult x = kavri_test::run_program({"bsdtar", "-xf", archive, "-C", out.path()});
  if (x.status != 0) return "bsdtar -xf: " + x.err;
  for (const Member& m : members) {
    if (list.out.find(" " + m.name + "\n") == std::string::npos)
      return "bsdtar -tvf does not list " + m.name;
    if (!kavri_test::file_exists(out.file(m.name))) return "bsdtar did not extract " + m.name;
    if (kavri_test::read_file(out.file(m.name)) != kavri_test::read_file(m.path)) {
      return "bsdtar extracted other bytes for " + m.name;
    }
  }
  return "";
}

}  // namespace kavri_test
