// kavri/kavri_files.h - the application's files: logical names and opening.
//
// A job names its files by logical names. In the working directory (the
// slot) a file of that name either is the physical file itself or is a
// soft-link file, written by the client, whose first line holds
// "<soft_link>", the physical path, and the closing tag. An application
// resolves each name of its inputs and outputs before opening it. Any
// thread may make these calls. The header reads as C and as C++.
#pragma once

#include <stdio.h>

#include "kavri/kavri_decl.h"

KAVRI_BEGIN_DECLS

/// Opens 'path' with fopen 'mode'. A file to be read ('r' in mode) whose
/// status cannot be read returns null at once. An open interrupted by a
/// signal is retried up to 5 times after a random wait of up to a second;
/// any other failure returns null. The descriptor of the returned stream is
/// close-on-exec, so child processes do not inherit it. The caller closes
/// the stream.
FILE* kavri_fopen(const char* path, const char* mode) KAVRI_NOEXCEPT;

/// Resolves the logical name 'virtual_name' into 'physical_name', a caller
/// buffer of 'len' bytes (always NUL-terminated, at most len - 1 bytes).
/// The result is the path held by a soft-link file of that name (stripped of
/// surrounding whitespace, XML entities decoded, cut to len - 1 bytes), or
/// the logical name itself when there is no such file, it cannot be read, it
/// is a symbolic link or not a regular file, or its first line holds no
/// soft-link element. Returns 0, or KAVRI_ERR_NULL for a null name or
/// buffer or a 'len' below 1.
int kavri_resolve_filename(const char* virtual_name, char* physical_name, int len) KAVRI_NOEXCEPT;

KAVRI_END_DECLS
