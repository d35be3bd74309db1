// zip/write/zip_files.h - the archive writer's list of files to add.
//
// The paths given to the writer are checked one by one and kept in
// ZIP_STATE::found in the order given, each with its name in the archive.
// Directories are not descended into; special files are skipped.
#pragma once

#include <string>

#include "zip/write/zip_state.h"

/// The name in the archive for 'path': without a leading "//host/share/"
/// prefix, leading '/' characters and leading "./" pairs; with 'pathput' 0
/// only the part after the last '/' (empty for a path ending in '/'). With
/// 'pathput' 1 the empty, "." and ".." components are dropped as well, so
/// that no name can lead out of the directory it is extracted into; a
/// trailing '/' is kept.
std::string zip_name_in_archive(const std::string& path, int pathput) noexcept;

/// Adds one listed path to the pending files. A path whose status cannot
/// be read is skipped with the (noisy) warning "name not matched: "; a
/// directory is offered with a trailing '/' (skipped when its name in the
/// archive is empty); a FIFO or other special file is skipped with a noisy
/// warning. A name that is empty, or the archive itself, is not added.
void zip_collect(ZIP_STATE& st, const std::string& path) noexcept;

/// Removes pending entries whose path is listed twice (the first stays).
/// Returns 0, or the fatal error 16 "cannot repeat names in zip file" when
/// two different paths have the same name in the archive. The order of the
/// pending entries is kept.
int check_dup(ZIP_STATE& st) noexcept;
