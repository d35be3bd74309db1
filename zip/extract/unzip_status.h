// zip/extract/unzip_status.h - result codes of the archive extractor.
//
// The extractor combines the results of its steps by keeping the larger
// one; the codes are ordered by severity for that reason.
#pragma once

inline constexpr int UZ_OK = 0;          // success
inline constexpr int UZ_WARN = 1;        // something was odd, every member extracted
inline constexpr int UZ_ERR = 2;         // error in the archive or a member
inline constexpr int UZ_BADERR = 3;      // severe error in the archive structure
inline constexpr int UZ_MEM = 4;         // out of memory at start
inline constexpr int UZ_MEM_DECODE = 6;  // out of memory while decoding a member
inline constexpr int UZ_NOZIP = 9;       // no archive found
inline constexpr int UZ_PARAM = 10;      // bad command line
inline constexpr int UZ_FIND = 11;       // no member was processed
inline constexpr int UZ_DISK = 50;       // an output file cannot be created or written
inline constexpr int UZ_EOF = 51;        // the archive ended unexpectedly
inline constexpr int UZ_CTRLC = 80;      // ended by a signal
inline constexpr int UZ_UNSUP = 81;      // members skipped (method, encryption)
inline constexpr int UZ_TOOBIG = 83;     // archive size does not fit a signed 32-bit offset

// Decoder results that the member step turns into messages.
inline constexpr int UZ_DECODE_BAD = 1;           // invalid compressed data
inline constexpr int UZ_DECODE_MEM = 3;           // inflate/explode: out of memory
inline constexpr int UZ_DECODE_TREE = 4;          // explode: tree description mismatch
inline constexpr int UZ_DECODE_LENGTH = 5;        // explode: compressed size not used exactly
inline constexpr int UZ_DECODE_UNSHRINK_MEM = 6;  // unshrink: out of memory
// The flush status that stops a decoding at the member's recorded size.
inline constexpr int UZ_DECODE_BEYOND_SIZE = 60;

// Exit status of a fatal archive read error or a fatal signal.
inline constexpr int UZ_EXIT_FATAL = 3;

/// The larger of two results.
inline int uz_merge(int a, int b) noexcept { return a > b ? a : b; }
