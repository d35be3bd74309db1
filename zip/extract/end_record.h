// zip/extract/end_record.h - finding the end of central directory record
// and the zip64 end records, and checking where the central directory is.
#pragma once

#include "zip/extract/unzip_state.h"

/// Finds and reads the end record and any zip64 end records of the open
/// archive. Returns 0, or 9 after printing the messages (quiet mode).
int uz_find_end_records(UNZIP_STATE& g) noexcept;
/// Checks the central directory position, sets offset_adjust and seeks to
/// the first central header. Returns the status; 'empty_out' is set for an
/// archive whose directory is empty; 'fatal_out' when the directory cannot
/// be read at all.
int uz_check_central_dir(UNZIP_STATE& g, bool* empty_out, bool* fatal_out) noexcept;
