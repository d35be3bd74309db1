// lib/file_open.h - opening files, and logical file names through soft links.
//
// A job names its files by logical names. In the working directory a file
// of that name either is the physical file itself or is a soft-link file
// whose first line holds "<soft_link>", the physical path, and the closing
// tag. kavri_fopen and kavri_resolve_filename are application calls too:
// they are declared in kavri/kavri_files.h, where applications see them.
#pragma once

#include <string>

#include "kavri/kavri_files.h"

/// The same into a string. The soft-link path is taken through a 1024-byte
/// buffer (at most 1023 bytes); the logical name itself is copied whole.
/// Returns 0, or ERR_NULL for a null name.
int kavri_resolve_filename_s(const char* virtual_name, std::string& physical_name) noexcept;
