// bench/crc32_bench.cpp - CRC-32 throughput against zlib's crc32 on the
// same buffer, in whole-buffer calls and in 64 KiB pieces (the extractor's
// flush size), with the carry-less multiplication path where the processor
// has it and with the portable table code. The best of several runs is
// reported.
//
// Usage: crc32_bench [MB of random input (default 256)]
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "zip/crc32.h"

namespace {

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::uint32_t ours(const std::vector<unsigned char>& b, std::size_t piece, bool clmul) {
  std::uint32_t (*crc)(std::uint32_t, const unsigned char*, std::size_t) noexcept = crc32_portable;
  if (clmul) crc = crc32;  // the pointer type picks ours over zlib's crc32
  std::uint32_t c = 0;
  for (std::size_t at = 0; at < b.size(); at += piece)
    c = crc(c, b.data() + at, std::min(piece, b.size() - at));
  return c;
}

std::uint32_t theirs(const std::vector<unsigned char>& b, std::size_t piece) {
  uLong c = ::crc32(0UL, Z_NULL, 0U);
  for (std::size_t at = 0; at < b.size(); at += piece)
    c = ::crc32(c, b.data() + at, static_cast<uInt>(std::min(piece, b.size() - at)));
  return static_cast<std::uint32_t>(c);
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mb = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 256;
  if (argc > 2 || mb == 0) {
    std::fputs("usage: crc32_bench [MB of random input (default 256)]\n", stderr);
    return 2;
  }
  std::vector<unsigned char> buf(mb << 20);
  std::mt19937 rng(1);
  for (auto& c : buf) c = static_cast<unsigned char>(rng());
  for (bool clmul : {true, false}) {
    for (std::size_t piece : {std::size_t{1} << 30, std::size_t{65536}}) {
      double best_o = 1e9, best_z = 1e9;
      for (int r = 0; r < 5; ++r) {
        double t = now();
        const std::uint32_t a = theirs(buf, piece);
        best_z = std::min(best_z, now() - t);
        t = now();
        const std::uint32_t b = ours(buf, piece, clmul);
        best_o = std::min(best_o, now() - t);
        if (a != b) {
          std::printf("CRC mismatch\n");
          return 1;
        }
      }
      const double size_mb = static_cast<double>(buf.size()) / 1e6;
      std::printf("%s, %s: zlib %.0f MB/s, crc32 %.0f MB/s, ratio %.2f\n",
                  clmul ? "folding" : "tables",
                  piece > buf.size() ? "whole buffer" : "64 KiB pieces", size_mb / best_z,
                  size_mb / best_o, best_z / best_o);
    }
  }
  return 0;
}
