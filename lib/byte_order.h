// lib/byte_order.h - little-endian integers at any address.
//
// Archive records and compressed streams keep their integers little-endian
// and unaligned. These helpers read and write such values through memcpy,
// so that no alignment or aliasing rule is broken; on a little-endian
// processor each one compiles to a single load or store, on a big-endian
// one a byte swap follows or precedes it.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

/// The 16-, 32- and 64-bit little-endian values stored at 'p'.
inline std::uint16_t load_le16(const void* p) noexcept {
  std::uint16_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap16(v);
  return v;
}

inline std::uint32_t load_le32(const void* p) noexcept {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  return v;
}

inline std::uint64_t load_le64(const void* p) noexcept {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

/// Stores 'v' at 'p' as a 16-, 32- or 64-bit little-endian value.
inline void store_le16(void* p, std::uint16_t v) noexcept {
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap16(v);
  std::memcpy(p, &v, sizeof v);
}

inline void store_le32(void* p, std::uint32_t v) noexcept {
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  std::memcpy(p, &v, sizeof v);
}

inline void store_le64(void* p, std::uint64_t v) noexcept {
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  std::memcpy(p, &v, sizeof v);
}
