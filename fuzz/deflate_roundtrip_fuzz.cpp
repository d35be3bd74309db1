// fuzz/deflate_roundtrip_fuzz.cpp - compresses arbitrary input, decodes it
// with zlib's raw inflate and compares byte for byte. The first input byte
// picks the level (1 to 9) and whether a whole entry may be stored raw.
// The output must also equal that of the plain hash-chain search. With
// bit 6 of the first byte set the rest is repeated, slightly changed each
// time, to about 80 KB, so that the window slides and matches reach far.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "zip/write/deflate.h"
#include "zip/write/deflate_test_hooks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int level = 1 + data[0] % 9;
  const bool allow_store = (data[0] & 0x80) != 0;
  const bool expand = (data[0] & 0x40) != 0;
  ++data;
  --size;
  std::vector<unsigned char> expanded;
  if (expand && size > 0) {
    for (unsigned round = 0; expanded.size() < 80000; ++round) {
      const std::size_t at = expanded.size();
      expanded.insert(expanded.end(), data, data + size);
      expanded[at + round % size] ^= static_cast<unsigned char>(round);
    }
    data = expanded.data();
    size = expanded.size();
  }

  std::vector<unsigned char> out;
  DEFLATE_MEMORY_RESULT r;
  if (deflate_memory(data, size, level, allow_store, &out, &r) != 0) std::abort();
  if (r.compressed_len != static_cast<std::int64_t>(out.size())) std::abort();
  if (r.file_type != ZIP_INTERNAL_TEXT && r.file_type != ZIP_INTERNAL_BINARY) std::abort();

  // The search accelerator must not change a byte.
  std::vector<unsigned char> plain;
  DEFLATE_MEMORY_RESULT rp;
  const int rc_plain = deflate_memory_plain_search(data, size, level, allow_store, &plain, &rp);
  if (rc_plain != 0 || plain != out || rp.method != r.method || rp.file_type != r.file_type)
    std::abort();
  if (r.method == ZIP_METHOD_STORED) {
    if (!allow_store || out.size() != size ||
        (size != 0 && std::memcmp(out.data(), data, size) != 0)) {
      std::abort();
    }
    return 0;
  }

  std::vector<unsigned char> back(size + 1);
  z_stream zs{};
  if (inflateInit2(&zs, -15) != Z_OK) std::abort();
  zs.next_in = out.data();
  zs.avail_in = static_cast<uInt>(out.size());
  zs.next_out = back.data();
  zs.avail_out = static_cast<uInt>(back.size());
  const int rc = inflate(&zs, Z_FINISH);
  const bool ok = rc == Z_STREAM_END && zs.avail_in == 0 && zs.total_out == size &&
                  (size == 0 || std::memcmp(back.data(), data, size) == 0);
  inflateEnd(&zs);
  if (!ok) std::abort();
  return 0;
}
