// lib/miofile.cpp - one character interface over a file, an MFILE or memory.
#include "lib/miofile.h"

#include <cstdarg>
#include <cstring>

// Routes one set of character calls to whichever target an init_ call has set, testing the
// borrowed pointers in a fixed order. Reading from memory moves in_pos through the text, with
// in_start_ as the limit for stepping back. Writing to memory keeps no position: each printf finds
// the end of the text already in out_buf.
MIOFILE::MIOFILE() noexcept
    : mem_file(nullptr),
      out_buf(nullptr),
      out_cap(0),
      in_pos(nullptr),
      stream(nullptr),
      in_start_(nullptr) {}

void MIOFILE::init_mfile(MFILE* mf) noexcept { mem_file = mf; }

void MIOFILE::init_file(FILE* f) noexcept { stream = f; }

void MIOFILE::init_buf_read(const char* text) noexcept {
  in_pos = text;
  in_start_ = text;
}

void MIOFILE::init_buf_write(char* buf, int len) noexcept {
  out_buf = buf;
  out_cap = len;
  if (out_buf && out_cap > 0) out_buf[0] = '\0';
}

int MIOFILE::printf(const char* format, ...) noexcept {
  va_list ap;
  va_start(ap, format);
  int k;
  if (mem_file) {
    k = mem_file->vprintf(format, ap);
  } else if (stream) {
    k = vfprintf(stream, format, ap);
  } else if (out_buf && out_cap > 0) {
    // The scan stops one byte short of the capacity, so at least one byte is left for the NUL.
    // With capacity 10 and 4 characters stored, 6 bytes remain: 5 characters and the NUL.
    size_t cur = strnlen(out_buf, static_cast<size_t>(out_cap) - 1);
    k = vsnprintf(out_buf + cur, static_cast<size_t>(out_cap) - cur, format, ap);
  } else {
    k = -1;
  }
  va_end(ap);
  return k;
}

int MIOFILE::_getc() noexcept {
  if (stream) return getc(stream);
  if (!in_pos || *in_pos == '\0') return -1;
  return static_cast<unsigned char>(*in_pos++);
}

int MIOFILE::_ungetc(int c) noexcept {
  if (c < 0) return c;  // nothing was read, so nothing steps back
  if (stream) return ungetc(c, stream);
  if (in_pos && in_pos > in_start_) in_pos--;
  return c;
}

char* MIOFILE::fgets(char* buf, int len) noexcept {
  if (!buf || len < 1) return nullptr;
  if (stream) return std::fgets(buf, len, stream);
  if (!in_pos) return nullptr;
  const char* nl = strchr(in_pos, '\n');
  if (!nl) return nullptr;
  size_t line = static_cast<size_t>(nl - in_pos) + 1;
  size_t n = line < static_cast<size_t>(len) - 1 ? line : static_cast<size_t>(len) - 1;
  memcpy(buf, in_pos, n);
  buf[n] = '\0';
  in_pos = nl + 1;
  return buf;
}

bool MIOFILE::eof() noexcept {
  if (stream) return feof(stream) != 0;
  return true;
}
