// bench/gzip_file_bench.cpp - the project's Deflate and Inflate as a
// file-to-file gzip program, so that they can be timed beside other
// programs that read and write gzip files.
//
// Usage: gzip_file_bench -1..-9 INPUT OUTPUT   compress INPUT into OUTPUT
//        gzip_file_bench -d INPUT OUTPUT       decompress INPUT into OUTPUT
//
// The container (RFC 1952) is made here: a 10-byte header (no name, time 0,
// the extra-flags byte telling the level, Unix as the system), the raw
// Deflate stream of the archive writer's compressor, then the CRC-32 and
// the length of the data modulo 2^32. The header is the one a compressor
// writes at -9 without name and time stamp, so equal Deflate streams give
// equal files.
//
// Compression streams the input in the compressor's own read sizes and
// writes the output in 128 KiB pieces. Decompression maps the whole input
// (one member; optional header fields are skipped), decodes it
// with the extractor's decoder and writes each 64 KiB window as it is
// flushed, computing the CRC-32 on the way; a wrong CRC or length is an
// error. Exit status 0, 1 on any error (with a message), 2 for bad usage.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/codec_adapter.h"
#include "lib/eintr.h"
#include "zip/crc32.h"

namespace {

constexpr unsigned char GZIP_ID1 = 0x1f;
constexpr unsigned char GZIP_ID2 = 0x8b;
constexpr unsigned char GZIP_CM_DEFLATE = 8;
constexpr unsigned char GZIP_FHCRC = 0x02;
constexpr unsigned char GZIP_FEXTRA = 0x04;
constexpr unsigned char GZIP_FNAME = 0x08;
constexpr unsigned char GZIP_FCOMMENT = 0x10;
constexpr unsigned char GZIP_FRESERVED = 0xe0;
constexpr unsigned char GZIP_XFL_BEST = 2;
constexpr unsigned char GZIP_XFL_FASTEST = 4;
constexpr unsigned char GZIP_OS_UNIX = 3;
constexpr std::size_t GZIP_HEADER_LEN = 10;
constexpr std::size_t GZIP_TRAILER_LEN = 8;

const char USAGE[] =
    "usage: gzip_file_bench -1..-9 INPUT OUTPUT   (compress)\n"
    "       gzip_file_bench -d INPUT OUTPUT       (decompress one gzip member)\n";

/// A file written through; remembers the first error.
struct OUT_FILE {
  int fd = -1;
  std::uint64_t written = 0;
  bool failed = false;
};

int out_write(void* ctx, const unsigned char* buf, std::size_t len) {
  auto* o = static_cast<OUT_FILE*>(ctx);
  if (!o->failed && !write_fully(o->fd, buf, len)) o->failed = true;
  o->written += len;
  return o->failed ? 1 : 0;
}

/// The input of the compressor: read straight from the file, CRC and length
/// taken as the bytes go by.
struct IN_FILE {
  int fd = -1;
  std::uint32_t crc = 0;
  std::uint64_t len = 0;
};

long in_read(void* ctx, unsigned char* buf, std::size_t size) {
  auto* in = static_cast<IN_FILE*>(ctx);
  const ssize_t n = retry_on_eintr([&] { return ::read(in->fd, buf, size); });
  if (n > 0) {
    in->crc = crc32(in->crc, buf, static_cast<std::size_t>(n));
    in->len += static_cast<std::uint64_t>(n);
  }
  return static_cast<long>(n);
}

void put32le(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

std::uint32_t get32le(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

int fail(const char* what, const char* path) {
  std::fprintf(stderr, "gzip_file_bench: %s: %s\n", path, what);
  return 1;
}

int compress(int level, const char* in_path, const char* out_path) {
  IN_FILE in;
  in.fd = ::open(in_path, O_RDONLY);
  if (in.fd < 0) return fail(std::strerror(errno), in_path);
  OUT_FILE out;
  out.fd = ::open(out_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out.fd < 0) return fail(std::strerror(errno), out_path);

  unsigned char header[GZIP_HEADER_LEN] = {GZIP_ID1, GZIP_ID2, GZIP_CM_DEFLATE, 0, 0, 0, 0,
                                           0,        0,        GZIP_OS_UNIX};
  header[8] = level == 9 ? GZIP_XFL_BEST : level == 1 ? GZIP_XFL_FASTEST : 0;
  out_write(&out, header, sizeof header);
  if (codec_deflate_stream(level, in_read, &in, out_write, &out) < 0)
    return fail(out.failed ? "write failed" : "compression failed",
                out.failed ? out_path : in_path);
  unsigned char trailer[GZIP_TRAILER_LEN];
  put32le(trailer, in.crc);
  put32le(trailer + 4, static_cast<std::uint32_t>(in.len));
  out_write(&out, trailer, sizeof trailer);
  ::close(in.fd);
  if (out.failed || ::close(out.fd) != 0) return fail("write failed", out_path);
  return 0;
}

/// The whole input, mapped rather than read: reading it into a fresh buffer
/// would cost a page fault for every 4 KiB of it before the first byte is
/// decoded, which a file-to-file figure should not carry.
struct MAPPED_INPUT {
  const unsigned char* data = nullptr;
  std::size_t size = 0;
  ~MAPPED_INPUT() {
    if (data != nullptr) ::munmap(const_cast<unsigned char*>(data), size);
  }
};

bool map_whole(const char* path, MAPPED_INPUT* in) {
  const int fd = ::open(path, O_RDONLY);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) {
    ::close(fd);
    errno = EINVAL;
    return false;
  }
  void* p = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  if (p == MAP_FAILED) return false;
  ::madvise(p, static_cast<std::size_t>(st.st_size), MADV_SEQUENTIAL);
  in->data = static_cast<const unsigned char*>(p);
  in->size = static_cast<std::size_t>(st.st_size);
  return true;
}

/// Length of the member header at the start of 'd', or 0 when it is not one.
std::size_t header_length(const MAPPED_INPUT& in) {
  const unsigned char* d = in.data;
  if (in.size < GZIP_HEADER_LEN + GZIP_TRAILER_LEN || d[0] != GZIP_ID1 || d[1] != GZIP_ID2 ||
      d[2] != GZIP_CM_DEFLATE || (d[3] & GZIP_FRESERVED) != 0)
    return 0;
  const unsigned char flags = d[3];
  std::size_t at = GZIP_HEADER_LEN;
  const std::size_t end = in.size - GZIP_TRAILER_LEN;
  if (flags & GZIP_FEXTRA) {
    if (at + 2 > end) return 0;
    at += 2 + (static_cast<std::size_t>(d[at]) | static_cast<std::size_t>(d[at + 1]) << 8);
  }
  for (unsigned char f : {GZIP_FNAME, GZIP_FCOMMENT}) {
    if (!(flags & f)) continue;
    while (at < end && d[at] != 0) ++at;
    ++at;  // the terminating zero
  }
  if (flags & GZIP_FHCRC) at += 2;
  return at <= end ? at : 0;
}

/// Output of the decoder: CRC over the bytes, then straight to the file.
struct CHECKED_OUT {
  OUT_FILE file;
  std::uint32_t crc = 0;
};

int checked_write(void* ctx, const unsigned char* buf, std::size_t len) {
  auto* o = static_cast<CHECKED_OUT*>(ctx);
  o->crc = crc32(o->crc, buf, len);
  return out_write(&o->file, buf, len);
}

int decompress(const char* in_path, const char* out_path) {
  MAPPED_INPUT data;
  if (!map_whole(in_path, &data)) return fail(std::strerror(errno), in_path);
  const std::size_t start = header_length(data);
  if (start == 0) return fail("not a gzip file", in_path);
  CHECKED_OUT out;
  out.file.fd = ::open(out_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out.file.fd < 0) return fail(std::strerror(errno), out_path);
  const std::size_t body_len = data.size - GZIP_TRAILER_LEN - start;
  const int rc = codec_inflate_memory(data.data + start, body_len, 0, checked_write, &out);
  if (out.file.failed) return fail("write failed", out_path);
  if (rc != 0) return fail("invalid compressed data", in_path);
  const unsigned char* trailer = data.data + data.size - GZIP_TRAILER_LEN;
  if (get32le(trailer) != out.crc) return fail("CRC-32 does not match", in_path);
  if (get32le(trailer + 4) != static_cast<std::uint32_t>(out.file.written))
    return fail("length does not match", in_path);
  if (::close(out.file.fd) != 0) return fail("write failed", out_path);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || argv[1][0] != '-' || argv[1][1] == 0 || argv[1][2] != 0) {
    std::fputs(USAGE, stderr);
    return 2;
  }
  const char opt = argv[1][1];
  if (opt == 'd') return decompress(argv[2], argv[3]);
  if (opt >= '1' && opt <= '9') return compress(opt - '0', argv[2], argv[3]);
  std::fputs(USAGE, stderr);
  return 2;
}
