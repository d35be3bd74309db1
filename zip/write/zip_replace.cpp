// zip/write/zip_replace.cpp - moving the finished archive into place.
#include "zip/write/zip_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "lib/eintr.h"
#include "zip/write/zip_errors.h"

namespace {

constexpr std::size_t COPY_PIECE = 16384;

// Copies 'source' into 'destination'. 'existing' says that something is
// at the destination already: it is then opened without creating, so a
// dangling link never makes a file somewhere else.
int copy_into(std::FILE* mesg, const char* destination, const char* source, bool existing) {
  const int in = ::open(source, O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    std::fprintf(mesg, " replace: can't open %s\n", source);
    return ZE_TEMP;
  }
  const int flags = O_WRONLY | O_TRUNC | O_CLOEXEC | (existing ? 0 : (O_CREAT | O_EXCL));
  const int out = ::open(destination, flags, 0666);
  if (out < 0) {
    ::close(in);
    return ZE_CREAT;
  }
  static char piece[COPY_PIECE];
  int code = ZE_OK;
  bool failed = false;
  while (true) {
    const ssize_t n = retry_on_eintr([&] { return ::read(in, piece, sizeof piece); });
    if (n < 0) {
      code = ZE_READ;
      failed = true;
      break;
    }
    if (n == 0) break;
    ssize_t done = 0;
    while (done < n) {
      const ssize_t w = retry_on_eintr(
          [&] { return ::write(out, piece + done, static_cast<std::size_t>(n - done)); });
      if (w <= 0) break;
      done += w;
    }
    if (done < n) {
      std::fprintf(mesg, " fcopy: write error\n");
      code = ZE_TEMP;
      failed = true;
      break;
    }
  }
  ::close(in);
  if (::close(out) != 0) failed = true;
  if (failed) {
    ::unlink(destination);
    return (code == ZE_OK || code == ZE_TEMP) ? ZE_WRITE : code;
  }
  ::unlink(source);
  return ZE_OK;
}

}  // namespace

int replace(std::FILE* mesg, const char* destination, const char* source) noexcept {
  struct stat t;
  const bool existing = ::lstat(destination, &t) == 0;
  if (!existing || (t.st_nlink == 1 && !S_ISLNK(t.st_mode))) {
    // rename() replaces an existing file atomically, so there is no moment
    // without an archive at the destination.
    if (::rename(source, destination) == 0) return ZE_OK;
    if (errno != EXDEV) return ZE_CREAT;
  }
  return copy_into(mesg, destination, source, existing);
}

mode_t getfileattr(const char* path) noexcept {
  struct stat s;
  if (::stat(path, &s) != 0) return 0;
  return s.st_mode & (S_IFMT | 07777);
}

int setfileattr(const char* path, mode_t mode) noexcept { return ::chmod(path, mode & 07777); }
