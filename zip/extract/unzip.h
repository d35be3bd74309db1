// zip/extract/unzip.h - the archive extractor's entry points.
//
// The extractor unpacks the members of a ZIP archive into the current
// directory or an extraction root, restoring modes, modification times and
// symbolic links; no member is ever written outside the root. It runs on
// the calling thread, installs its signal handlers for the duration of a
// call and reads the umask by setting and restoring it, so only one call
// may run at a time in a process.
#pragma once

#include <cstddef>

/// The extractor's main routine. argv[0] is the program name; options
/// ("-o" overwrite without asking, "-n" never overwrite, "-q" quiet, "-d"
/// extraction root; "-l" list and "-t" test instead, writing nothing) come
/// before the archive name, which may be a pattern;
/// names after it select members, and a word starting with "-d" there sets
/// the root if none is set yet. Words of the "UNZIP" (or "UNZIPOPT")
/// environment variable are inserted after argv[0]. Returns the status:
/// 0 success, 1 warnings, 2 member or archive errors, 3 severe archive
/// errors, 4 no memory, 9 no archive, 10 bad command line, 11 nothing
/// processed, 50 output cannot be written, 51 archive ended early,
/// 81 members skipped (method, encryption), 83 archive too large.
int unzip(int argc, char** argv) noexcept;

/// A member extracted into memory: 'strlength' bytes at 'strptr' followed
/// by a terminating zero byte. Owned by the caller; release it with
/// unzip_buffer_free.
struct UNZIP_BUFFER {
  char* strptr = nullptr;
  std::size_t strlength = 0;
};

/// Extracts the member named exactly 'member' of 'archive' into 'buffer'
/// (quiet level 2; only warnings and errors are printed). Returns 1 when
/// the member was extracted with status 0 or 1, and 0 otherwise, when
/// 'buffer' is left empty. 'status_out' (may be null) receives the status;
/// names longer than 16224 characters give 10.
int unzipToMemory(const char* archive, const char* member, UNZIP_BUFFER* buffer,
                  int* status_out = nullptr) noexcept;

/// Releases the bytes of 'buffer' and empties it.
void unzip_buffer_free(UNZIP_BUFFER* buffer) noexcept;
