// zip/crc32.cpp - CRC-32, eight bytes per loop step.
//
// Slicing by eight: table[0] is the classic byte-wise table; table[k][b] is
// the CRC of byte b followed by k zero bytes, so eight input bytes are folded
// into the register with eight independent lookups per step.
#include "zip/crc32.h"

#include <cstring>

namespace {

struct CRC_TABLES {
  std::uint32_t t[8][256];
};

CRC_TABLES build_tables() noexcept {
  CRC_TABLES tables{};
  for (std::uint32_t b = 0; b < 256; ++b) {
    std::uint32_t c = b;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? CRC32_POLYNOMIAL ^ (c >> 1) : c >> 1;
    tables.t[0][b] = c;
  }
  for (std::uint32_t b = 0; b < 256; ++b) {
    std::uint32_t c = tables.t[0][b];
    for (int k = 1; k < 8; ++k) {
      c = tables.t[0][c & 0xFF] ^ (c >> 8);
      tables.t[k][b] = c;
    }
  }
  return tables;
}

const CRC_TABLES& tables() noexcept {
  // Built once; the initialisation of a local static is thread-safe.
  static const CRC_TABLES instance = build_tables();
  return instance;
}

}  // namespace

const std::uint32_t* get_crc_table_kavri() noexcept { return tables().t[0]; }

std::uint32_t crc32(std::uint32_t crc, const unsigned char* buf, std::size_t len) noexcept {
  if (buf == nullptr) return 0;
  const auto& t = tables().t;
  std::uint32_t c = ~crc;
  while (len >= 8) {
    std::uint32_t lo, hi;
    std::memcpy(&lo, buf, 4);
    std::memcpy(&hi, buf + 4, 4);
    // The folding below assumes little-endian loads, as on every target here.
    lo ^= c;
    c = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
        t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
    buf += 8;
    len -= 8;
  }
  while (len-- > 0) c = t[0][(c ^ *buf++) & 0xFF] ^ (c >> 8);
  return ~c;
}
