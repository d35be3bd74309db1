// zip/write/zip_write_format.h - record numbers of the ZIP archives the writer makes.
//
// Field offsets counted from the start of each record, and the values the
// writer puts into version, flag and attribute fields. Signatures, record
// lengths and methods are those of zip/zip_format.h. All multi-byte fields of
// every record are little-endian.
#pragma once

#include <cstdint>

#include "zip/zip_format.h"

// ---- Local file header field offsets ---------------------------------------
inline constexpr unsigned ZIP_LOCAL_AT_VERSION_NEEDED = 4;
inline constexpr unsigned ZIP_LOCAL_AT_FLAGS = 6;
inline constexpr unsigned ZIP_LOCAL_AT_METHOD = 8;
inline constexpr unsigned ZIP_LOCAL_AT_TIME = 10;
inline constexpr unsigned ZIP_LOCAL_AT_DATE = 12;
inline constexpr unsigned ZIP_LOCAL_AT_CRC = 14;
inline constexpr unsigned ZIP_LOCAL_AT_COMPRESSED = 18;
inline constexpr unsigned ZIP_LOCAL_AT_UNCOMPRESSED = 22;
inline constexpr unsigned ZIP_LOCAL_AT_NAME_LEN = 26;
inline constexpr unsigned ZIP_LOCAL_AT_EXTRA_LEN = 28;

// ---- Central directory header field offsets --------------------------------
inline constexpr unsigned ZIP_CENTRAL_AT_VERSION_MADE_BY = 4;
inline constexpr unsigned ZIP_CENTRAL_AT_VERSION_NEEDED = 6;
inline constexpr unsigned ZIP_CENTRAL_AT_FLAGS = 8;
inline constexpr unsigned ZIP_CENTRAL_AT_METHOD = 10;
inline constexpr unsigned ZIP_CENTRAL_AT_TIME = 12;
inline constexpr unsigned ZIP_CENTRAL_AT_DATE = 14;
inline constexpr unsigned ZIP_CENTRAL_AT_CRC = 16;
inline constexpr unsigned ZIP_CENTRAL_AT_COMPRESSED = 20;
inline constexpr unsigned ZIP_CENTRAL_AT_UNCOMPRESSED = 24;
inline constexpr unsigned ZIP_CENTRAL_AT_NAME_LEN = 28;
inline constexpr unsigned ZIP_CENTRAL_AT_EXTRA_LEN = 30;
inline constexpr unsigned ZIP_CENTRAL_AT_COMMENT_LEN = 32;
inline constexpr unsigned ZIP_CENTRAL_AT_DISK_START = 34;
inline constexpr unsigned ZIP_CENTRAL_AT_INTERNAL_ATTR = 36;
inline constexpr unsigned ZIP_CENTRAL_AT_EXTERNAL_ATTR = 38;
inline constexpr unsigned ZIP_CENTRAL_AT_LOCAL_OFFSET = 42;

// ---- End of central directory record field offsets ------------------------
inline constexpr unsigned ZIP_END_AT_DISK = 4;
inline constexpr unsigned ZIP_END_AT_CD_DISK = 6;
inline constexpr unsigned ZIP_END_AT_ENTRIES_THIS_DISK = 8;
inline constexpr unsigned ZIP_END_AT_ENTRIES_TOTAL = 10;
inline constexpr unsigned ZIP_END_AT_CD_SIZE = 12;
inline constexpr unsigned ZIP_END_AT_CD_OFFSET = 16;
inline constexpr unsigned ZIP_END_AT_COMMENT_LEN = 20;

// ---- Compression methods and versions ----------------------------------------
inline constexpr std::uint16_t ZIP_VERSION_STORED = 10;    // version needed, method 0
inline constexpr std::uint16_t ZIP_VERSION_DEFLATED = 20;  // version needed, method 8
// Version made by: high byte 3 (Unix), low byte 30 (format version 3.0).
inline constexpr std::uint16_t ZIP_VERSION_MADE_BY = 0x031E;

// ---- General purpose flags ---------------------------------------------------
inline constexpr std::uint16_t ZIP_FLAG_DEFLATE_MAX = 0x0002;   // levels 8 and 9
inline constexpr std::uint16_t ZIP_FLAG_DEFLATE_FAST = 0x0004;  // levels 1 and 2
inline constexpr std::uint16_t ZIP_FLAG_UTF8 = 0x0800;          // never written

// ---- Attributes ----------------------------------------------------------------
inline constexpr std::uint16_t ZIP_INTERNAL_TEXT = 0x0001;
// Marker of a data type not decided yet (set before the compressor runs).
inline constexpr std::uint16_t ZIP_INTERNAL_UNKNOWN = 0xFFFF;
inline constexpr std::uint32_t ZIP_DOS_ATTR_READONLY = 0x01;
inline constexpr std::uint32_t ZIP_DOS_ATTR_DIRECTORY = 0x10;
inline constexpr unsigned ZIP_UNIX_MODE_SHIFT = 16;

// ---- Extra fields --------------------------------------------------------------
inline constexpr std::uint16_t ZIP_EXTRA_ZIP64 = 0x0001;
inline constexpr std::uint16_t ZIP_EXTRA_EXT_TIME = 0x5455;    // "UT"
inline constexpr std::uint16_t ZIP_EXTRA_UNIX_OWNER = 0x7875;  // "ux"
inline constexpr unsigned ZIP_EXTRA_EXT_TIME_LOCAL_LEN = 13;   // id, size 9, flags, mtime, atime
inline constexpr unsigned ZIP_EXTRA_EXT_TIME_CENTRAL_LEN = 9;  // id, size 5, flags, mtime
inline constexpr unsigned ZIP_EXTRA_UNIX_OWNER_LEN = 15;       // id, size 11, version, uid, gid
inline constexpr std::uint8_t ZIP_EXT_TIME_FLAGS = 0x03;       // mtime and atime present
inline constexpr std::uint8_t ZIP_UNIX_OWNER_VERSION = 1;
inline constexpr unsigned ZIP_LOCAL_EXTRA_LEN =
    ZIP_EXTRA_EXT_TIME_LOCAL_LEN + ZIP_EXTRA_UNIX_OWNER_LEN;
inline constexpr unsigned ZIP_CENTRAL_EXTRA_LEN =
    ZIP_EXTRA_EXT_TIME_CENTRAL_LEN + ZIP_EXTRA_UNIX_OWNER_LEN;

// ---- MS-DOS date-time word -------------------------------------------------------
inline constexpr int ZIP_DOS_EPOCH_YEAR = 1980;
inline constexpr std::uint32_t ZIP_DOS_TIME_1980 = 0x00210000u;  // 1980-01-01 00:00:00

// ---- Limits (no zip64 form is written) --------------------------------------------
inline constexpr unsigned ZIP_MAX_ENTRIES = 65535;
inline constexpr unsigned ZIP_MAX_NAME_LEN = 65535;
// An entry's uncompressed size must stay below 2^32 bytes.
inline constexpr std::uint64_t ZIP_MAX_ENTRY_SIZE = 0xFFFFFFFFull;
// The archive must stay below 2^31 bytes, so that every offset and size is
// also read correctly by readers that keep them as signed 32-bit values.
inline constexpr std::uint64_t ZIP_MAX_ARCHIVE_SIZE = 0x7FFFFFFFull;
