// zip/write/zip_replace.h - moving the finished archive into place.
#pragma once

#include <sys/types.h>

#include <cstdio>

/// Replaces the file 'destination' by 'source' (the temporary archive in
/// the same directory). With nothing at 'destination', or a regular file
/// with one link, 'source' is renamed onto it in one step. A symbolic link
/// or a file with further hard links, and a rename that fails because the
/// two are on different file systems, get a copy instead, written into the
/// existing file (never through a dangling link), after which 'source' is
/// deleted. Returns 0, or a table code: 15 when the destination cannot be
/// renamed onto or opened, 10 when 'source' cannot be opened (with the
/// message " replace: can't open <source>" on 'mesg'), 14 when the copy
/// fails (the destination is then deleted; a short write prints " fcopy:
/// write error" on 'mesg').
int replace(std::FILE* mesg, const char* destination, const char* source) noexcept;

/// Type and permission bits of the mode of 'path' (following links), 0
/// when its status cannot be read.
mode_t getfileattr(const char* path) noexcept;

/// Sets the permission bits of 'path' to those of 'mode'. Returns 0, or -1
/// with errno set.
int setfileattr(const char* path, mode_t mode) noexcept;
