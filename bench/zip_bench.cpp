// bench/zip_bench.cpp - packing a directory with the archive writer and
// with bsdtar at compression level 9, in one run.
//
// Builds a directory of mixed files (text, structured binary, random
// bytes, sparse data and a thousand small files; about 110 MB), packs it
// with the writer's command line ("-j9q") and with
//   bsdtar --format zip --options zip:compression-level=9 -cf
// and prints the time and size of each and their ratios; then the same for
// a directory of 2,000 small files. The writer's threads follow
// KAVRI_ZIP_THREADS (KAVRI_ZIP_THREADS=1 for one thread). Usage:
//   zip_bench [work-directory]   (default: a fresh directory under /tmp)
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "zip/write/zip_command.h"

extern char** environ;

namespace {

// Truncates any file already at this path, so a reused work directory gets fresh contents; binary
// mode keeps the bytes exactly as generated.
void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Strings together random words from the table, each followed by a space, then cuts the result to
// exactly n bytes. The spare 16 bytes cover the longest overshoot: with s one byte short of n,
// "checkpoint" (10), five digits and a space add 16.
std::string text(std::size_t n, std::mt19937& rng) {
  static const char* words[] = {
      "energy", "step", "converged",  "residual", "=",  "0.",   "iteration", "\n",
      "result", "task", "checkpoint", "written",  "at", "time", ":",         ","};
  std::string s;
  s.reserve(n + 16);
  while (s.size() < n) {
    s += words[rng() % 16];
    // About one word in four gets a number of up to five digits glued to it, so the text is
    // repetitive but not trivially so.
    if (rng() % 4 == 0) s += std::to_string(rng() % 100000);
    s += ' ';
  }
  s.resize(n);
  return s;
}

// Records of little-endian integers that change slowly, with noise, as
// simulation output does.
std::string structured(std::size_t n, std::mt19937& rng) {
  // Each record is six bytes: the slowly rising 32-bit value v, then 10 bits of noise in two
  // bytes. The final resize cuts a partial last record when n is not a multiple of six.
  std::string s;
  s.reserve(n);
  std::uint32_t v = 1000;
  while (s.size() < n) {
    v += rng() % 16;
    // Shifting writes the low byte first whatever the host's byte order: 1005 is 0x3ED and comes
    // out as ED 03 00 00.
    for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    const std::uint32_t noise = rng() & 0x3FF;
    s += static_cast<char>(noise & 0xFF);
    s += static_cast<char>(noise >> 8);
  }
  s.resize(n);
  return s;
}

// Keeps the low byte of each generator value, which gives data that deflate can hardly shrink.
std::string random_bytes(std::size_t n, std::mt19937& rng) {
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

// Leaves zeros between single random bytes. The step is 1 to 4096, so the loop always advances,
// and the gaps average about 2 KB.
std::string sparse(std::size_t n, std::mt19937& rng) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; i += 1 + rng() % 4096) s[i] = static_cast<char>(rng());
  return s;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Gives 0 instead of throwing when the file can't be examined, so a packer that produced nothing
// shows up as 0 bytes.
std::uintmax_t size_of(const std::string& path) {
  std::error_code ec;
  const std::uintmax_t n = std::filesystem::file_size(path, ec);
  return ec ? 0 : n;
}

// Packs 'names' (in the working directory) with the writer, in this
// process, and with bsdtar, and prints both. Returns the writer's result.
int pack_both(const std::vector<std::string>& names, const std::string& ours,
              const std::string& theirs, std::uintmax_t total) {
  std::remove(ours.c_str());
  std::remove(theirs.c_str());
  std::vector<std::string> zargs = {"zip", "-j9q", ours};
  zargs.insert(zargs.end(), names.begin(), names.end());
  auto t0 = std::chrono::steady_clock::now();
  const int zr = zip_command(zargs, nullptr);
  const double t_ours = seconds_since(t0);

  std::vector<std::string> bargs = {
      "bsdtar", "--format", "zip", "--options", "zip:compression-level=9", "-cf", theirs};
  bargs.insert(bargs.end(), names.begin(), names.end());
  std::vector<char*> bargv;
  for (std::string& a : bargs) bargv.push_back(a.data());
  bargv.push_back(nullptr);
  t0 = std::chrono::steady_clock::now();
  pid_t pid = 0;
  int status = -1;
  if (::posix_spawnp(&pid, "bsdtar", nullptr, nullptr, bargv.data(), environ) == 0)
    ::waitpid(pid, &status, 0);
  const double t_theirs = seconds_since(t0);

  const double s_ours = static_cast<double>(size_of(ours));
  const double s_theirs = static_cast<double>(size_of(theirs));
  std::printf("kavri writer -j9q  : %7.3f s  %12.0f bytes  (%.2f%% of input)  result %d\n", t_ours,
              s_ours, 100.0 * s_ours / static_cast<double>(total), zr);
  std::printf("bsdtar zip level 9 : %7.3f s  %12.0f bytes  (%.2f%% of input)  status %d\n",
              t_theirs, s_theirs, 100.0 * s_theirs / static_cast<double>(total),
              WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  if (t_theirs > 0 && s_theirs > 0) {
    std::printf("ratio kavri/bsdtar : time %.2f, size %.4f\n", t_ours / t_theirs,
                s_ours / s_theirs);
  }
  return zr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
    std::fputs("usage: zip_bench [work-directory]   (default: a fresh directory under /tmp)\n",
               stderr);
    return 2;
  }
  std::string work;
  if (argc > 1) {
    work = argv[1];
    std::filesystem::create_directories(work);
  } else {
    char templ[] = "/tmp/zip_bench.XXXXXX";
    if (::mkdtemp(templ) == nullptr) return 1;
    work = templ;
  }
  const std::string data = work + "/data";
  std::filesystem::create_directories(data);

  std::mt19937 rng(2024);
  std::vector<std::string> names;
  const auto add = [&](const std::string& name, const std::string& bytes) {
    write_file(data + "/" + name, bytes);
    names.push_back(name);
  };
  add("log.txt", text(40u << 20, rng));
  add("results.bin", structured(30u << 20, rng));
  add("random.bin", random_bytes(20u << 20, rng));
  add("sparse.bin", sparse(10u << 20, rng));
  for (int i = 0; i < 1000; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "small%04d.txt", i);
    add(name, text(1000 + rng() % 9000, rng));
  }
  std::uintmax_t total = 0;
  for (const std::string& n : names) total += size_of(data + "/" + n);

  if (::chdir(data.c_str()) != 0) return 1;
  std::printf("input: %zu files, %.1f MB in %s\n", names.size(), static_cast<double>(total) / 1e6,
              data.c_str());
  int zr = pack_both(names, work + "/kavri.zip", work + "/bsdtar.zip", total);

  // Many small files: 2,000 of 100 bytes to 9 kB, as a job's outputs can be.
  const std::string many = work + "/many";
  std::filesystem::create_directories(many);
  std::vector<std::string> small;
  std::uintmax_t small_total = 0;
  for (int i = 0; i < 2000; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "out%04d.txt", i);
    const std::string bytes = text(100 + rng() % 9000, rng);
    write_file(many + "/" + name, bytes);
    small.push_back(name);
    small_total += bytes.size();
  }
  if (::chdir(many.c_str()) != 0) return 1;
  std::printf("input: %zu files, %.1f MB in %s\n", small.size(),
              static_cast<double>(small_total) / 1e6, many.c_str());
  zr |= pack_both(small, work + "/kavri-many.zip", work + "/bsdtar-many.zip", small_total);
  if (argc <= 1) std::filesystem::remove_all(work);
  return zr == 0 ? 0 : 1;
}
