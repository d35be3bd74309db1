// lib/file_open.cpp - opening files with retries; soft-link resolution.
#include "lib/file_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "lib/eintr.h"
#include "lib/error_numbers.h"
#include "lib/str_util.h"
#include "lib/util.h"
#include "lib/xml_escape.h"

namespace {

constexpr int FOPEN_RETRIES = 5;
constexpr int SOFT_LINK_LINE_LEN = 512;   // first line: at most 511 characters
constexpr int SOFT_LINK_PATH_LEN = 1024;  // buffer of the string form
constexpr const char SOFT_LINK_TAG[] = "<soft_link>";

// Reads the path of the soft-link file 'name' into 'out' of 'len' bytes.
// False, with 'out' untouched, when 'name' is a symbolic link, not a
// readable regular file, or its first line holds no complete element start.
bool read_soft_link(const char* name, char* out, size_t len) {
  struct stat sb;
  if (lstat(name, &sb) != 0) return false;
  if (S_ISLNK(sb.st_mode)) return false;  // the link itself does the resolving
  // A soft-link file is always a regular file; opening anything else (a
  // FIFO, a device) could block or read without end.
  if (!S_ISREG(sb.st_mode)) return false;
  FILE* f = nullptr;
  if (kavri_fopen_regular(name, 0, f) != 0) return false;
  char line[SOFT_LINK_LINE_LEN];
  char* got = fgets(line, sizeof line, f);
  fclose(f);
  if (!got) return false;
  const char* tag = strstr(line, SOFT_LINK_TAG);
  if (!tag) return false;
  const char* open_end = strchr(tag, '>');
  if (!open_end) return false;
  const char* start = open_end + 1;
  const char* stop = strchr(start, '<');
  if (!stop) return false;
  size_t n = static_cast<size_t>(stop - start);
  if (n > len - 1) n = len - 1;
  memcpy(out, start, n);
  out[n] = '\0';
  strip_whitespace(out);
  xml_unescape(out);
  return true;
}

}  // namespace

FILE* kavri_fopen(const char* path, const char* mode) noexcept {
  if (!path || !mode) return nullptr;
  // A missing file to be read is never retried.
  if (strchr(mode, 'r')) {
    struct stat sb;
    if (stat(path, &sb) != 0) return nullptr;
  }
  // The descriptor is opened close-on-exec ("e" right after the access
  // letter): setting the flag only after the open would leave a moment in
  // which a fork by another thread hands an inheritable copy to the child.
  char cloexec_mode[16];
  if (mode[0] && strlen(mode) < sizeof cloexec_mode - 1) {
    cloexec_mode[0] = mode[0];
    cloexec_mode[1] = 'e';
    strcpy(cloexec_mode + 2, mode + 1);
    mode = cloexec_mode;
  }
  FILE* f = fopen(path, mode);
  for (int i = 0; !f && i < FOPEN_RETRIES; i++) {
    // Only an open cut short by a signal (the runtime's interval timer
    // interrupts the main thread ten times a second) is worth another try;
    // any other failure would fail again, so it returns without waiting.
    if (errno != EINTR) break;
    kavri_sleep(static_cast<double>(rand()) / 2147483647.0);
    f = fopen(path, mode);
  }
  if (f) {
    // Kept for a mode too long to carry the "e".
    int fd = fileno(f);
    int flags = fcntl(fd, F_GETFD);
    if (flags >= 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
  return f;
}

namespace {

// kavri_fopen_regular with extra open(2) flags.
int fopen_regular_with(const char* path, std::size_t max_len, int flags, FILE*& f_out) noexcept {
  f_out = nullptr;
  if (!path) return ERR_FOPEN;
  // O_NONBLOCK keeps the open of a FIFO without writer (or of a device)
  // from waiting; for a regular file it changes nothing.
  const int fd =
      retry_on_eintr([&] { return open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | flags); });
  if (fd < 0) return (flags & O_NOFOLLOW) != 0 && errno == ELOOP ? ERR_INVALID_PARAM : ERR_FOPEN;
  struct stat sb;
  int rc = 0;
  if (fstat(fd, &sb) != 0) {
    rc = ERR_FOPEN;
  } else if (!S_ISREG(sb.st_mode)) {
    rc = ERR_INVALID_PARAM;
  } else if (max_len != 0 && static_cast<std::size_t>(sb.st_size) > max_len) {
    rc = ERR_FILE_TOO_BIG;
  }
  if (rc == 0) {
    const int fl = fcntl(fd, F_GETFL);
    if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    f_out = fdopen(fd, "r");
    if (f_out == nullptr) rc = ERR_FOPEN;
  }
  if (rc != 0) close(fd);
  return rc;
}

}  // namespace

int kavri_fopen_regular(const char* path, std::size_t max_len, FILE*& f_out) noexcept {
  return fopen_regular_with(path, max_len, 0, f_out);
}

int fopen_own_regular(const char* path, std::size_t max_len, FILE*& f_out) noexcept {
  return fopen_regular_with(path, max_len, O_NOFOLLOW, f_out);
}

int open_own_file(const char* path, int flags, unsigned mode) noexcept {
  // O_NONBLOCK keeps a FIFO in the file's place from holding the open.
  const int open_flags = flags | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
  int fd = retry_on_eintr([&] { return open(path, open_flags, mode); });
  if (fd >= 0) {
    struct stat sb;
    if (fstat(fd, &sb) == 0 && S_ISREG(sb.st_mode)) {
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      return fd;
    }
    close(fd);
  } else if (errno != ELOOP && errno != ENXIO) {
    return -1;
  }
  // Not a file of ours: a symbolic link (ELOOP), a FIFO without reader
  // (ENXIO), a FIFO, socket or device that opened. A new file replaces it.
  if (unlink(path) != 0 && errno != ENOENT) return -1;
  fd = retry_on_eintr([&] { return open(path, open_flags | O_EXCL, mode); });
  if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

FILE* fopen_new_file(const char* path) noexcept {
  if (!path) return nullptr;
  if (unlink(path) != 0 && errno != ENOENT) return nullptr;
  const int fd = retry_on_eintr(
      [&] { return open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666); });
  if (fd < 0) return nullptr;
  FILE* f = fdopen(fd, "w");
  if (f == nullptr) close(fd);
  return f;
}

int kavri_resolve_filename(const char* virtual_name, char* physical_name, int len) noexcept {
  if (!virtual_name || !physical_name || len < 1) return ERR_NULL;
  // The caller may resolve a name in place: the copy allows the overlap.
  bounded_copy(physical_name, static_cast<size_t>(len), virtual_name);
  read_soft_link(virtual_name, physical_name, static_cast<size_t>(len));
  return 0;
}

int kavri_resolve_filename_s(const char* virtual_name, std::string& physical_name) noexcept {
  if (!virtual_name) return ERR_NULL;
  char path[SOFT_LINK_PATH_LEN];
  if (read_soft_link(virtual_name, path, sizeof path)) {
    physical_name = path;
  } else {
    physical_name = virtual_name;
  }
  return 0;
}
