// zip/crc32.cpp - CRC-32, eight bytes per loop step.
//
// Slicing by eight: table[0] is the classic byte-wise table; table[k][b] is
// the CRC of byte b followed by k zero bytes, so eight input bytes are folded
// into the register with eight independent lookups per step.
//
// Where the processor has carry-less multiplication, buffers of 64 bytes
// and more are folded 64 bytes at a time instead (crc32_clmul.cpp).
// Elsewhere, long buffers run several such steps side by side on lanes of
// LANE_LEN bytes each, so that independent chains keep the processor
// busy, and then join the lanes. The register update is linear: running
// lane k from register r gives run(0, lane k) ^ shift(r, LANE_LEN), where
// shift feeds LANE_LEN zero bytes. shift is linear too, so it is four lookups
// in tables built once from its values on the 32 single-bit registers.
#include "zip/crc32.h"

#include "lib/byte_order.h"
#include "zip/crc32_clmul.h"

namespace {

constexpr std::size_t LANE_LEN = 128;
constexpr int LANES = 8;

struct CRC_TABLES {
  std::uint32_t t[8][256];
  std::uint32_t shift[4][256];  // register -> register after LANE_LEN zero bytes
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
  std::uint32_t bit_shift[32];
  for (int i = 0; i < 32; ++i) {
    std::uint32_t c = std::uint32_t{1} << i;
    for (std::size_t n = 0; n < LANE_LEN; ++n) c = tables.t[0][c & 0xFF] ^ (c >> 8);
    bit_shift[i] = c;
  }
  for (int k = 0; k < 4; ++k) {
    for (std::uint32_t b = 0; b < 256; ++b) {
      std::uint32_t c = 0;
      for (int i = 0; i < 8; ++i)
        if (b & (1u << i)) c ^= bit_shift[8 * k + i];
      tables.shift[k][b] = c;
    }
  }
  return tables;
}

const CRC_TABLES& tables() noexcept {
  // Built once; the initialisation of a local static is thread-safe.
  static const CRC_TABLES instance = build_tables();
  return instance;
}

// One slice-by-eight step of register 'c' over the 8 bytes at 'p'.
inline std::uint32_t step8(const std::uint32_t (*t)[256], std::uint32_t c,
                           const unsigned char* p) noexcept {
  // The first byte of the stream is the low byte of 'lo'.
  const std::uint32_t lo = load_le32(p) ^ c;
  const std::uint32_t hi = load_le32(p + 4);
  return t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
         t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
}

inline std::uint32_t shift_lane(const CRC_TABLES& tb, std::uint32_t c) noexcept {
  return tb.shift[0][c & 0xFF] ^ tb.shift[1][(c >> 8) & 0xFF] ^ tb.shift[2][(c >> 16) & 0xFF] ^
         tb.shift[3][c >> 24];
}

// Runs the register 'c' (not inverted) over 'len' bytes with the tables.
std::uint32_t tables_update(const CRC_TABLES& tb, std::uint32_t c, const unsigned char* buf,
                            std::size_t len) noexcept {
  const auto& t = tb.t;
  while (len >= LANE_LEN * LANES) {
    std::uint32_t lane[LANES];
    lane[0] = c;
    for (int k = 1; k < LANES; ++k) lane[k] = 0;
    for (std::size_t i = 0; i < LANE_LEN; i += 8)
      for (int k = 0; k < LANES; ++k) lane[k] = step8(t, lane[k], buf + k * LANE_LEN + i);
    c = lane[0];
    for (int k = 1; k < LANES; ++k) c = shift_lane(tb, c) ^ lane[k];
    buf += LANE_LEN * LANES;
    len -= LANE_LEN * LANES;
  }
  while (len >= 8) {
    c = step8(t, c, buf);
    buf += 8;
    len -= 8;
  }
  while (len-- > 0) c = t[0][(c ^ *buf++) & 0xFF] ^ (c >> 8);
  return c;
}

}  // namespace

const std::uint32_t* get_crc_table_kavri() noexcept { return tables().t[0]; }

std::uint32_t crc32(std::uint32_t crc, const unsigned char* buf, std::size_t len) noexcept {
  if (buf == nullptr) return 0;
  const CRC_TABLES& tb = tables();
  std::uint32_t c = ~crc;
  const std::size_t folded = crc32_clmul_blocks(&c, buf, len, tb.t[0]);
  return ~tables_update(tb, c, buf + folded, len - folded);
}

std::uint32_t crc32_portable(std::uint32_t crc, const unsigned char* buf,
                             std::size_t len) noexcept {
  if (buf == nullptr) return 0;
  return ~tables_update(tables(), ~crc, buf, len);
}
