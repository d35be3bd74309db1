// zip/extract/archive_listing.h - listing an archive's members, and the
// closing line of a test.
#pragma once

#include "zip/extract/unzip_state.h"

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
