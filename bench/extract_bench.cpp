// bench/extract_bench.cpp - whole-archive extraction: the extractor against
// bsdtar on the same archives, one run each.
//
// Two archives are built here with the zlib library (raw Deflate, level 6):
// (a) one member of 100 MB of text-like data, (b) 2,000 small files in 20
// directories. Each is extracted by unzip_command() in this process and by
// "bsdtar -xf" into fresh directories on the same file system, after one
// read of the archive to warm the page cache. The program prints the
// seconds of each and the ratio bsdtar / ours (above 1: ours is faster).
//
// Usage: extract_bench   (no arguments; works under $TMPDIR or /tmp)
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "zip/extract/unzip.h"

// Builds two zip archives in memory, writes them to a temporary directory and times two extractors
// on each. Text made by text_data() goes through ArchiveBuilder::add(), which deflates it and
// grows two buffers, one for the members and one for the central directory; write() then joins
// them with the end record. compare() warms the archive and runs one extractor after the other
// into sibling directories. Sizes and offsets are held in 32 bits and the member count in 16, so
// an archive must stay within those limits. The environment declared here is handed on to the
// spawned bsdtar.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// Zip fields are little-endian, so the low byte goes first: 0x5021 is appended as 21 50. Bits
// above the sixteenth are dropped.
void put16(std::string& s, unsigned v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& s, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Window bits of -15 select a bare Deflate stream without zlib header and checksum, which is what
// a zip member holds. The output is sized by deflateBound(), so one call with Z_FINISH is enough
// and no loop is needed; the string is then cut to the bytes produced.
std::string deflate_raw(const std::string& data) {
  z_stream zs{};
  deflateInit2(&zs, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&zs, data.size()), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// A minimal archive writer: deflated members, Unix host, mode 0644.
class ArchiveBuilder {
 public:
  void add(const std::string& name, const std::string& data) {
    std::string packed = deflate_raw(data);
    std::uint32_t crc = static_cast<std::uint32_t>(
        ::crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
    // Taken before anything is appended, since the central entry must point at the start of this
    // member's local header. The first member gets 0.
    std::uint32_t offset = static_cast<std::uint32_t>(body_.size());
    put32(body_, 0x04034b50);
    put16(body_, 20);
    put16(body_, 0);
    put16(body_, 8);
    put16(body_, 0);
    // DOS date: 0x5021 >> 9 is 40 years after 1980, the next four bits give month 1 and the low
    // five give day 1.
    put16(body_, 0x5021);  // 2020-01-01
    // CRC and both sizes are known before the header is written, so they stand in it directly and
    // no data descriptor follows the member.
    put32(body_, crc);
    put32(body_, static_cast<std::uint32_t>(packed.size()));
    put32(body_, static_cast<std::uint32_t>(data.size()));
    put16(body_, static_cast<unsigned>(name.size()));
    put16(body_, 0);
    body_ += name;
    body_ += packed;
    put32(central_, 0x02014b50);
    // The high byte, 3, names Unix as the host, which gives the mode in the external attributes
    // below its meaning.
    put16(central_, 0x031E);
    put16(central_, 20);
    put16(central_, 0);
    put16(central_, 8);
    put16(central_, 0);
    put16(central_, 0x5021);
    put32(central_, crc);
    put32(central_, static_cast<std::uint32_t>(packed.size()));
    put32(central_, static_cast<std::uint32_t>(data.size()));
    put16(central_, static_cast<unsigned>(name.size()));
    put16(central_, 0);
    put16(central_, 0);
    put16(central_, 0);
    put16(central_, 0);
    // The Unix mode sits in the upper 16 bits: octal 100644 is a regular file with rw-r--r--.
    put32(central_, 0100644u << 16);
    put32(central_, offset);
    central_ += name;
    ++count_;
  }
  // The end record gives the size of the central directory and its offset. That offset equals
  // body_.size() only because the members are written first, from byte 0 of the file, so the order
  // of the three writes must stay.
  bool write(const std::string& path) {
    std::string end;
    put32(end, 0x06054b50);
    put16(end, 0);
    put16(end, 0);
    // The count appears twice: entries on this disk and entries in total, equal in a single-part
    // archive.
    put16(end, count_);
    put16(end, count_);
    put32(end, static_cast<std::uint32_t>(central_.size()));
    put32(end, static_cast<std::uint32_t>(body_.size()));
    put16(end, 0);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = std::fwrite(body_.data(), 1, body_.size(), f) == body_.size() &&
              std::fwrite(central_.data(), 1, central_.size(), f) == central_.size() &&
              std::fwrite(end.data(), 1, end.size(), f) == end.size();
    // fclose() comes first in the condition so that the file is closed even after a short write,
    // and an error while flushing also gives false.
    return std::fclose(f) == 0 && ok;
  }

 private:
  std::string body_;
  std::string central_;
  unsigned count_ = 0;
};

// Text-like data: words from a small vocabulary chosen by a fixed LCG.
std::string text_data(std::size_t size, std::uint32_t seed) {
  static const char* const words[] = {"alpha ",     "beta ",        "gamma ",    "delta ",
                                      "volunteer ", "compute ",     "task ",     "slot ",
                                      "archive ",   "member ",      "0.25 ",     "1979 ",
                                      "wrapper ",   "checkpoint\n", "fraction ", "done\n"};
  std::string s;
  s.reserve(size + 16);
  std::uint32_t x = seed;
  while (s.size() < size) {
    // Unsigned arithmetic wraps modulo 2^32, so a seed fixes the whole text. The word is picked
    // from upper bits because the low bits of such a generator repeat quickly. With seed 0 the
    // first x is 0x3C6EF35F; 0x3C & 15 is 12, which picks "wrapper ".
    x = x * 1664525u + 1013904223u;
    s += words[(x >> 24) & 15];
    // About one word in 256 is followed by a number, which breaks up the repetition of the small
    // vocabulary.
    if (((x >> 16) & 0xFF) == 7) s += std::to_string(x);
  }
  // The last word or number may run past the wanted size, so the text is cut to it exactly.
  s.resize(size);
  return s;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void warm(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return;
  static char buf[1 << 16];
  while (std::fread(buf, 1, sizeof buf, f) > 0) {
  }
  std::fclose(f);
}

double time_ours(const std::string& archive, const std::string& dest) {
  auto t0 = std::chrono::steady_clock::now();
  int status = unzip_command({"unzip", "-oq", "-d", dest, archive});
  double t = seconds_since(t0);
  if (status != 0) std::printf("  unzip status %d\n", status);
  return t;
}

double time_bsdtar(const std::string& archive, const std::string& dest) {
  // The -C option needs an existing directory; it is made before the clock starts.
  fs::create_directories(dest);
  std::vector<std::string> args = {"bsdtar", "-xf", archive, "-C", dest};
  std::vector<char*> argv;
  // These pointers lead into the strings of args, which must stay alive and unchanged until the
  // spawn.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The time taken from here covers starting the process and waiting for its exit, as well as the
  // extraction.
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid;
  if (posix_spawnp(&pid, "bsdtar", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int st = 0;
  waitpid(pid, &st, 0);
  double t = seconds_since(t0);
  if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) std::printf("  bsdtar failed (%d)\n", st);
  return t;
}

void compare(const char* label, const std::string& archive, const std::string& work) {
  fs::create_directories(work);
  warm(archive);
  double ours = time_ours(archive, work + "/ours");
  double theirs = time_bsdtar(archive, work + "/bsdtar");
  std::printf("%-28s ours %.3f s   bsdtar %.3f s   ratio bsdtar/ours %.2f\n", label, ours, theirs,
              ours > 0 ? theirs / ours : 0.0);
}

}  // namespace

int main(int argc, char**) {
  if (argc > 1) {
    std::fputs("usage: extract_bench   (no arguments; works under $TMPDIR or /tmp)\n", stderr);
    return 2;
  }
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp() replaces the X characters in place, so templ
  // afterwards holds the real directory name.
  std::string templ = std::string(base && *base ? base : "/tmp") + "/extract_bench.XXXXXX";
  if (::mkdtemp(templ.data()) == nullptr) return 1;
  std::string work = templ;

  {
    // The block frees the builder and its buffers before the second archive is built.
    ArchiveBuilder big;
    big.add("big.txt", text_data(100u * 1000 * 1000, 1));
    if (!big.write(work + "/big.zip")) return 1;
  }
  {
    ArchiveBuilder small;
    for (int i = 0; i < 2000; ++i) {
      // Files go round 20 directories, 100 in each, with sizes cycling from 2000 to 8000 bytes.
      // For i = 27 this gives dir7/file27.txt with 8000 bytes, as 27 % 7 is 6.
      std::string name = "dir" + std::to_string(i % 20) + "/file" + std::to_string(i) + ".txt";
      small.add(name, text_data(2000 + static_cast<std::size_t>(i % 7) * 1000,
                                static_cast<std::uint32_t>(i)));
    }
    if (!small.write(work + "/small.zip")) return 1;
  }
  std::printf("extraction, one run each (archives built with zlib, level 6)\n");
  compare("(a) one 100 MB member", work + "/big.zip", work + "/a");
  compare("(b) 2,000 small files", work + "/small.zip", work + "/b");
  std::error_code ec;
  // The error_code form does not throw, so a failed clean-up leaves the exit status at 0.
  fs::remove_all(work, ec);
  return 0;
}
