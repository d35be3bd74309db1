// lib/miofile.h - one character interface over a file, an MFILE or memory.
#pragma once

#include <cstdio>

#include "lib/mfile.h"

/// A uniform reader and writer. It owns nothing: the file, the MFILE and the
/// memory buffers belong to the caller and must outlive it. Reading uses
/// 'stream' when set, otherwise 'in_pos'. Writing uses 'mem_file' when set,
/// otherwise 'stream', otherwise 'out_buf'. Initialise once after
/// construction with one of the init_ calls.
class MIOFILE {
 public:
  MFILE* mem_file;  // output goes here when set
  char* out_buf;    // printf appends here (capacity out_cap)
  int out_cap;
  const char* in_pos;  // read position in a NUL-terminated memory buffer
  FILE* stream;        // the open file read from and written to

  MIOFILE() noexcept;

  /// Output goes to 'mf'.
  void init_mfile(MFILE* mf) noexcept;
  /// Input and output use the open file 'f'.
  void init_file(FILE* f) noexcept;
  /// Input comes from the NUL-terminated 'text', from its start.
  void init_buf_read(const char* text) noexcept;
  /// printf appends to 'buf' of capacity 'len'; buf is emptied at once.
  void init_buf_write(char* buf, int len) noexcept;

  /// Formats to the MFILE, else the file, else appends to out_buf (cut
  /// silently to its capacity). Returns the underlying call's result; -1
  /// when there is nowhere to write.
  int printf(const char* format, ...) noexcept __attribute__((format(printf, 2, 3)));
  /// Next character 0..255, or -1 at end of input. From memory the
  /// terminating NUL gives -1 and the position stays on it; a byte 0xFF is
  /// an ordinary character.
  int _getc() noexcept;
  /// Pushes back the character just read (one at most between reads); from
  /// memory the position steps back one byte. Returns c. Pushing back -1
  /// does nothing.
  int _ungetc(int c) noexcept;
  /// Reads a line into 'buf' of 'len' bytes. From a file: fgets. From
  /// memory: null when no line feed follows (a last line without one is
  /// never returned); otherwise up to len - 1 bytes of the line (line feed
  /// included when it fits), the rest of an over-long line skipped.
  char* fgets(char* buf, int len) noexcept;
  /// From a file its end-of-file indicator; without a file always true.
  bool eof() noexcept;

 private:
  const char* in_start_;  // start of the memory input (no step back past it)
};
