// zip/extract/extra_field.h - reading the extra fields of ZIP headers:
// zip64 sizes and offsets, and modification and access times.
//
// Extra fields are a sequence of blocks: a 2-byte header ID, a 2-byte data
// size, then the data. A block whose size runs past the end of the field
// ends the scan; what came before it still counts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

/// Finds the first block with header ID 'id' in 'extra' ('len' bytes).
/// Returns true and sets 'data_out'/'data_len_out' to its data.
bool uz_find_extra(const unsigned char* extra, std::size_t len, std::uint16_t id,
                   const unsigned char** data_out, std::size_t* data_len_out) noexcept;

/// The fields a zip64 block (header ID 0x0001) may replace. On entry each
/// holds the header's own value; a 32-bit field that is all ones (16-bit
/// for the disk) is replaced by the block's next 8-byte (4-byte) value, in
/// the order uncompressed size, compressed size, local header offset,
/// disk number start. Values the block is too short for stay unchanged.
struct UZ_ZIP64_FIELDS {
  std::uint64_t ucsize = 0;
  std::uint64_t csize = 0;
  std::uint64_t offset = 0;
  std::uint32_t disk = 0;
};

/// Applies the zip64 block of 'extra', if any, to 'fields'. 'offset_present'
/// and 'disk_present' say whether the header has those fields (a local
/// header has neither). Returns true when a zip64 block was found.
bool uz_apply_zip64_extra(const unsigned char* extra, std::size_t len, UZ_ZIP64_FIELDS* fields,
                          bool offset_present, bool disk_present) noexcept;

/// Times of a member.
struct UZ_TIMES {
  std::time_t mtime = 0;
  std::time_t atime = 0;
};

/// Works out a member's times from its local extra field ('extra', 'len'
/// bytes) and its DOS date-time word 'dos_datetime': the extended
/// timestamp (0x5455), the Unix fields 0x000D and 0x5855, with the owner
/// fields 0x7855 and 0x7875 cutting off later Unix fields. Without a
/// modification time the DOS date and time are used (as local time); without
/// an access time it equals the modification time.
UZ_TIMES uz_member_times(const unsigned char* extra, std::size_t len,
                         std::uint32_t dos_datetime) noexcept;

/// Converts a DOS date-time word, taken as local time, to seconds since
/// 1970; results outside the signed 32-bit range become 0x7FFFFFFF.
std::time_t uz_dos_to_unix_time(std::uint32_t dos_datetime) noexcept;
