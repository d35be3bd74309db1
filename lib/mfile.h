// lib/mfile.h - an in-memory output file written out on flush or close.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>

/// Size of the buffer a new MFILE starts with.
inline constexpr int MFILE_INITIAL_SIZE = 65536;
/// Formatted output of one MFILE::printf must stay below this many bytes.
inline constexpr int MFILE_PRINTF_LIMIT = 100000;

/// Output collected in one contiguous heap buffer (content followed by one
/// NUL byte) and written to 'stream' with one write and one fsync. The
/// destructor frees the buffer but neither flushes nor closes the stream:
/// content never flushed is lost. Running out of memory while appending
/// ends the process with one line on standard error and status 1.
class MFILE {
 public:
  char* buffer;  // heap buffer (malloc), 'size' bytes then a NUL; may be null
  int size;      // bytes of content
  FILE* stream;  // the file opened by open(); null until then

  MFILE() noexcept;
  ~MFILE();
  MFILE(const MFILE&) = delete;
  MFILE& operator=(const MFILE&) = delete;

  /// Opens 'stream' with kavri_fopen. Returns 0, or ERR_FOPEN.
  int open(const char* path, const char* mode) noexcept;
  /// Appends 'text' without its NUL; returns its length.
  int puts(const char* text) noexcept;
  /// Appends one byte; returns it as a signed char.
  int _putchar(char c) noexcept;
  /// Appends size * nitems bytes verbatim (NULs included); returns nitems.
  unsigned long write(const void* ptr, size_t size, size_t nitems) noexcept;
  /// Appends formatted text; returns the formatter's count. Output that
  /// would need MFILE_PRINTF_LIMIT bytes or more, or a failed format,
  /// appends nothing, writes three error lines to standard error and
  /// returns -1.
  int vprintf(const char* format, va_list args) noexcept;
  int printf(const char* format, ...) noexcept __attribute__((format(printf, 2, 3)));
  /// Writes the content to 'stream', fflushes and fsyncs it. The content is
  /// discarded whatever the outcome. Returns 0, ERR_FWRITE (short write),
  /// ERR_FFLUSH or ERR_FSYNC; ERR_NULL (content kept) when not open.
  int flush() noexcept;
  /// Flushes (result ignored) and closes 'stream' if open, then frees the
  /// buffer. Always 0. The object may be reused afterwards.
  int close() noexcept;
  /// File position of 'stream' (flushed bytes only); -1 when not open.
  long tell() const noexcept;
  /// Hands the buffer (NUL-terminated, release with free) and its content
  /// size to the caller; the MFILE is left empty with no buffer. Never hands
  /// out null: an MFILE without a buffer hands out a new empty one.
  void get_buf(char*& buf_out, int& size_out) noexcept;

 private:
  // Makes room for 'extra' more bytes of content plus the NUL; 'what'
  // names the caller in the fatal message.
  void reserve(size_t extra, const char* what, size_t n1, size_t n2) noexcept;
  size_t capacity_;  // bytes allocated for 'buffer'
};
