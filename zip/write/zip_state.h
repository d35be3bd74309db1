// zip/write/zip_state.h - the run state of one call of the archive writer.
//
// One call of `zip_write` makes one archive; everything it needs lives in
// one record, made at the start of the call and passed to every step of
// the writer's files (zip/write/), on the one thread that runs the writer.
// A fatal error is recorded in it ('fatal') where it is found; every step
// after it does nothing more and returns the code, so that it unwinds to
// the call, which deletes the temporary archive.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

/// A file waiting to be added, in the order in which it was listed.
struct FOUND_ENTRY {
  std::string name;   // the path as passed
  std::string iname;  // name in the archive
  std::string zname;  // the same name, as compared (identical here)
  std::string oname;  // the same name, as displayed (identical here)
};

/// One entry of the archive: the fields of its central directory header,
/// plus the file's path and names.
struct ZIP_ENTRY {
  std::uint16_t version_made_by = 0;
  std::uint16_t version_needed = 0;
  std::uint16_t flags = 0;        // central header flags
  std::uint16_t local_flags = 0;  // local header flags
  std::uint16_t method = 0;
  std::uint32_t dos_time = 0;  // MS-DOS date-time word
  std::uint32_t crc = 0;
  std::uint32_t compressed_size = 0;
  std::uint32_t uncompressed_size = 0;
  std::vector<unsigned char> local_extra;
  std::vector<unsigned char> central_extra;
  std::string comment;  // never written
  std::uint16_t disk_start = 0;
  std::uint16_t internal_attr = 0;
  std::uint32_t external_attr = 0;
  std::uint64_t local_offset = 0;
  std::string path;   // the file's path as passed
  std::string iname;  // name in the archive
  std::string oname;  // the same name, as displayed (identical here)
};

/// The writer's run state; field comments give the defaults.
struct ZIP_STATE {
  // Options, from the request.
  int level = 6;                                        // compression level; "9" sets 9
  int pathput = 1;                                      // keep directory parts; 0 after "j"
  int noisy = 1;                                        // 0 after "q"
  std::string special = ".Z:.zip:.zoo:.arc:.lzh:.arj";  // cleared at level 9
  long threads = 0;  // "-T N": threads that compress entries; 0: the default

  // Names and files.
  std::string zipfile;  // archive name after the ".zip" rule
  std::string tempath;  // directory of the temporary file ("" none)
  bool have_tempath = false;
  std::string tempzip;     // temporary file's name ("" none)
  std::FILE* y = nullptr;  // the open temporary file
  mode_t zip_attributes = 0;
  std::FILE* mesg = stdout;  // message stream

  // The archive as it was when the call started (updating it is not
  // supported; the writer only needs to recognise the archive itself).
  bool archive_existed = false;
  struct stat archive_stat {};

  std::vector<FOUND_ENTRY> found;
  std::vector<ZIP_ENTRY> zfiles;

  // Output counters.
  std::uint64_t bytes_this_split = 0;
  std::uint64_t bytes_this_entry = 0;
  std::uint64_t current_local_offset = 0;
  std::uint16_t current_disk = 0;
  std::uint16_t cd_start_disk = 0;
  std::uint64_t cd_start_offset = 0;
  std::uint64_t cd_entries_this_disk = 0;
  std::uint64_t total_cd_entries = 0;
  // Bytes of the archive whose writing to disk has been started ahead of
  // the final flush (see bfwrite).
  std::uint64_t written_behind = 0;

  // Input of the entry being added.
  int ifile = -1;
  std::uint32_t crc = 0;
  std::uint64_t isize = 0;
  bool read_failed = false;  // a read of the current entry failed
  int read_errno = 0;        // the errno of that failure

  // The fatal error of the call, once one is reported (0: none yet).
  int fatal = 0;
};

/// The largest entry (uncompressed bytes) and archive length the writer
/// accepts: the format's limits, ZIP_MAX_ENTRY_SIZE and ZIP_MAX_ARCHIVE_SIZE.
/// Kept apart from ZIP_STATE, which every run resets, so that tests can
/// lower them before a run (zip_test_hooks.h) and reach the overflow paths
/// with small files; the writer only reads them.
struct ZIP_LIMITS {
  std::uint64_t max_entry_size;
  std::uint64_t max_archive_size;
};
extern ZIP_LIMITS zip_limits;
