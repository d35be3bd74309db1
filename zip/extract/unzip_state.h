// zip/extract/unzip_state.h - the run state of one extraction call, which
// the steps of the archive walk share: each stage file declares its own in
// its header (archive_input.h, end_record.h, central_dir.h,
// member_extract.h, name_mapping.h, extract_output.h, archive_listing.h).
//
// One UNZIP_STATE is created at the start of each call of unzip_run() or
// unzipToMemory() and released at its end. It embeds the decoders' state
// (work area, input buffer, bit buffer) and adds the archive access, the
// end-record values, the current batch of central-directory entries, the
// output of the member being written and the deferred links and
// directories. The extractor is not reentrant: one call at a time.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "zip/extract/decoder_state.h"
#include "zip/extract/extra_field.h"
#include "zip/extract/unzip_options.h"

/// Member names are cut to this many bytes.
inline constexpr std::size_t UZ_NAME_MAX = 1023;
/// Built paths never reach this many bytes.
inline constexpr std::size_t UZ_PATH_MAX = 1024;
/// Central-directory entries read before their members are extracted.
inline constexpr std::size_t UZ_DIR_BATCH = 64;
/// The work of a member in bytes of output that cost as much: what a
/// worker spends on one member besides its bytes (writing, closing), and
/// what the creating thread spends on one (header, path, creation). They
/// decide how many workers a batch keeps busy (see member_threads.cpp).
inline constexpr std::uint64_t UZ_WORKER_MEMBER_COST = 4096;
inline constexpr std::uint64_t UZ_CREATOR_MEMBER_COST = 16384;
/// Members of at least this many compressed bytes take their data from
/// positioned reads of UZ_BULK_PIECE bytes into a buffer of their own,
/// smaller ones from the archive's mapping (see archive_input.cpp).
inline constexpr std::int64_t UZ_BULK_FROM = std::int64_t{1} << 20;
inline constexpr std::size_t UZ_BULK_PIECE = std::size_t{256} << 10;
/// The tail of the archive searched for the end record.
inline constexpr std::int64_t UZ_END_SEARCH_LEN = 66000;

/// One member as its central-directory entry describes it.
struct UZ_MEMBER {
  std::uint64_t offset = 0;  // local header offset, before offset_adjust
  std::uint64_t csize = 0;
  std::uint64_t ucsize = 0;
  std::uint32_t crc = 0;
  std::uint32_t external_attr = 0;
  std::uint32_t dos_datetime = 0;
  std::uint32_t disk_start = 0;
  int method = 0;
  unsigned flags = 0;    // general purpose bits
  int host = 0;          // version made by, high byte (at most 31)
  int host_version = 0;  // version made by, low byte
  int version_needed = 0;
  unsigned mode = 0;  // file mode from the attributes
  bool encrypted = false;
  bool symlink = false;
  bool volume_label = false;
  bool has_unix_attrs = false;
  bool dos_directory = false;       // a directory by its DOS attribute alone (no "/")
  unsigned long number = 0;         // position in the central directory, from 1
  char name[UZ_NAME_MAX + 1] = {};  // central name, converted
};

/// A symbolic link created once every member has been written.
struct UZ_DEFERRED_LINK {
  std::string target;
  std::string path;
  unsigned mode = 0;
};

/// A directory whose times and mode are set once every member is written.
struct UZ_DEFERRED_DIR {
  std::string path;
  unsigned mode = 0;
  std::time_t atime = 0;
  std::time_t mtime = 0;
};

/// Values of the end of central directory record (and zip64 end record).
struct UZ_END_RECORD {
  std::uint32_t this_disk = 0;
  std::uint32_t cd_disk = 0;
  std::uint64_t entries_disk = 0;
  std::uint64_t entries_total = 0;
  std::uint64_t cd_size = 0;
  std::uint64_t cd_offset = 0;
  unsigned comment_len = 0;
  std::int64_t position = 0;    // where the end record (or zip64 record) really is
  bool zip64 = false;           // zip64 end records were found and taken
  bool zip64_present = false;   // a zip64 end record ends the central directory
  bool zip64_replaced = false;  // some saturated field was replaced
};

struct UNZIP_STATE {
  DECODER_STATE dec;   // decoders' work area and input buffer (inbuf)
  UNZIP_REQUEST opts;  // what the call was asked to do
  unsigned umask_value = 022;

  // ---- Archive access ----
  int fd = -1;
  std::string zipfn;  // name of the archive being processed
  std::int64_t ziplen = 0;
  std::int64_t bufstart = -1;  // file offset of dec.inbuf[0]; -1: nothing held
  // The archive mapped read-only (null: not mapped, or it could not be),
  // from which the decoders take the members' data.
  const unsigned char* map = nullptr;
  bool map_tried = false;
  // The buffer of a big member's data (UZ_BULK_PIECE bytes, made on first
  // use; null: none) and the archive offset of the next piece.
  unsigned char* bulk = nullptr;
  std::int64_t bulk_next = 0;
  std::size_t filled = 0;  // bytes of the file held in dec.inbuf
  std::size_t pos = 0;     // read position within dec.inbuf
  // A read of the archive failed: nothing more is read, and every step
  // returns at once, printing and making nothing more, up to the entry
  // point, which ends the process with the read error's message.
  bool read_failed = false;

  // ---- End record and offsets ----
  UZ_END_RECORD end;
  std::int64_t offset_adjust = 0;
  std::int64_t remembered_adjust = 0;
  bool have_remembered_adjust = false;

  // ---- Central directory ----
  UZ_MEMBER batch[UZ_DIR_BATCH];
  std::size_t batch_count = 0;
  unsigned long entries_read = 0;
  unsigned long members_taken = 0;    // taken up for extraction
  unsigned long members_skipped = 0;  // unsupported method or encryption
  unsigned long first_number = 0;     // number of the first member taken up
  bool backslash_warned = false;

  // ---- Member being written ----
  std::uint32_t crc = 0;  // running CRC-32 of the output
  int out_fd = -1;
  bool write_abandoned = false;  // user chose to continue after a failed write
  bool stop_archive = false;     // a failed write ends the archive
  std::string out_name;          // member name for messages
  // Memory output (unzipToMemory).
  bool mem_mode = false;
  std::string mem_member;  // the one member to extract
  unsigned char* mem_buf = nullptr;
  std::size_t mem_len = 0;
  std::size_t mem_cap = 0;
  std::uint64_t mem_limit = 0;  // uncompressed size of the member
  bool mem_found = false;

  // ---- Path mapping and deferred work ----
  std::string root;  // extraction root without trailing "/", empty: none
  std::vector<UZ_DEFERRED_LINK> links;
  std::vector<UZ_DEFERRED_DIR> dirs;
  // When set, every directory the path mapping creates is added here.
  std::vector<std::string>* made_dirs = nullptr;
};
