// fuzz/zip_roundtrip_fuzz.cpp - sets of files packed by our writer and
// unpacked by our extractor come back byte for byte, with modes and times.
//
// The input describes the files: a header byte gives their count and the
// compression level, then each file takes a few bytes for its name, mode,
// time, size and the kind of content (bytes of the input, runs, or input
// bytes repeated so that matches cross the window). Names always begin
// with "f", the file's index and "_" (which ends the index, so that "f1"
// followed by "0" cannot meet "f10"): they are unique and never an option
// word, and sizes are bounded: nothing here can reach one of the writer's
// fatal exits, and a fault shows as an abort. Files are made in a fresh
// temporary directory, packed into an archive there and extracted into a
// second one; both are removed at the end of each run.
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "zip/kavri_zip.h"
#include "zip/write/zip_writer.h"

namespace {

constexpr std::size_t MAX_FILES = 16;
constexpr std::size_t MAX_FILE_SIZE = 200000;
constexpr std::size_t MAX_NAME_EXTRA = 24;
// Times between 1980 and 2037, the range every field of the archive holds.
constexpr std::uint32_t TIME_BASE = 315619200;
constexpr std::uint32_t TIME_SPAN = 1800000000u;

const char NAME_CHARS[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-+~ ";

struct Reader {
  const std::uint8_t* next;
  const std::uint8_t* end;
  std::uint8_t byte() { return next < end ? *next++ : 0; }
  std::uint32_t word(int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | byte();
    return v;
  }
};

struct FuzzFile {
  std::string name;
  std::string data;
  mode_t mode;
  time_t mtime;
};

std::string content(Reader& in, std::size_t size, std::uint8_t kind) {
  std::string out;
  out.reserve(size);
  const std::size_t avail = static_cast<std::size_t>(in.end - in.next);
  switch (kind % 4) {
    case 0:  // the input's own bytes, taken from the stream
      for (std::size_t i = 0; i < size && i < avail; ++i) out += static_cast<char>(in.byte());
      break;
    case 1: {  // runs of one byte with lengths from the input
      while (out.size() < size) {
        const char c = static_cast<char>(in.byte());
        const std::size_t run = 1 + in.byte() * 4u;
        out.append(std::min(run, size - out.size()), c);
        if (in.next >= in.end) out.append(size - out.size(), c);
      }
      break;
    }
    case 2: {  // a short chunk of the input repeated: long matches and slides
      std::string chunk;
      const std::size_t len = 1 + in.byte() % 64;
      for (std::size_t i = 0; i < len; ++i) chunk += static_cast<char>(in.byte());
      while (out.size() < size) out += chunk;
      out.resize(size);
      break;
    }
    default: {  // a pseudo-random stream seeded by the input: incompressible
      std::uint32_t x = in.word(4) | 1u;
      for (std::size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out += static_cast<char>(x >> 24);
      }
      break;
    }
  }
  return out;
}

std::vector<FuzzFile> describe(Reader& in, int& level) {
  const std::uint8_t head = in.byte();
  const std::size_t count = 1 + head % MAX_FILES;
  level = 1 + (head >> 4) % 9;
  std::vector<FuzzFile> files;
  for (std::size_t i = 0; i < count; ++i) {
    FuzzFile f;
    f.name = "f" + std::to_string(i) + "_";
    const std::size_t extra = in.byte() % (MAX_NAME_EXTRA + 1);
    for (std::size_t k = 0; k < extra; ++k)
      f.name += NAME_CHARS[in.byte() % (sizeof NAME_CHARS - 1)];
    // Owner read and write always, so that the files can be read and
    // replaced whoever runs the fuzzer.
    f.mode = static_cast<mode_t>(0600 | (in.word(2) & 0177));
    f.mtime = static_cast<time_t>(TIME_BASE + in.word(4) % TIME_SPAN);
    const std::uint8_t kind = in.byte();
    const std::size_t size = in.word(3) % (MAX_FILE_SIZE + 1);
    f.data = content(in, (kind & 0x80) ? size : size % 4096, kind);
    files.push_back(std::move(f));
  }
  return files;
}

std::string read_all(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

[[noreturn]] void fault(const char* what, const std::string& name) {
  std::fprintf(stderr, "zip_roundtrip: %s: %s\n", what, name.c_str());
  std::abort();
}

void remove_tree(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

void round_trip(const std::string& dir, const std::vector<FuzzFile>& files, int level) {
  const std::string src = dir + "/src", out = dir + "/out", archive = dir + "/pack.zip";
  if (::mkdir(src.c_str(), 0700) != 0) return;
  std::vector<std::string> paths;
  for (const FuzzFile& f : files) {
    const std::string path = src + "/" + f.name;
    std::ofstream o(path, std::ios::binary);
    o.write(f.data.data(), static_cast<std::streamsize>(f.data.size()));
    o.close();
    if (!o || ::chmod(path.c_str(), f.mode) != 0) return;
    struct utimbuf t = {f.mtime, f.mtime};
    if (::utime(path.c_str(), &t) != 0) return;
    paths.push_back(path);
  }
  int rc;
  if (level == 9) {
    rc = kavri_zip(ZIP_COMPRESS, archive, &paths);
  } else {
    ZIP_REQUEST request;
    request.archive = archive;
    request.files = paths;
    request.level = level;
    request.keep_paths = false;
    request.quiet = true;
    rc = zip_write(request);
  }
  if (rc != 0) fault("writer result", std::to_string(rc));
  if (kavri_zip(ZIP_EXTRACT, archive, out) != 0) fault("extractor result", archive);

  std::size_t found = 0;
  for (const auto& e : std::filesystem::directory_iterator(out)) {
    (void)e;
    ++found;
  }
  if (found != files.size()) fault("member count", std::to_string(found));
  for (const FuzzFile& f : files) {
    const std::string path = out + "/" + f.name;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) fault("missing", f.name);
    if ((st.st_mode & 07777) != f.mode) fault("mode", f.name);
    if (st.st_mtime != f.mtime) fault("time", f.name);
    if (read_all(path) != f.data) fault("contents", f.name);
  }
  // One member through memory as well.
  std::string contents;
  std::string member = files.back().name;
  std::string arc = archive;
  if (kavri_UnzipToMemory(arc.data(), member.data(), contents) != 1 ||
      contents != files.back().data) {
    fault("member to memory", member);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in{data, data + size};
  int level = 9;
  const std::vector<FuzzFile> files = describe(in, level);
  const char* base = std::getenv("TMPDIR");
  std::string templ = std::string(base && *base ? base : "/tmp") + "/zip_roundtrip_fuzz.XXXXXX";
  if (::mkdtemp(templ.data()) == nullptr) return 0;
  round_trip(templ, files, level);
  remove_tree(templ);
  return 0;
}
