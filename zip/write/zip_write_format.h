// zip/write/zip_write_format.h - what the writer puts into the fields that
// the record layout (zip/zip_format.h) leaves open, and the limits of the
// archives it makes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zip/zip_format.h"

/// Version made by: high byte 3 (Unix), low byte 30 (format version 3.0).
inline constexpr std::uint16_t ZIP_VERSION_MADE_BY = 0x031E;

/// Every entry carries the extended timestamp first and the Unix owner
/// second, in both headers; the timestamp's flag byte says that the
/// modification and access times are present.
inline constexpr std::uint8_t ZIP_WRITE_EXT_TIME_FLAGS = ZIP_EF_TIME_MODTIME | ZIP_EF_TIME_ACTIME;
inline constexpr std::size_t ZIP_LOCAL_EXTRA_LEN =
    ZIP_EF_EXT_TIME_LOCAL_LEN + ZIP_EF_UNIX_OWNER_LEN;
inline constexpr std::size_t ZIP_CENTRAL_EXTRA_LEN =
    ZIP_EF_EXT_TIME_CENTRAL_LEN + ZIP_EF_UNIX_OWNER_LEN;

// ---- Limits (no zip64 form is written) --------------------------------------------

/// The end record counts at most this many entries.
inline constexpr std::size_t ZIP_MAX_ENTRIES = ZIP_MAX16;
/// An entry's uncompressed size must stay below 2^32 bytes.
inline constexpr std::uint64_t ZIP_MAX_ENTRY_SIZE = ZIP_MAX32;
/// The archive must stay below 2^31 bytes, so that every offset and size is
/// also read correctly by readers that keep them as signed 32-bit values.
inline constexpr std::uint64_t ZIP_MAX_ARCHIVE_SIZE = 0x7FFFFFFFull;
