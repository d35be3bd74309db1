// zip/extract/unzip_state.h - the run state of one extraction call and the
// steps of the archive walk that share it.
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

// ---- Archive input (archive_input.cpp) ----

/// Positions the reader at absolute offset 'offset' of the archive, reading
/// the 8192-byte block holding it unless that block is already held.
/// Returns 0, or -1 for a negative offset.
int uz_seek(UNZIP_STATE& g, std::int64_t offset) noexcept;
/// Reads up to 'n' bytes at the read position into 'buf' (may be null to
/// skip). Returns the number read; fewer than 'n' means the archive ended.
/// A failed read of the archive ends the process with status 3.
std::size_t uz_read(UNZIP_STATE& g, void* buf, std::size_t n) noexcept;
/// The absolute offset of the read position.
std::int64_t uz_tell(const UNZIP_STATE& g) noexcept;
/// Prepares the decoder input for a member of 'csize' compressed bytes
/// starting at the read position, and installs the hooks.
void uz_start_member_input(UNZIP_STATE& g, std::uint64_t csize) noexcept;
/// Maps the open archive into memory for the members' data, once per
/// archive (nothing happens when it cannot be mapped: the data is then
/// read block by block). Called on the extraction's thread before any
/// member is decoded; workers only read the mapping.
void uz_map_archive(UNZIP_STATE& g) noexcept;
/// Releases the mapping, before the archive is closed.
void uz_unmap_archive(UNZIP_STATE& g) noexcept;
/// Whether the 'csize' bytes at archive offset 'offset' are a big member's
/// data that lies wholly within the archive: such data is read in pieces of
/// UZ_BULK_PIECE bytes (with no mapping's page faults and tear-down, which
/// cost more than the copy for data that is read once).
bool uz_bulk_member(const UNZIP_STATE& g, std::int64_t offset, std::int64_t csize) noexcept;
/// Points 'st' at the 'csize' bytes of member data at archive offset
/// 'offset' in the mapping. Returns false, changing nothing, when the
/// archive is not mapped or the data does not lie wholly within it (a
/// short archive keeps the reading rules of the blocks).
bool uz_mapped_member_input(const UNZIP_STATE& g, DECODER_STATE& st, std::int64_t offset,
                            std::int64_t csize) noexcept;
/// Writes "error:  zipfile read error\n" and ends the process with status 3.
[[noreturn]] void uz_fatal_read_error() noexcept;

// ---- End records (end_record.cpp) ----

/// Finds and reads the end record and any zip64 end records of the open
/// archive. Returns 0, or 9 after printing the messages (quiet mode).
int uz_find_end_records(UNZIP_STATE& g) noexcept;
/// Checks the central directory position, sets offset_adjust and seeks to
/// the first central header. Returns the status; 'empty_out' is set for an
/// archive whose directory is empty; 'fatal_out' when the directory cannot
/// be read at all.
int uz_check_central_dir(UNZIP_STATE& g, bool* empty_out, bool* fatal_out) noexcept;

// ---- Central directory (central_dir.cpp) ----

/// Outcome of reading one central-directory entry.
enum class UZ_ENTRY { member, skipped, end, stop };
/// Reads the next entry into 'm'. 'status' is raised as needed. Returns
/// member (to extract), skipped (not selected or unsupported), end (the
/// directory is complete) or stop (a read error ends the directory).
UZ_ENTRY uz_read_central_entry(UNZIP_STATE& g, UZ_MEMBER* m, int* status) noexcept;

// ---- Members (member_extract.cpp) ----

/// Extracts one member of the current batch. Returns its status.
int uz_extract_member(UNZIP_STATE& g, UZ_MEMBER& m) noexcept;

/// One member between the three steps of its extraction: the steps that
/// read the archive's headers and create paths run in archive order on the
/// extraction's thread, the decoding may run on a worker.
struct UZ_MEMBER_RUN {
  // Set by uz_member_begin.
  bool proceed = false;       // the member's data is to be decoded
  bool open_pending = false;  // the header is read, the output is still to open
  std::string path;           // output path (the member name in memory mode)
  int out_fd = -1;            // the open output file (-1 in memory mode)
  std::uint32_t crc = 0;      // recorded CRC-32
  std::uint64_t csize = 0;
  std::uint64_t ucsize = 0;
  std::int64_t decode_csize = 0;  // csize as the decoders see it
  std::int64_t data_offset = 0;   // archive offset of the member's data
  UZ_TIMES times;
  // Set by the decoding.
  int r = 0;  // the decoder's result
  const char* decoder = "inflate";
  std::int64_t used_csize = 0;
  std::uint64_t decoded = 0;  // bytes decoded, up to where the recorded size stopped it
  std::uint32_t out_crc = 0;  // CRC-32 of what was written
  // Set by a worker instead of acting on the extraction's state.
  bool write_failed = false;  // a write came back short (the question is still to ask)
  bool read_failed = false;   // the archive could not be read
  bool closed = false;        // the file was closed with its mode and times
  bool mode_given = false;    // the file was created with its final mode
  int close_status = 0;
  std::string close_messages;  // what closing it printed
};

/// First step: finds and reads the local header, checks the names, maps
/// the path (creating directories, completing directory entries) and opens
/// the output. Returns the member's status so far; run.proceed tells
/// whether its data is to be decoded.
int uz_member_begin(UNZIP_STATE& g, const UZ_MEMBER& m, UZ_MEMBER_RUN* run) noexcept;
/// The first step in two parts. The header part does all but opening the
/// output: it leaves nothing that was there before changed (it only makes
/// directories) and sets run.open_pending when the output is to be opened.
/// The output part then removes what is at run.path and creates the file;
/// 'status' is the header part's result. Returns the member's status so far.
int uz_member_begin_header(UNZIP_STATE& g, const UZ_MEMBER& m, UZ_MEMBER_RUN* run) noexcept;
int uz_member_begin_output(UNZIP_STATE& g, const UZ_MEMBER& m, UZ_MEMBER_RUN* run,
                           int status) noexcept;
/// Second step: decodes the member with 'st', whose input and flush hooks
/// the caller has set up. No more than the recorded uncompressed size
/// reaches the flush hook: a decoding that would pass it stops there with
/// UZ_DECODE_BEYOND_SIZE. Leaves the results in 'run'.
void uz_member_decode(DECODER_STATE& st, const UZ_MEMBER& m, UZ_MEMBER_RUN& run) noexcept;
/// Last step: reports the decoding's outcome, closes the output (unless a
/// worker did) and checks the CRC. 'status' is begin's result. Returns the
/// member's status.
int uz_member_end(UNZIP_STATE& g, const UZ_MEMBER& m, UZ_MEMBER_RUN& run, int status) noexcept;

// ---- Paths (name_mapping.cpp) ----

/// Result of mapping a member name to a path.
enum class UZ_MAPPED { file, directory_done, skip };
/// Cleans up 'name' (backslashes, leading "/") and maps it to a path in
/// 'path_out' under the extraction root, creating directories on the way.
/// A directory entry is completed here. 'status' is raised as needed.
UZ_MAPPED uz_map_member_path(UNZIP_STATE& g, const UZ_MEMBER& m, char* name, std::string* path_out,
                             std::time_t atime, std::time_t mtime, int* status) noexcept;
/// Creates the extraction root (if any, with missing parents) before the
/// first member. Returns 0,
/// or 2 after printing the message when it cannot be created.
int uz_make_root(UNZIP_STATE& g) noexcept;

// ---- Output (extract_output.cpp) ----

/// The decoders' flush hook: CRC and write (file or memory).
int uz_flush(void* ctx, const unsigned char* buf, std::size_t n, bool unshrink_flag) noexcept;
/// Asks, after a short write of the output 'out_name', whether to go on,
/// and sets write_abandoned or stop_archive by the answer; in quiet mode
/// it reports the failure and ends the archive without asking.
void uz_ask_after_write_error(UNZIP_STATE& g, const std::string& out_name) noexcept;
/// Writes all 'n' bytes to 'fd'; false on a short or failed write.
bool uz_write_output(int fd, const unsigned char* buf, std::size_t n) noexcept;
/// Sets the closed file's mode (unless 'mode_given': it was created with
/// it) and times and closes it (an ordinary file, not a link placeholder).
/// Returns a status.
int uz_close_file(int fd, const UZ_MEMBER& m, const std::string& path, std::time_t atime,
                  std::time_t mtime, bool mode_given = false) noexcept;
/// Removes what is at 'path' and creates the output file for member 'm'.
/// Returns 0 or 50; '*mode_given' tells whether the new file already has
/// the member's mode (a new path, and a mode the umask leaves whole).
int uz_open_output(UNZIP_STATE& g, const std::string& path, const UZ_MEMBER& m,
                   bool* mode_given) noexcept;
/// Closes the output of member 'm' and sets its mode (unless 'mode_given')
/// and times, or turns a link placeholder into a deferred link. Returns a
/// status.
int uz_close_output(UNZIP_STATE& g, const UZ_MEMBER& m, const std::string& path, std::time_t atime,
                    std::time_t mtime, bool mode_given = false) noexcept;
/// Creates the deferred links and sets the deferred directories'
/// attributes at the end of an archive. Returns a status.
int uz_finish_deferred(UNZIP_STATE& g) noexcept;

// ---- Listing and testing (archive_listing.cpp) ----

/// Lists the selected members of the archive whose central directory the
/// reader is at, on standard output: a line of column heads, one line per
/// member (uncompressed size, the recorded date and time, the name) and a
/// line of totals. 'status' is the status so far. Returns the status: that
/// of reading the directory, or 11 when no member was selected.
int uz_list_members(UNZIP_STATE& g, int status) noexcept;
/// Prints the closing line of a test of archive g.zipfn that ended with
/// 'status': that no error was found (standard output, unless quiet twice),
/// or that one was (standard error).
void uz_report_test(const UNZIP_STATE& g, int status) noexcept;

/// The transfer-check line printed after some archive-structure errors.
extern const char* const UZ_TRANSFER_CHECK;
