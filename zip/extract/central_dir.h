// zip/extract/central_dir.h - reading the central directory, one entry at
// a time.
#pragma once

#include "zip/extract/unzip_state.h"

/// Outcome of reading one central-directory entry.
enum class UZ_ENTRY { member, skipped, end, stop };
/// Reads the next entry into 'm'. 'status' is raised as needed. Returns
/// member (to extract), skipped (not selected or unsupported), end (the
/// directory is complete) or stop (a read error ends the directory).
UZ_ENTRY uz_read_central_entry(UNZIP_STATE& g, UZ_MEMBER* m, int* status) noexcept;
