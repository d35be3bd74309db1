// bench/inflate_bench.cpp - Inflate throughput against zlib's inflate on
// the same data: about 100 MB of mixed text and binary, compressed by zlib
// at levels 6 and 9. Both decode the whole stream into one output buffer;
// the best of several runs is reported.
//
// Usage: inflate_bench [MB of input (default 100)] [runs (default 5)]
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/codec_adapter.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Appends blocks of 4096 to 64095 bytes, each of a randomly chosen kind, until the size is
// reached; about half are text. The seed is fixed, so every run measures the same data, and
// adding, dropping or reordering a call to rng() changes all that follows.
Bytes make_input(std::size_t size) {
  std::mt19937 rng(2024);
  static const char* words[] = {"task",    "wrapper", "client", "checkpoint", "fraction",
                                "done",    "slot",    "result", "upload",     "the",
                                "and",     "of",      "input",  "output",     "<file>",
                                "</file>", "job",     "xml",    "time",       "cpu"};
  Bytes out;
  // The last block can pass the wanted size by up to about 64 KB, so this reserve spares the
  // vector from growing on the way.
  out.reserve(size + 70000);
  while (out.size() < size) {
    const unsigned kind = rng() % 4;
    const std::size_t n = 4096 + rng() % 60000;
    if (kind <= 1) {  // text
      std::size_t end = out.size() + n;
      while (out.size() < end) {
        const char* w = words[rng() % 20];
        out.insert(out.end(), w, w + std::strlen(w));
        out.push_back(rng() % 12 ? ' ' : '\n');
        if (rng() % 7 == 0) {
          const std::string num = std::to_string(rng() % 100000);
          out.insert(out.end(), num.begin(), num.end());
        }
      }
    } else if (kind == 2) {  // structured binary: records of small numbers
      for (std::size_t i = 0; i < n; i += 8) {
        // Each record takes 8 bytes. The first number rises by 8 * 13 = 104 per record plus 0 to
        // 15 of noise, so at i = 16 it lies between 208 and 223; the second is below 256, leaving
        // three of its bytes zero.
        const std::uint32_t a = static_cast<std::uint32_t>(i * 13 + rng() % 16), b = rng() % 256;
        out.insert(out.end(), reinterpret_cast<const unsigned char*>(&a),
                   reinterpret_cast<const unsigned char*>(&a) + 4);
        out.insert(out.end(), reinterpret_cast<const unsigned char*>(&b),
                   reinterpret_cast<const unsigned char*>(&b) + 4);
      }
    } else {  // noisy binary
      // Bit 7 of the index shifts the range every 128 bytes: values 0 to 63 for the first 128,
      // then 128 to 191 for the next.
      for (std::size_t i = 0; i < n; ++i)
        out.push_back(static_cast<unsigned char>(rng() % 64 + (i & 0x80)));
    }
  }
  out.resize(size);
  return out;
}

// Makes a raw stream, as window bits of -15 ask for; both decoders are given this same stream.
// With the output sized by deflateBound(), a single Z_FINISH call does the whole job.
Bytes compress(const Bytes& in, int level) {
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  Bytes out(deflateBound(&z, static_cast<uLong>(in.size())));
  z.next_in = const_cast<unsigned char*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Seconds on a clock that never runs backwards. Its starting point is arbitrary, so only
// differences between two calls mean something.
double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The window bits must match those in compress(), or zlib would look for a header. Only
// Z_STREAM_END counts as success, so a damaged stream or an output buffer that is too small gives
// false.
bool zlib_decode(const Bytes& z, Bytes& out) {
  z_stream s{};
  inflateInit2(&s, -15);
  s.next_in = const_cast<unsigned char*>(z.data());
  s.avail_in = static_cast<uInt>(z.size());
  s.next_out = out.data();
  s.avail_out = static_cast<uInt>(out.size());
  const int r = inflate(&s, Z_FINISH);
  inflateEnd(&s);
  return r == Z_STREAM_END;
}

// Write position in a fixed buffer: next moves forward with each piece, end stays, and their
// distance is the room left.
struct OutCursor {
  unsigned char* next;
  unsigned char* end;
};

// The room is checked before copying, so a piece that does not fit is refused whole. The nonzero
// result is turned into DECODE_WRITE_FAILED by the adapter, which makes our_decode() return false.
int copy_out(void* ctx, const unsigned char* buf, std::size_t n) {
  OutCursor* c = static_cast<OutCursor*>(ctx);
  if (static_cast<std::size_t>(c->end - c->next) < n) return 1;
  std::memcpy(c->next, buf, n);
  c->next += n;
  return 0;
}

// Expects out to have exactly the decoded size already: too much output fails in copy_out(), and
// too little leaves the cursor short of the end.
bool our_decode(const Bytes& z, Bytes& out) {
  OutCursor c{out.data(), out.data() + out.size()};
  // Input in the pieces the extractor reads the archive in.
  return codec_inflate_memory(z.data(), z.size(), codec_extractor_piece(), copy_out, &c) == 0 &&
         c.next == out.data() + out.size();
}

}  // namespace

int main(int argc, char** argv) {
  // Text that is not a number gives 0 here and so ends in the usage message.
  const std::size_t mb = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  if (argc > 3 || mb == 0 || runs <= 0) {
    std::fputs("usage: inflate_bench [MB of input (default 100)] [runs (default 5)]\n", stderr);
    return 2;
  }
  const Bytes input = make_input(mb << 20);
  Bytes out(input.size());
  std::printf("input: %zu bytes of mixed text and binary\n", input.size());
  for (int level : {6, 9}) {
    const Bytes z = compress(input, level);
    double best_zlib = 1e9, best_ours = 1e9;
    for (int r = 0; r < runs; ++r) {
      double t = now();
      if (!zlib_decode(z, out)) {
        std::printf("zlib failed\n");
        return 1;
      }
      best_zlib = std::min(best_zlib, now() - t);
      // zlib has just left the right bytes in out, so the start is cleared; a decoder that wrote
      // nothing there could not pass the comparison with the input.
      std::memset(out.data(), 0, 4096);
      t = now();
      if (!our_decode(z, out) || out != input) {
        std::printf("inflate_kavri failed\n");
        return 1;
      }
      best_ours = std::min(best_ours, now() - t);
    }
    // Speeds use decimal megabytes although the argument counts units of 2^20 bytes: 100 gives
    // 104.86, so a best time of 0.25 s prints as 419 MB/s. A ratio above 1 means inflate_kavri
    // took less time.
    const double size_mb = static_cast<double>(input.size()) / 1e6;
    std::printf(
        "level %d: compressed %zu bytes; zlib %.0f MB/s, inflate_kavri %.0f MB/s, ratio %.2f\n",
        level, z.size(), size_mb / best_zlib, size_mb / best_ours, best_zlib / best_ours);
  }
  return 0;
}
