// zip/crc32.h - the CRC-32 of ZIP members (ISO 3309 / ITU-T V.42).
#pragma once

#include <cstddef>
#include <cstdint>

/// Reflected polynomial of the CRC-32 used in ZIP archives.
inline constexpr std::uint32_t CRC32_POLYNOMIAL = 0xEDB88320u;

/// Updates 'crc' with 'len' bytes of 'buf' and returns the new value. Start
/// with 0; a null 'buf' returns 0 (the starting value). The register is
/// inverted before and after, so values chain across calls.
std::uint32_t crc32(std::uint32_t crc, const unsigned char* buf, std::size_t len) noexcept;

/// The 256-entry table of the byte-wise algorithm, built on first use and
/// kept for the life of the process.
const std::uint32_t* get_crc_table_kavri() noexcept;

/// crc32 through the portable table code alone, even where the processor
/// could fold with carry-less multiplication: the same values, the speed
/// of processors without it.
std::uint32_t crc32_portable(std::uint32_t crc, const unsigned char* buf, std::size_t len) noexcept;
