// zip/write/zip_records.h - the records the archive writer puts out.
//
// Every byte that goes to the archive passes through `bfwrite`, which keeps
// the output counters; the local and central headers and the end record
// are each assembled in memory and written with one call.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <vector>

#include "zip/write/zip_state.h"

/// What a `bfwrite` call writes; it decides which counters move.
enum BFWRITE_KIND {
  BFWRITE_DATA,           // file data: adds to bytes_this_entry
  BFWRITE_LOCALHEADER,    // a local header: starts a new entry
  BFWRITE_CENTRALHEADER,  // a central header: counts central records
  BFWRITE_HEADER,         // any other record
};

/// The counted write to the open archive (st.y): writes 'count' items of
/// 'size' bytes and returns the number of items written. A write that
/// leaves the stream's error flag set is a fatal error (code 14, "write
/// error on zip file"); so is output that would take the archive to its
/// size limit (code 6, "seek wrap - zip file too big to write"). Either
/// returns 0, as does every write once the run has a fatal error (nothing
/// more goes to the archive then).
std::size_t bfwrite(ZIP_STATE& st, const void* data, std::size_t size, std::size_t count,
                    BFWRITE_KIND kind) noexcept;

/// The MS-DOS date-time word of modification time 't' (seconds since 1970,
/// signed 32-bit): rounded up to an even second, in local time; the current
/// time when 't' cannot be converted; 1980-01-01 00:00:00 for earlier years.
std::uint32_t dos_time_word(std::int32_t t) noexcept;

/// Fills the entry's local (28 bytes) and central (24 bytes) extra fields
/// from a file status: extended timestamp first, Unix owner second.
void zip_build_extra(const struct stat& st, ZIP_ENTRY& z) noexcept;

/// Writes the entry's local header. First form (rewrite false): through
/// `bfwrite`, starting a new entry. Second form: a plain write at the
/// stream's current position, of the same length, which replaces the first
/// form in place. Returns 0, or 10 (ZE_TEMP) on a short write.
int putlocal(ZIP_STATE& st, const ZIP_ENTRY& z, bool rewrite) noexcept;

/// Writes the entry's central directory header. Returns 0 or 10 (ZE_TEMP).
int putcentral(ZIP_STATE& st, const ZIP_ENTRY& z) noexcept;

/// Writes the end of central directory record for 'entries' entries, a
/// central directory of 'cd_size' bytes at 'cd_offset' starting on disk
/// 'cd_disk', and no comment. Returns 0 or 10 (ZE_TEMP).
int putend(ZIP_STATE& st, std::uint64_t entries, std::uint64_t cd_size, std::uint64_t cd_offset,
           std::uint16_t cd_disk) noexcept;
