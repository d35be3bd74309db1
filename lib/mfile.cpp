// lib/mfile.cpp - an in-memory output file.
//
// The content lives in one malloc'd block so that get_buf can hand it to a
// caller who releases it with free. The block keeps spare capacity and
// grows geometrically (at least doubling), so that a long series of small
// appends costs linear time; the content is always followed by a NUL.
#include "lib/mfile.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "lib/error_numbers.h"
#include "lib/file_open.h"

namespace {

[[noreturn]] void mfile_fatal() { exit(1); }

}  // namespace

MFILE::MFILE() noexcept : buffer(nullptr), size(0), stream(nullptr), capacity_(0) {
  buffer = static_cast<char*>(malloc(MFILE_INITIAL_SIZE));
  if (buffer) {
    buffer[0] = '\0';
    capacity_ = MFILE_INITIAL_SIZE;
  }
}

MFILE::~MFILE() { free(buffer); }

void MFILE::reserve(size_t extra, const char* what, size_t n1, size_t n2) noexcept {
  size_t need = static_cast<size_t>(size) + extra + 1;
  if (buffer && need <= capacity_) return;
  // The content size is an int: content that would pass INT_MAX counts as
  // memory that cannot be had.
  bool ok = extra <= static_cast<size_t>(INT_MAX) - static_cast<size_t>(size);
  if (ok) {
    size_t cap = buffer ? capacity_ : 0;
    size_t want = cap * 2;
    if (want < MFILE_INITIAL_SIZE) want = MFILE_INITIAL_SIZE;
    if (want < need) want = need;
    char* p = static_cast<char*>(realloc(buffer, want));
    if (p) {
      if (!buffer) p[0] = '\0';
      buffer = p;
      capacity_ = want;
      return;
    }
  }
  if (strcmp(what, "puts") == 0) {
    fprintf(stderr, "ERROR: realloc() failed in MFILE::puts() len %d n %d\n", size,
            static_cast<int>(n1));
  } else if (strcmp(what, "_putchar") == 0) {
    fprintf(stderr, "ERROR: realloc() failed in MFILE::_putchar(); len %d\n", size);
  } else if (strcmp(what, "write") == 0) {
    fprintf(stderr, "ERROR: realloc() failed in MFILE::write(); len %d size %lu nitems %lu\n", size,
            static_cast<unsigned long>(n1), static_cast<unsigned long>(n2));
  } else {
    fprintf(stderr, "ERROR: realloc() failed in MFILE::vprintf(); len %d n %d\n", size,
            static_cast<int>(n1));
  }
  mfile_fatal();
}

int MFILE::open(const char* path, const char* mode) noexcept {
  stream = kavri_fopen(path, mode);
  if (!stream) return ERR_FOPEN;
  if (!buffer) {
    buffer = static_cast<char*>(malloc(MFILE_INITIAL_SIZE));
    if (buffer) {
      buffer[0] = '\0';
      capacity_ = MFILE_INITIAL_SIZE;
    }
    size = 0;
  }
  return 0;
}

int MFILE::puts(const char* text) noexcept {
  size_t n = strlen(text);
  reserve(n, "puts", n, 0);
  memcpy(buffer + size, text, n);
  size += static_cast<int>(n);
  buffer[size] = '\0';
  return static_cast<int>(n);
}

int MFILE::_putchar(char c) noexcept {
  reserve(1, "_putchar", 0, 0);
  buffer[size++] = c;
  buffer[size] = '\0';
  return static_cast<signed char>(c);
}

unsigned long MFILE::write(const void* ptr, size_t item_size, size_t nitems) noexcept {
  size_t n = item_size * nitems;
  if (nitems != 0 && n / nitems != item_size) n = SIZE_MAX;  // overflow: cannot be had
  reserve(n, "write", item_size, nitems);
  if (n) memcpy(buffer + size, ptr, n);
  size += static_cast<int>(n);
  buffer[size] = '\0';
  return nitems;
}

int MFILE::vprintf(const char* format, va_list args) noexcept {
  // Format straight into the spare room when it is large enough; otherwise
  // grow to the size the first pass reported and format again. The result
  // is the same as formatting into a scratch buffer first.
  va_list again;
  va_copy(again, args);
  size_t room = buffer ? capacity_ - static_cast<size_t>(size) : 0;
  if (room > static_cast<size_t>(MFILE_PRINTF_LIMIT)) room = MFILE_PRINTF_LIMIT;
  int k;
  if (room > 0) {
    k = vsnprintf(buffer + size, room, format, args);
  } else {
    char dummy[1];
    k = vsnprintf(dummy, 0, format, args);
  }
  if (k < 0 || k >= MFILE_PRINTF_LIMIT) {
    va_end(again);
    if (buffer) buffer[size] = '\0';
    fprintf(stderr, "ERROR: buffer too small in MFILE::vprintf()\n");
    fprintf(stderr, "ERROR: format: %s\n", format);
    fprintf(stderr, "ERROR: k=%d, BUFSIZE=%d\n", k, MFILE_PRINTF_LIMIT);
    return -1;
  }
  if (static_cast<size_t>(k) >= room) {
    reserve(static_cast<size_t>(k), "vprintf", static_cast<size_t>(k), 0);
    vsnprintf(buffer + size, static_cast<size_t>(k) + 1, format, again);
  }
  va_end(again);
  size += k;
  buffer[size] = '\0';
  return k;
}

int MFILE::printf(const char* format, ...) noexcept {
  va_list ap;
  va_start(ap, format);
  int k = vprintf(format, ap);
  va_end(ap);
  return k;
}

int MFILE::flush() noexcept {
  if (!stream) return ERR_NULL;
  size_t n = static_cast<size_t>(size);
  size_t written = n && buffer ? fwrite(buffer, 1, n, stream) : 0;
  size = 0;
  if (buffer) buffer[0] = '\0';
  if (written != n) return ERR_FWRITE;
  if (fflush(stream) != 0) return ERR_FFLUSH;
  if (fsync(fileno(stream)) != 0) return ERR_FSYNC;
  return 0;
}

int MFILE::close() noexcept {
  if (stream) {
    flush();
    fclose(stream);
    stream = nullptr;
  }
  free(buffer);
  buffer = nullptr;
  capacity_ = 0;
  size = 0;
  return 0;
}

long MFILE::tell() const noexcept { return stream ? ftell(stream) : -1; }

void MFILE::get_buf(char*& buf_out, int& size_out) noexcept {
  if (!buffer) reserve(0, "puts", 0, 0);
  buf_out = buffer;
  size_out = size;
  buffer = nullptr;
  capacity_ = 0;
  size = 0;
}
