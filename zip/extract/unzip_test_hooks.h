// zip/extract/unzip_test_hooks.h - what the extractor's fuzz targets need
// of its internals.
#pragma once

/// Sends the extractor's messages to descriptor 'fd' instead of standard
/// error (a negative value restores standard error). Set before any
/// extraction runs.
void uz_set_message_fd_for_fuzzing(int fd) noexcept;
