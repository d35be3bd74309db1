// lib/file_open.h - opening files, and logical file names through soft links.
//
// A job names its files by logical names. In the working directory a file
// of that name either is the physical file itself or is a soft-link file
// whose first line holds "<soft_link>", the physical path, and the closing
// tag. kavri_fopen and kavri_resolve_filename are application calls too:
// they are declared in kavri/kavri_files.h, where applications see them.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "kavri/kavri_files.h"

/// Largest input file that the readers of the job file and the init data
/// accept: far above any real one, low enough that a hostile file cannot
/// make a reader take gigabytes of memory or time.
inline constexpr std::size_t KAVRI_INPUT_FILE_MAX_LEN = 64u << 20;  // 64 MiB

/// Opens 'path' for reading ("r") only when it is a regular file (links
/// are followed) of at most 'max_len' bytes (0: any size). The open never
/// waits: a FIFO or a device is opened without blocking, seen for what it
/// is and closed again. Returns 0 with 'f_out' set (close-on-exec; the
/// caller closes it); ERR_FOPEN when 'path' does not exist or cannot be
/// opened; ERR_INVALID_PARAM when it is not a regular file;
/// ERR_FILE_TOO_BIG when it is larger than 'max_len'. 'f_out' is null on
/// failure.
int kavri_fopen_regular(const char* path, std::size_t max_len, FILE*& f_out) noexcept;

/// kavri_fopen_regular for one of the caller's own files: never through a
/// symbolic link, which counts as not a regular file (ERR_INVALID_PARAM).
int fopen_own_regular(const char* path, std::size_t max_len, FILE*& f_out) noexcept;

/// Opens one of the caller's own files in the working directory with
/// open(2) 'flags' (O_CREAT is added; 'mode' less the file-creation mask),
/// close-on-exec, and never through a symbolic link: a link at 'path',
/// which the caller did not make, is removed and a new file made in its
/// place, as is anything else that is not a regular file (a FIFO, which
/// would hold the open, a socket, a device). A directory there fails.
/// Returns the descriptor, or -1 with errno set.
int open_own_file(const char* path, int flags, unsigned mode = 0666) noexcept;

/// Makes a new, empty file at 'path' for writing: whatever entry is there
/// (a file, a symbolic link: never followed) is removed first, and the file
/// is created exclusively. For temporary files that are renamed into place
/// and for marker files. Returns the stream (close-on-exec) or null.
FILE* fopen_new_file(const char* path) noexcept;

/// The same into a string. The soft-link path is taken through a 1024-byte
/// buffer (at most 1023 bytes); the logical name itself is copied whole.
/// Returns 0, or ERR_NULL for a null name.
int kavri_resolve_filename_s(const char* virtual_name, std::string& physical_name) noexcept;
