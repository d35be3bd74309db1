// zip/extract/extract_output.cpp - writing a member's bytes, closing its
// file with the member's mode and times, and the work deferred to the end
// of an archive: symbolic links and directory attributes.
//
// Links are only created once every member has been written, from the
// placeholder files that held their targets, so that no member of the
// archive is ever written through a link the same archive contains.
// Directory attributes come last, deepest first, because writing files into
// a directory changes its time and a read-only mode would stop the writes.
#include "zip/extract/extract_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "lib/eintr.h"
#include "zip/crc32.h"
#include "zip/extract/unzip_message.h"
#include "zip/extract/unzip_status.h"

namespace {

// Targets longer than this cannot be link targets on any system we run on.
constexpr std::uint64_t LINK_TARGET_MAX = 1u << 20;

// Reads one answer line of at most 9 characters from standard input.
bool answer_is_yes() {
  char line[10];
  std::size_t n = 0;
  while (n < 9) {
    char c;
    const ssize_t r = retry_on_eintr([&] { return ::read(0, &c, 1); });
    if (r <= 0 || c == '\n') break;
    line[n++] = c;
  }
  return n > 0 && (line[0] == 'y' || line[0] == 'Y');
}

int memory_write(UNZIP_STATE& g, const unsigned char* buf, std::size_t n) {
  if (g.mem_len + n > g.mem_limit) return UZ_DISK;  // more bytes than the member claims
  if (g.mem_len + n + 1 > g.mem_cap) {
    std::size_t cap = g.mem_cap ? g.mem_cap : 65536;
    while (cap < g.mem_len + n + 1) cap *= 2;
    // The limit plus the terminating zero; a recorded size near 2^64
    // must not wrap around to a tiny buffer.
    if (g.mem_limit < SIZE_MAX - 1 && cap > g.mem_limit + 1)
      cap = static_cast<std::size_t>(g.mem_limit + 1);
    unsigned char* grown = static_cast<unsigned char*>(std::realloc(g.mem_buf, cap));
    if (grown == nullptr) return UZ_DISK;
    g.mem_buf = grown;
    g.mem_cap = cap;
  }
  std::memcpy(g.mem_buf + g.mem_len, buf, n);
  g.mem_len += n;
  g.mem_buf[g.mem_len] = '\0';
  return UZ_OK;
}

void print_errno(const char* what, int err) { uz_message("%s: %s\n", what, std::strerror(err)); }

}  // namespace

int uz_flush(void* ctx, const unsigned char* buf, std::size_t n, bool /*unshrink_flag*/) noexcept {
  UNZIP_STATE& g = *static_cast<UNZIP_STATE*>(ctx);
  if (n == 0) return UZ_OK;
  g.crc = crc32(g.crc, buf, n);
  if (g.mem_mode) return memory_write(g, buf, n);
  if (g.opts.action == UZ_ACTION::test) return UZ_OK;
  if (write_fully(g.out_fd, buf, n)) return UZ_OK;
  uz_ask_after_write_error(g, g.out_name);
  return UZ_DISK;
}

void uz_ask_after_write_error(UNZIP_STATE& g, const std::string& out_name) noexcept {
  UZ_NAME name(out_name.c_str());
  // Quiet mode is how programs call the extractor: their standard input is
  // not a person who could answer (a pipe that never closes would hang the
  // run), so the failed write ends the archive as a "no" would.
  if (g.opts.quiet > 0) {
    uz_message("%s:  write error (disk full?)\n", name.c_str());
    uz_message("warning:  %s is probably truncated\n", name.c_str());
    g.stop_archive = true;
    return;
  }
  uz_message("%s:  write error (disk full?).  Continue? (y/n/^C) ", name.c_str());
  if (answer_is_yes()) {
    g.write_abandoned = true;
  } else {
    uz_message("warning:  %s is probably truncated\n", name.c_str());
    g.stop_archive = true;
  }
}

int uz_open_output(UNZIP_STATE& g, const std::string& path, const UZ_MEMBER& m,
                   bool* mode_given) noexcept {
  // Most paths are new: one call creates the file, with the member's mode
  // when the umask leaves all of it, so that closing needs no change of
  // mode (a link placeholder gets none: it is replaced by the link). Only
  // when something is there already is it looked at and removed.
  const unsigned mode = m.mode & 0777u;
  *mode_given = !m.symlink && (mode & g.umask_value) == 0;
  g.out_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    *mode_given ? mode : 0666u);
  if (g.out_fd >= 0) return UZ_OK;
  *mode_given = false;
  struct stat st;
  if (errno == EEXIST && ::lstat(path.c_str(), &st) == 0) {
    // The old entry is removed, never followed: a link stays untouched
    // wherever it points.
    if (::unlink(path.c_str()) != 0) {
      uz_message("error:  cannot delete old %s\n        %s\n", UZ_NAME(path.c_str()).c_str(),
                 std::strerror(errno));
      return UZ_DISK;
    }
  }
  g.out_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (g.out_fd < 0) {
    uz_message("error:  cannot create %s\n        %s\n", UZ_NAME(path.c_str()).c_str(),
               std::strerror(errno));
    return UZ_DISK;
  }
  return UZ_OK;
}

int uz_close_output(UNZIP_STATE& g, const UZ_MEMBER& m, const std::string& path, std::time_t atime,
                    std::time_t mtime, bool mode_given) noexcept {
  if (g.mem_mode || g.out_fd < 0) return UZ_OK;
  int fd = g.out_fd;
  g.out_fd = -1;
  off_t size = m.symlink ? ::lseek(fd, 0, SEEK_END) : 0;
  if (m.symlink && size > 0) {
    // The placeholder holds the link target; the link is made at the end.
    UZ_NAME shown(path.c_str());
    if (static_cast<std::uint64_t>(size) > LINK_TARGET_MAX) {
      uz_message("warning:  symbolic link (%s) failed: mem alloc overflow\n", shown.c_str());
      ::close(fd);
      return UZ_WARN;
    }
    std::string target(static_cast<std::size_t>(size), '\0');
    ssize_t got = ::pread(fd, target.data(), target.size(), 0);
    ::close(fd);
    if (got != static_cast<ssize_t>(target.size())) {
      uz_message("warning:  symbolic link (%s) failed\n", shown.c_str());
      return UZ_WARN;
    }
    try {
      g.links.push_back(UZ_DEFERRED_LINK{std::move(target), path, m.mode});
    } catch (...) {
      uz_message("warning:  symbolic link (%s) failed: no mem\n", shown.c_str());
      return UZ_WARN;
    }
    return UZ_OK;
  }
  return uz_close_file(fd, m, path, atime, mtime, mode_given);
}

int uz_close_file(int fd, const UZ_MEMBER& m, const std::string& path, std::time_t atime,
                  std::time_t mtime, bool mode_given) noexcept {
  int status = UZ_OK;
  if (!mode_given && ::fchmod(fd, m.mode & 0777u) != 0)
    print_errno("fchmod (file attributes) error", errno);
  struct timespec times[2];
  times[0].tv_sec = atime;
  times[0].tv_nsec = 0;
  times[1].tv_sec = mtime;
  times[1].tv_nsec = 0;
  if (::futimens(fd, times) != 0) {
    uz_message("warning:  cannot set modif./access times for %s\n          %s\n",
               UZ_NAME(path.c_str()).c_str(), std::strerror(errno));
    status = UZ_WARN;
  }
  ::close(fd);
  return status;
}

int uz_finish_deferred(UNZIP_STATE& g) noexcept {
  int status = UZ_OK;
  // ---- Symbolic links, in archive order ----
  for (const UZ_DEFERRED_LINK& link : g.links) {
    UZ_NAME shown(link.path.c_str());
    bool valid = false;
    int fd = ::open(link.path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      std::string held(link.target.size() + 1, '\0');
      ssize_t got = ::pread(fd, held.data(), held.size(), 0);
      ::close(fd);
      valid = got == static_cast<ssize_t>(link.target.size()) &&
              std::memcmp(held.data(), link.target.data(), link.target.size()) == 0;
    }
    if (!valid) {
      uz_message("warning:  deferred symlink (%s) failed:\n          invalid placeholder file\n",
                 shown.c_str());
      continue;
    }
    ::unlink(link.path.c_str());
    // The target is only text: a link may point anywhere, but nothing is
    // ever written through it.
    if (::symlink(link.target.c_str(), link.path.c_str()) != 0) print_errno("symlink error", errno);
    // Links have no mode of their own here; the mode step is skipped.
  }
  g.links.clear();

  // ---- Directory times and modes, deepest first ----
  std::sort(g.dirs.begin(), g.dirs.end(),
            [](const UZ_DEFERRED_DIR& a, const UZ_DEFERRED_DIR& b) { return a.path > b.path; });
  for (const UZ_DEFERRED_DIR& d : g.dirs) {
    UZ_NAME shown(d.path.c_str());
    bool failed = false;
    int fd = ::open(d.path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      uz_message("warning:  cannot set modif./access times for %s\n          %s\n", shown.c_str(),
                 std::strerror(errno));
      failed = true;
    } else {
      struct timespec times[2];
      times[0].tv_sec = d.atime;
      times[0].tv_nsec = 0;
      times[1].tv_sec = d.mtime;
      times[1].tv_nsec = 0;
      if (::futimens(fd, times) != 0) {
        uz_message("warning:  cannot set modif./access times for %s\n          %s\n", shown.c_str(),
                   std::strerror(errno));
        failed = true;
      }
      if (::fchmod(fd, d.mode) != 0) {
        uz_message("warning:  cannot set permissions for %s\n          %s\n", shown.c_str(),
                   std::strerror(errno));
        failed = true;
      }
      ::close(fd);
    }
    if (failed) {
      uz_message("warning:  set times/attribs failed for %s\n", shown.c_str());
      if (status == UZ_OK) status = UZ_WARN;
    }
  }
  g.dirs.clear();
  return status;
}
