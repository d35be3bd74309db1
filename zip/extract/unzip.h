// zip/extract/unzip.h - the archive extractor's entry points.
//
// The extractor unpacks the members of a ZIP archive into the current
// directory or an extraction root, restoring modes, modification times and
// symbolic links; no member is ever written outside the root. It runs on
// the calling thread and reads the umask by setting and restoring it, so
// only one call may run at a time in a process. It installs no handler of
// its own: its entry points hold UNZIP_SIGNAL_HANDLERS (unzip_signals.h)
// around a call.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "zip/extract/unzip_options.h"

/// Runs the request: extracts the members of the archive it names (every
/// archive a pattern matches), or lists or tests them, writing nothing.
/// Returns the status: 0 success, 1 warnings, 2 member or archive errors,
/// 3 severe archive errors, 4 no memory, 9 no archive, 11 nothing
/// processed, 50 output cannot be written, 51 archive ended early,
/// 81 members skipped (method, encryption), 83 archive too large. Never
/// ends the process but on a read error of the archive: the run stops at
/// it, makes and prints nothing more, and then the process ends here with
/// "error:  zipfile read error" and exit status 3.
int unzip_run(const UNZIP_REQUEST& request) noexcept;

/// The extractor's command line, as kavri-unzip and the archive entry
/// points give it: words[0] is the program name; options ("-o" overwrite
/// without asking, "-n" never overwrite, "-q" quiet, "-d" extraction root;
/// "-l" list and "-t" test instead) come before the archive name, which
/// may be a pattern; names after it select members, and a word starting
/// with "-d" there sets the root if none is set yet. Words of the "UNZIP"
/// (or "UNZIPOPT") environment variable are inserted after words[0]. The
/// words fill the request (uz_parse_options: 10 for a bad command line,
/// after its message), which runs with the extractor's signal handlers in
/// place. Returns the status of unzip_run.
int unzip_command(const std::vector<std::string>& words) noexcept;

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
/// names longer than 16224 characters give 10. Like unzip_run, it installs
/// no handler, and ends the process on a read error of the archive.
int unzipToMemory(const char* archive, const char* member, UNZIP_BUFFER* buffer,
                  int* status_out = nullptr) noexcept;

/// Releases the bytes of 'buffer' and empties it.
void unzip_buffer_free(UNZIP_BUFFER* buffer) noexcept;
