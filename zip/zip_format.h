// zip/zip_format.h - numbers of the ZIP archive format: record signatures,
// fixed record lengths, field offsets, extra-field header IDs and the other
// constants that the archive reader compares against.
//
// All multi-byte values in an archive are little-endian; each signature
// begins with the bytes "P" and "K".
#pragma once

#include <cstddef>
#include <cstdint>

// Record signatures.
inline constexpr std::uint32_t ZIP_LOCAL_HEADER_SIG = 0x04034b50u;
inline constexpr std::uint32_t ZIP_CENTRAL_HEADER_SIG = 0x02014b50u;
inline constexpr std::uint32_t ZIP_END_RECORD_SIG = 0x06054b50u;
inline constexpr std::uint32_t ZIP64_END_RECORD_SIG = 0x06064b50u;
inline constexpr std::uint32_t ZIP64_END_LOCATOR_SIG = 0x07064b50u;
inline constexpr std::uint32_t ZIP_DATA_DESCRIPTOR_SIG = 0x08074b50u;

// Record lengths, signature included unless named otherwise.
inline constexpr std::size_t ZIP_SIG_LEN = 4;
inline constexpr std::size_t ZIP_LOCAL_HEADER_LEN = 30;
inline constexpr std::size_t ZIP_LOCAL_HEADER_BODY_LEN = 26;  // after the signature
inline constexpr std::size_t ZIP_CENTRAL_HEADER_LEN = 46;
inline constexpr std::size_t ZIP_CENTRAL_HEADER_BODY_LEN = 42;  // after the signature
inline constexpr std::size_t ZIP_END_RECORD_LEN = 22;
inline constexpr std::size_t ZIP64_END_LOCATOR_LEN = 20;
inline constexpr std::size_t ZIP64_END_RECORD_LEN = 56;

// Local header fields, as offsets into the 26 bytes after the signature.
inline constexpr std::size_t ZIP_LH_VERSION_NEEDED = 0;
inline constexpr std::size_t ZIP_LH_FLAGS = 2;
inline constexpr std::size_t ZIP_LH_METHOD = 4;
inline constexpr std::size_t ZIP_LH_TIME = 6;
inline constexpr std::size_t ZIP_LH_DATE = 8;
inline constexpr std::size_t ZIP_LH_CRC = 10;
inline constexpr std::size_t ZIP_LH_CSIZE = 14;
inline constexpr std::size_t ZIP_LH_UCSIZE = 18;
inline constexpr std::size_t ZIP_LH_NAME_LEN = 22;
inline constexpr std::size_t ZIP_LH_EXTRA_LEN = 24;

// Central header fields, as offsets into the 42 bytes after the signature.
inline constexpr std::size_t ZIP_CH_VERSION_MADE = 0;
inline constexpr std::size_t ZIP_CH_HOST = 1;  // high byte of version made by
inline constexpr std::size_t ZIP_CH_VERSION_NEEDED = 2;
inline constexpr std::size_t ZIP_CH_FLAGS = 4;
inline constexpr std::size_t ZIP_CH_METHOD = 6;
inline constexpr std::size_t ZIP_CH_TIME = 8;
inline constexpr std::size_t ZIP_CH_DATE = 10;
inline constexpr std::size_t ZIP_CH_CRC = 12;
inline constexpr std::size_t ZIP_CH_CSIZE = 16;
inline constexpr std::size_t ZIP_CH_UCSIZE = 20;
inline constexpr std::size_t ZIP_CH_NAME_LEN = 24;
inline constexpr std::size_t ZIP_CH_EXTRA_LEN = 26;
inline constexpr std::size_t ZIP_CH_COMMENT_LEN = 28;
inline constexpr std::size_t ZIP_CH_DISK_START = 30;
inline constexpr std::size_t ZIP_CH_INTERNAL_ATTR = 32;
inline constexpr std::size_t ZIP_CH_EXTERNAL_ATTR = 34;
inline constexpr std::size_t ZIP_CH_LOCAL_OFFSET = 38;

// End record fields, as offsets from its signature.
inline constexpr std::size_t ZIP_ER_THIS_DISK = 4;
inline constexpr std::size_t ZIP_ER_CD_DISK = 6;
inline constexpr std::size_t ZIP_ER_ENTRIES_DISK = 8;
inline constexpr std::size_t ZIP_ER_ENTRIES_TOTAL = 10;
inline constexpr std::size_t ZIP_ER_CD_SIZE = 12;
inline constexpr std::size_t ZIP_ER_CD_OFFSET = 16;
inline constexpr std::size_t ZIP_ER_COMMENT_LEN = 20;

// Zip64 end locator fields, as offsets from its signature.
inline constexpr std::size_t ZIP64_EL_DISK = 4;
inline constexpr std::size_t ZIP64_EL_OFFSET = 8;
inline constexpr std::size_t ZIP64_EL_TOTAL_DISKS = 16;

// Zip64 end record fields, as offsets from its signature.
inline constexpr std::size_t ZIP64_ER_THIS_DISK = 16;
inline constexpr std::size_t ZIP64_ER_CD_DISK = 20;
inline constexpr std::size_t ZIP64_ER_ENTRIES_DISK = 24;
inline constexpr std::size_t ZIP64_ER_ENTRIES_TOTAL = 32;
inline constexpr std::size_t ZIP64_ER_CD_SIZE = 40;
inline constexpr std::size_t ZIP64_ER_CD_OFFSET = 48;

// Saturated ("all ones") field values that defer to the zip64 records.
inline constexpr std::uint16_t ZIP_MAX16 = 0xFFFFu;
inline constexpr std::uint32_t ZIP_MAX32 = 0xFFFFFFFFu;

// Extra-field header IDs.
inline constexpr std::uint16_t ZIP_EF_ZIP64 = 0x0001;
inline constexpr std::uint16_t ZIP_EF_VMCMS = 0x000C;  // DOS attributes apply
inline constexpr std::uint16_t ZIP_EF_PKUNIX = 0x000D;
inline constexpr std::uint16_t ZIP_EF_TIME = 0x5455;     // extended timestamp
inline constexpr std::uint16_t ZIP_EF_IZUNIX = 0x5855;   // old Unix times
inline constexpr std::uint16_t ZIP_EF_IZUNIX2 = 0x7855;  // Unix owner, old form
inline constexpr std::uint16_t ZIP_EF_IZUNIX3 = 0x7875;  // Unix owner
inline constexpr std::uint16_t ZIP_EF_ASIUNIX = 0x756E;  // carries a Unix mode
inline constexpr std::size_t ZIP_EF_HEADER_LEN = 4;

// Flags of the extended timestamp field.
inline constexpr unsigned ZIP_EF_TIME_MODTIME = 0x01;
inline constexpr unsigned ZIP_EF_TIME_ACTIME = 0x02;

// General purpose flag bits.
inline constexpr unsigned ZIP_FLAG_ENCRYPTED = 0x0001;
inline constexpr unsigned ZIP_FLAG_8K_DICT = 0x0002;  // implode
inline constexpr unsigned ZIP_FLAG_3_TREES = 0x0004;  // implode
inline constexpr unsigned ZIP_FLAG_DATA_DESCRIPTOR = 0x0008;

// Compression methods.
inline constexpr int ZIP_METHOD_STORED = 0;
inline constexpr int ZIP_METHOD_SHRUNK = 1;
inline constexpr int ZIP_METHOD_IMPLODED = 6;
inline constexpr int ZIP_METHOD_DEFLATED = 8;
inline constexpr int ZIP_METHOD_DEFLATE64 = 9;

// Host systems (high byte of version made by).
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

// Highest "version needed to extract" that is accepted: 4.5, the version
// zip64 members declare (the methods are checked on their own).
inline constexpr int ZIP_MAX_VERSION_NEEDED = 45;
inline constexpr int ZIP_MAX_VERSION_NEEDED_VMS = 45;

// DOS attribute bits (low byte of the external attributes).
inline constexpr unsigned ZIP_DOS_RDONLY = 0x01;
inline constexpr unsigned ZIP_DOS_VOLUME = 0x08;
inline constexpr unsigned ZIP_DOS_DIR = 0x10;

// The DOS date-time word of 1980-01-01 00:00:00.
inline constexpr std::uint32_t ZIP_DOS_EPOCH = 0x00210000u;
