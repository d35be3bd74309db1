// zip/zip_format.h - the ZIP record layout, read by the extractor and
// written by the writer: record signatures and lengths, the offset of every
// field from the start of its record, extra-field header IDs, and the
// numbers that fields hold (flags, methods, versions, hosts, attributes).
//
// All multi-byte values in an archive are little-endian; each signature
// begins with the bytes "P" and "K". What the writer chooses to put into
// the fields the format leaves open is in zip/write/zip_write_format.h.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- Signatures ----------------------------------------------------------------

inline constexpr std::uint32_t ZIP_LOCAL_HEADER_SIG = 0x04034b50u;
inline constexpr std::uint32_t ZIP_CENTRAL_HEADER_SIG = 0x02014b50u;
inline constexpr std::uint32_t ZIP_END_RECORD_SIG = 0x06054b50u;
inline constexpr std::uint32_t ZIP64_END_RECORD_SIG = 0x06064b50u;
inline constexpr std::uint32_t ZIP64_END_LOCATOR_SIG = 0x07064b50u;
inline constexpr std::uint32_t ZIP_DATA_DESCRIPTOR_SIG = 0x08074b50u;
inline constexpr std::size_t ZIP_SIG_LEN = 4;

// ---- Local file header: 30 bytes, then the name and the extra field --------------

inline constexpr std::size_t ZIP_LOCAL_AT_SIG = 0;
inline constexpr std::size_t ZIP_LOCAL_AT_VERSION_NEEDED = 4;
inline constexpr std::size_t ZIP_LOCAL_AT_FLAGS = 6;
inline constexpr std::size_t ZIP_LOCAL_AT_METHOD = 8;
inline constexpr std::size_t ZIP_LOCAL_AT_TIME = 10;
inline constexpr std::size_t ZIP_LOCAL_AT_DATE = 12;
inline constexpr std::size_t ZIP_LOCAL_AT_CRC = 14;
inline constexpr std::size_t ZIP_LOCAL_AT_CSIZE = 18;
inline constexpr std::size_t ZIP_LOCAL_AT_UCSIZE = 22;
inline constexpr std::size_t ZIP_LOCAL_AT_NAME_LEN = 26;
inline constexpr std::size_t ZIP_LOCAL_AT_EXTRA_LEN = 28;
inline constexpr std::size_t ZIP_LOCAL_HEADER_LEN = 30;
static_assert(ZIP_LOCAL_AT_EXTRA_LEN + 2 == ZIP_LOCAL_HEADER_LEN);

// ---- Central directory header: 46 bytes, then name, extra field, comment ----------

inline constexpr std::size_t ZIP_CENTRAL_AT_SIG = 0;
inline constexpr std::size_t ZIP_CENTRAL_AT_VERSION_MADE_BY = 4;
/// The high byte of "version made by": the host system.
inline constexpr std::size_t ZIP_CENTRAL_AT_HOST = 5;
inline constexpr std::size_t ZIP_CENTRAL_AT_VERSION_NEEDED = 6;
inline constexpr std::size_t ZIP_CENTRAL_AT_FLAGS = 8;
inline constexpr std::size_t ZIP_CENTRAL_AT_METHOD = 10;
inline constexpr std::size_t ZIP_CENTRAL_AT_TIME = 12;
inline constexpr std::size_t ZIP_CENTRAL_AT_DATE = 14;
inline constexpr std::size_t ZIP_CENTRAL_AT_CRC = 16;
inline constexpr std::size_t ZIP_CENTRAL_AT_CSIZE = 20;
inline constexpr std::size_t ZIP_CENTRAL_AT_UCSIZE = 24;
inline constexpr std::size_t ZIP_CENTRAL_AT_NAME_LEN = 28;
inline constexpr std::size_t ZIP_CENTRAL_AT_EXTRA_LEN = 30;
inline constexpr std::size_t ZIP_CENTRAL_AT_COMMENT_LEN = 32;
inline constexpr std::size_t ZIP_CENTRAL_AT_DISK_START = 34;
inline constexpr std::size_t ZIP_CENTRAL_AT_INTERNAL_ATTR = 36;
inline constexpr std::size_t ZIP_CENTRAL_AT_EXTERNAL_ATTR = 38;
inline constexpr std::size_t ZIP_CENTRAL_AT_LOCAL_OFFSET = 42;
inline constexpr std::size_t ZIP_CENTRAL_HEADER_LEN = 46;
static_assert(ZIP_CENTRAL_AT_LOCAL_OFFSET + 4 == ZIP_CENTRAL_HEADER_LEN);

// ---- End of central directory record: 22 bytes, then the archive comment -------

inline constexpr std::size_t ZIP_END_AT_SIG = 0;
inline constexpr std::size_t ZIP_END_AT_THIS_DISK = 4;
inline constexpr std::size_t ZIP_END_AT_CD_DISK = 6;
inline constexpr std::size_t ZIP_END_AT_ENTRIES_DISK = 8;
inline constexpr std::size_t ZIP_END_AT_ENTRIES_TOTAL = 10;
inline constexpr std::size_t ZIP_END_AT_CD_SIZE = 12;
inline constexpr std::size_t ZIP_END_AT_CD_OFFSET = 16;
inline constexpr std::size_t ZIP_END_AT_COMMENT_LEN = 20;
inline constexpr std::size_t ZIP_END_RECORD_LEN = 22;
static_assert(ZIP_END_AT_COMMENT_LEN + 2 == ZIP_END_RECORD_LEN);

// ---- Zip64 end of central directory locator: 20 bytes ------------------------------

inline constexpr std::size_t ZIP64_LOCATOR_AT_DISK = 4;
inline constexpr std::size_t ZIP64_LOCATOR_AT_OFFSET = 8;
inline constexpr std::size_t ZIP64_LOCATOR_AT_TOTAL_DISKS = 16;
inline constexpr std::size_t ZIP64_END_LOCATOR_LEN = 20;
static_assert(ZIP64_LOCATOR_AT_TOTAL_DISKS + 4 == ZIP64_END_LOCATOR_LEN);

// ---- Zip64 end of central directory record: 56 bytes without extensible data ------

/// The record's size (at 4, 8 bytes) counts the bytes after that field:
/// 44 for the record without extensible data.
inline constexpr std::size_t ZIP64_END_AT_RECORD_SIZE = 4;
inline constexpr std::size_t ZIP64_END_RECORD_SIZE_BASE = 12;
inline constexpr std::size_t ZIP64_END_AT_THIS_DISK = 16;
inline constexpr std::size_t ZIP64_END_AT_CD_DISK = 20;
inline constexpr std::size_t ZIP64_END_AT_ENTRIES_DISK = 24;
inline constexpr std::size_t ZIP64_END_AT_ENTRIES_TOTAL = 32;
inline constexpr std::size_t ZIP64_END_AT_CD_SIZE = 40;
inline constexpr std::size_t ZIP64_END_AT_CD_OFFSET = 48;
inline constexpr std::size_t ZIP64_END_RECORD_LEN = 56;
static_assert(ZIP64_END_AT_CD_OFFSET + 8 == ZIP64_END_RECORD_LEN);

/// Saturated ("all ones") 16- and 32-bit fields, which defer to the zip64
/// records and fields; they are also the largest values the fields hold.
inline constexpr std::uint16_t ZIP_MAX16 = 0xFFFFu;
inline constexpr std::uint32_t ZIP_MAX32 = 0xFFFFFFFFu;

// ---- Extra fields --------------------------------------------------------------------

/// Every block: a 2-byte header ID and a 2-byte data size, then the data.
inline constexpr std::size_t ZIP_EF_AT_ID = 0;
inline constexpr std::size_t ZIP_EF_AT_DATA_SIZE = 2;
inline constexpr std::size_t ZIP_EF_HEADER_LEN = 4;

/// Header IDs.
inline constexpr std::uint16_t ZIP_EF_ZIP64 = 0x0001;
inline constexpr std::uint16_t ZIP_EF_VMCMS = 0x000C;           // DOS attributes apply
inline constexpr std::uint16_t ZIP_EF_UNIX = 0x000D;            // times, owner
inline constexpr std::uint16_t ZIP_EF_EXT_TIME = 0x5455;        // "UT", extended timestamp
inline constexpr std::uint16_t ZIP_EF_UNIX_OLD = 0x5855;        // "UX", old Unix times
inline constexpr std::uint16_t ZIP_EF_UNIX_OWNER_OLD = 0x7855;  // "Ux", Unix owner, old form
inline constexpr std::uint16_t ZIP_EF_UNIX_OWNER = 0x7875;      // "ux", Unix owner
inline constexpr std::uint16_t ZIP_EF_UNIX_MODE = 0x756E;       // "nu", carries a Unix mode

/// The extended timestamp: a flag byte, then a signed 32-bit time for each
/// flag set, in flag order. The local form (13 bytes in all) carries the
/// modification and access times, the central form (9 bytes) only the
/// modification time, with the local form's flag byte.
inline constexpr unsigned ZIP_EF_TIME_MODTIME = 0x01;
inline constexpr unsigned ZIP_EF_TIME_ACTIME = 0x02;
inline constexpr std::size_t ZIP_EF_EXT_TIME_AT_FLAGS = 4;
inline constexpr std::size_t ZIP_EF_EXT_TIME_AT_MTIME = 5;
inline constexpr std::size_t ZIP_EF_EXT_TIME_AT_ATIME = 9;  // local form only
inline constexpr std::size_t ZIP_EF_EXT_TIME_LOCAL_LEN = 13;
inline constexpr std::size_t ZIP_EF_EXT_TIME_CENTRAL_LEN = 9;
static_assert(ZIP_EF_EXT_TIME_AT_ATIME + 4 == ZIP_EF_EXT_TIME_LOCAL_LEN);
static_assert(ZIP_EF_EXT_TIME_AT_MTIME + 4 == ZIP_EF_EXT_TIME_CENTRAL_LEN);

/// The Unix owner field (15 bytes in all with 4-byte IDs): version 1, the
/// size of the UID, the UID, the size of the GID, the GID.
inline constexpr std::uint8_t ZIP_EF_UNIX_OWNER_VERSION = 1;
inline constexpr std::size_t ZIP_EF_UNIX_OWNER_AT_VERSION = 4;
inline constexpr std::size_t ZIP_EF_UNIX_OWNER_AT_UID_SIZE = 5;
inline constexpr std::size_t ZIP_EF_UNIX_OWNER_AT_UID = 6;
inline constexpr std::size_t ZIP_EF_UNIX_OWNER_AT_GID_SIZE = 10;
inline constexpr std::size_t ZIP_EF_UNIX_OWNER_AT_GID = 11;
inline constexpr std::size_t ZIP_EF_UNIX_OWNER_LEN = 15;
static_assert(ZIP_EF_UNIX_OWNER_AT_GID + 4 == ZIP_EF_UNIX_OWNER_LEN);

// ---- Field values ----------------------------------------------------------------------

/// General purpose flag bits. Bits 1 and 2 mean one thing for Implode
/// (dictionary size, number of trees) and another for Deflate (the
/// compression level the entry was made with).
inline constexpr std::uint16_t ZIP_FLAG_ENCRYPTED = 0x0001;
inline constexpr std::uint16_t ZIP_FLAG_IMPLODE_8K_DICT = 0x0002;
inline constexpr std::uint16_t ZIP_FLAG_IMPLODE_3_TREES = 0x0004;
inline constexpr std::uint16_t ZIP_FLAG_DEFLATE_MAX = 0x0002;   // levels 8 and 9
inline constexpr std::uint16_t ZIP_FLAG_DEFLATE_FAST = 0x0004;  // levels 1 and 2
inline constexpr std::uint16_t ZIP_FLAG_DATA_DESCRIPTOR = 0x0008;
inline constexpr std::uint16_t ZIP_FLAG_UTF8 = 0x0800;

/// Compression methods.
inline constexpr std::uint16_t ZIP_METHOD_STORED = 0;
inline constexpr std::uint16_t ZIP_METHOD_SHRUNK = 1;
inline constexpr std::uint16_t ZIP_METHOD_IMPLODED = 6;
inline constexpr std::uint16_t ZIP_METHOD_DEFLATED = 8;
inline constexpr std::uint16_t ZIP_METHOD_DEFLATE64 = 9;

/// "Version needed to extract" of a stored and of a deflated entry.
inline constexpr std::uint16_t ZIP_VERSION_STORED = 10;
inline constexpr std::uint16_t ZIP_VERSION_DEFLATED = 20;

/// Host systems (high byte of "version made by").
inline constexpr int ZIP_HOST_FAT = 0;
inline constexpr int ZIP_HOST_AMIGA = 1;
inline constexpr int ZIP_HOST_VMS = 2;
inline constexpr int ZIP_HOST_UNIX = 3;
inline constexpr int ZIP_HOST_VM_CMS = 4;
inline constexpr int ZIP_HOST_ATARI = 5;
inline constexpr int ZIP_HOST_HPFS = 6;
inline constexpr int ZIP_HOST_MAC = 7;
inline constexpr int ZIP_HOST_NTFS = 11;
inline constexpr int ZIP_HOST_QDOS = 12;
inline constexpr int ZIP_HOST_ACORN = 13;
inline constexpr int ZIP_HOST_BEOS = 16;
inline constexpr int ZIP_HOST_TANDEM = 17;
inline constexpr int ZIP_HOST_THEOS = 18;
inline constexpr int ZIP_HOST_ATHEOS = 30;
inline constexpr int ZIP_HOST_MAX = 31;  // higher values count as this

/// Internal attributes: bit 0 tells text from binary data.
inline constexpr std::uint16_t ZIP_INTERNAL_BINARY = 0;
inline constexpr std::uint16_t ZIP_INTERNAL_TEXT = 0x0001;

/// External attributes: the Unix mode in the high 16 bits, DOS attribute
/// bits in the low byte.
inline constexpr unsigned ZIP_UNIX_MODE_SHIFT = 16;
inline constexpr std::uint32_t ZIP_DOS_READONLY = 0x01;
inline constexpr std::uint32_t ZIP_DOS_VOLUME = 0x08;
inline constexpr std::uint32_t ZIP_DOS_DIRECTORY = 0x10;

/// The MS-DOS date-time word counts years from 1980; this is the word of
/// 1980-01-01 00:00:00.
inline constexpr int ZIP_DOS_EPOCH_YEAR = 1980;
inline constexpr std::uint32_t ZIP_DOS_EPOCH = 0x00210000u;
