// fuzz/resolve_filename_fuzz.cpp - soft-link files with arbitrary content.
//
// Each input is written as a soft-link file in one temporary directory,
// made on the first call and removed at exit, then resolved into buffers
// of several sizes; the result must be terminated inside the buffer and
// nothing past it may change.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lib/file_open.h"

namespace {

std::string dir_path;
std::string link_path;

void check(bool ok) {
  if (!ok) abort();
}

void remove_dir() {
  unlink(link_path.c_str());
  rmdir(dir_path.c_str());
}

void make_dir() {
  const char* tmp = getenv("TMPDIR");
  std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/resolve_fuzz_XXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  check(mkdtemp(name.data()) != nullptr);
  dir_path = name.data();
  link_path = dir_path + "/logical_name";
  atexit(remove_dir);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (dir_path.empty()) make_dir();
  FILE* f = fopen(link_path.c_str(), "wb");
  check(f != nullptr);
  if (size) check(fwrite(data, 1, size, f) == size);
  fclose(f);

  for (int len : {1, 2, 7, 64, 511, 512, 1024, 4096}) {
    std::vector<char> buf(static_cast<size_t>(len) + 8, '#');
    check(kavri_resolve_filename(link_path.c_str(), buf.data(), len) == 0);
    check(strnlen(buf.data(), static_cast<size_t>(len)) < static_cast<size_t>(len));
    for (size_t i = static_cast<size_t>(len); i < buf.size(); i++) check(buf[i] == '#');
  }
  std::string s;
  check(kavri_resolve_filename_s(link_path.c_str(), s) == 0);
  check(s.size() < 1024 || s == link_path);
  return 0;
}
