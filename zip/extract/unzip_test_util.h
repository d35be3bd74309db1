// zip/extract/unzip_test_util.h - helpers of the extractor's tests:
// archives made by Python's zipfile module, runs of kavri-unzip, and small
// byte-level edits of archives.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "test_support/test_util.h"

namespace kavri_test {

/// Runs the Python 'script' in 'dir' (the working directory); returns its
/// result. The script can use zipfile, os, time and struct.
inline kavri_test::RunResult run_python(const std::string& dir, const std::string& script) {
  std::string path = dir + "/make_archive.py";
  kavri_test::write_file(path, "import zipfile, os, time, struct, io\n" + script);
  return kavri_test::run_program({kavri_test::python3(), path}, dir);
}

/// Runs kavri-unzip with 'args' in 'dir'.
inline kavri_test::RunResult run_unzip(const std::string& dir, const std::vector<std::string>& args,
                                       const std::vector<std::string>& env = {}) {
  std::vector<std::string> argv = {kavri_test::bin_path("kavri-unzip")};
  argv.insert(argv.end(), args.begin(), args.end());
  return kavri_test::run_program(argv, dir, "", env);
}

inline std::uint32_t get32(const std::string& s, std::size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data() + at);
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline void put16(std::string& s, std::size_t at, unsigned v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
inline void put32(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

/// Offset of the end record (last "PK\5\6") of archive bytes 's'.
inline std::size_t end_record_at(const std::string& s) {
  return s.rfind(std::string("PK\x05\x06", 4));
}
/// Offset of the n-th (from 0) central header of 's'.
inline std::size_t central_at(const std::string& s, int n) {
  std::size_t at = get32(s, end_record_at(s) + 16);
  for (int i = 0; i < n; ++i) {
    unsigned name =
        static_cast<unsigned char>(s[at + 28]) | (static_cast<unsigned char>(s[at + 29]) << 8);
    unsigned extra =
        static_cast<unsigned char>(s[at + 30]) | (static_cast<unsigned char>(s[at + 31]) << 8);
    unsigned comment =
        static_cast<unsigned char>(s[at + 32]) | (static_cast<unsigned char>(s[at + 33]) << 8);
    at += 46 + name + extra + comment;
  }
  return at;
}

inline unsigned file_mode(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return static_cast<unsigned>(st.st_mode);
}
inline long file_mtime(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return -1;
  return static_cast<long>(st.st_mtime);
}

}  // namespace kavri_test
