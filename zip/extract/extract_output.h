// zip/extract/extract_output.h - the members' output: the decoders' flush
// hook, creating and closing the files, and the deferred links and
// directories.
#pragma once

#include <cstddef>
#include <ctime>
#include <string>

#include "zip/extract/unzip_state.h"

/// The decoders' flush hook: CRC and write (file or memory).
int uz_flush(void* ctx, const unsigned char* buf, std::size_t n, bool unshrink_flag) noexcept;
/// Asks, after a short write of the output 'out_name', whether to go on,
/// and sets write_abandoned or stop_archive by the answer; in quiet mode
/// it reports the failure and ends the archive without asking.
void uz_ask_after_write_error(UNZIP_STATE& g, const std::string& out_name) noexcept;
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
