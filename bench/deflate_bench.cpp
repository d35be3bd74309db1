// bench/deflate_bench.cpp - level-9 throughput and compressed size of the
// Deflate compressor against zlib's level 9 (raw), on the same data.
//
// Usage: deflate_bench [MB per data set (default 16)] [repeats (default 3)]
// Prints one line per data set: input size, our size and speed, zlib's size
// and speed, and the ratios (size ours/zlib, speed ours/zlib). The best of
// the repeats is taken for each speed.
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/codec_adapter.h"
#include "test_support/sample_data.h"

namespace {

using Bytes = std::vector<unsigned char>;
using Clock = std::chrono::steady_clock;

std::size_t ours(const Bytes& in, Bytes* out) {
  out->clear();
  if (codec_deflate_memory(in.data(), in.size(), 9, out) != 0) {
    std::fprintf(stderr, "compressor failed\n");
    std::exit(1);
  }
  return out->size();
}

std::size_t zlib9(const Bytes& in, Bytes* out) {
  z_stream zs{};
  deflateInit2(&zs, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  out->resize(deflateBound(&zs, in.size()));
  zs.next_in = const_cast<unsigned char*>(in.data());
  zs.avail_in = static_cast<uInt>(in.size());
  zs.next_out = out->data();
  zs.avail_out = static_cast<uInt>(out->size());
  deflate(&zs, Z_FINISH);
  const std::size_t n = zs.total_out;
  deflateEnd(&zs);
  return n;
}

/// Best time in seconds of 'repeats' runs of 'fn', and the size it gave.
template <typename Fn>
double best_time(Fn fn, const Bytes& in, int repeats, std::size_t* size) {
  Bytes out;
  double best = 1e30;
  for (int i = 0; i < repeats; ++i) {
    const auto t0 = Clock::now();
    *size = fn(in, &out);
    const double t = std::chrono::duration<double>(Clock::now() - t0).count();
    if (t < best) best = t;
  }
  return best;
}

std::string source_root() {
  std::string f = __FILE__;  // .../bench/deflate_bench.cpp
  const std::size_t cut = f.rfind("/bench/");
  return cut == std::string::npos ? std::string(".") : f.substr(0, cut);
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mb = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 16;
  const int repeats = argc > 2 ? std::atoi(argv[2]) : 3;
  if (argc > 3 || mb == 0 || repeats <= 0) {
    std::fputs("usage: deflate_bench [MB per data set (default 16)] [repeats (default 3)]\n",
               stderr);
    return 2;
  }
  const std::size_t len = mb << 20;

  struct Set {
    const char* name;
    Bytes data;
  };
  std::vector<Set> sets;
  sets.push_back({"english text", kavri_sample::english_text(len)});
  {
    // The project's own sources; repeated past 32 KB they would be found
    // again at once, so only one copy of them is measured.
    Bytes src = kavri_sample::source_code(
        source_root(), {"lib", "zip", "zip/write", "zip/extract", "regexp", "api", "wrapper",
                        "client", "test_support", "bench"});
    sets.push_back({"source code", src});
  }
  sets.push_back({"binary table", kavri_sample::binary_table(len)});
  {
    // A real executable: this benchmark program itself.
    std::ifstream self("/proc/self/exe", std::ios::binary);
    Bytes exe((std::istreambuf_iterator<char>(self)), std::istreambuf_iterator<char>());
    if (!exe.empty()) sets.push_back({"executable", exe});
  }
  sets.push_back({"random", kavri_sample::random_bytes(len / 4)});
  sets.push_back({"zeros", Bytes(len, 0)});

  std::printf("%-14s %10s | %10s %8s | %10s %8s | %7s %7s\n", "data", "input", "ours", "MB/s",
              "zlib -9", "MB/s", "size", "speed");
  double total_ours = 0;
  double total_zlib = 0;
  for (const Set& s : sets) {
    std::size_t size_ours = 0;
    std::size_t size_zlib = 0;
    const double t_ours = best_time(ours, s.data, repeats, &size_ours);
    const double t_zlib = best_time(zlib9, s.data, repeats, &size_zlib);
    total_ours += t_ours;
    total_zlib += t_zlib;
    const double in_mb = static_cast<double>(s.data.size()) / (1 << 20);
    std::printf("%-14s %10zu | %10zu %8.1f | %10zu %8.1f | %7.4f %7.2f\n", s.name, s.data.size(),
                size_ours, in_mb / t_ours, size_zlib, in_mb / t_zlib,
                static_cast<double>(size_ours) / static_cast<double>(size_zlib), t_zlib / t_ours);
  }
  std::printf("total time: ours %.3f s, zlib %.3f s, speed ratio %.2f\n", total_ours, total_zlib,
              total_zlib / total_ours);
  return 0;
}
