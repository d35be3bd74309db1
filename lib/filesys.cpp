// lib/filesys.cpp - file and directory primitives over the system calls.
//
// Every call that may block is retried on EINTR: the runtime's interval
// timer interrupts the main thread ten times a second.
#include "lib/filesys.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lib/eintr.h"
#include "lib/error_numbers.h"
#include "lib/file_open.h"
#include "lib/retry_clock.h"
#include "lib/str_util.h"
#include "lib/util.h"

char kavri_failed_file[KAVRI_PATH_LEN];

RETRY_CLOCK retry_clock = {dtime, kavri_sleep};

namespace {

// A random wait of 0 to 2 seconds between retries; rand()'s maximum is the
// divisor, so the fraction lies in [0, 1].
void random_retry_wait() noexcept { retry_clock.sleep(2 * (rand() / 2147483647.0)); }

bool lstat_ok(const char* path, struct stat& sb) noexcept { return lstat(path, &sb) == 0; }
bool stat_ok(const char* path, struct stat& sb) noexcept { return stat(path, &sb) == 0; }

// True when 'path' is of file type 'type' (S_IFREG, S_IFDIR, S_IFLNK):
// itself, or with 'follow' what a symbolic link there names.
bool has_type(const char* path, bool follow, mode_t type) noexcept {
  struct stat sb;
  return (follow ? stat_ok(path, sb) : lstat_ok(path, sb)) && (sb.st_mode & S_IFMT) == type;
}

// Moves a file across file systems with the system's move utility. The two
// paths are separate arguments after "--", so that neither a shell nor a name
// that begins with "-" can change what the command does. Its output goes to
// /dev/null: failures are reported only through the result. Returns true if
// the utility exited with status 0.
bool move_with_utility(const char* old_path, const char* new_path) noexcept {
  char mv[] = "/bin/mv";
  char dashes[] = "--";
  char* argv[] = {mv, dashes, const_cast<char*>(old_path), const_cast<char*>(new_path), nullptr};
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    sigset_t all;
    sigemptyset(&all);
    sigprocmask(SIG_SETMASK, &all, nullptr);
    const int null_fd = open("/dev/null", O_RDWR);
    if (null_fd >= 0) {
      dup2(null_fd, 0);
      dup2(null_fd, 1);
      dup2(null_fd, 2);
    }
    execv(mv, argv);
    _exit(127);
  }
  int status = 0;
  if (retry_on_eintr([&] { return waitpid(pid, &status, 0); }) < 0) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// One attempt of kavri_rename. The move utility is tried only when the
// system refuses because the paths are on different file systems (EXDEV).
// For every other refusal the utility would fail the same way, or worse, move
// the file *into* an existing directory named 'new_path' and report success.
// For the same reason the fallback is not used when 'new_path' is an existing
// directory.
bool rename_attempt(const char* old_path, const char* new_path) noexcept {
  if (rename(old_path, new_path) == 0) return true;
  if (errno != EXDEV) return false;
  if (is_dir(new_path)) return false;
  return move_with_utility(old_path, new_path);
}

// The directory part of 'path' ("." when it has none).
std::string dir_part(const char* path) {
  const char* slash = strrchr(path, '/');
  if (slash == nullptr) return ".";
  if (slash == path) return "/";
  return std::string(path, static_cast<std::size_t>(slash - path));
}

// The copy step of kavri_move_whole: 'old_path' copied whole to a new
// temporary file beside 'new_path', flushed, renamed over it.
bool copy_then_rename(const char* old_path, const char* new_path) noexcept {
  const int in = retry_on_eintr([&] { return open(old_path, O_RDONLY | O_CLOEXEC); });
  if (in < 0) return false;
  struct stat src;
  if (fstat(in, &src) != 0 || !S_ISREG(src.st_mode)) {
    close(in);
    return false;
  }
  const char* slash = strrchr(new_path, '/');
  const std::string dir = dir_part(new_path);
  const char* base = slash ? slash + 1 : new_path;
  std::string temp = dir + "/." + base + ".partXXXXXX";
  const int out = mkostemp(temp.data(), O_CLOEXEC);
  if (out < 0) {
    close(in);
    return false;
  }
  constexpr std::size_t PIECE = 65536;
  static char piece[PIECE];
  bool ok = true;
  for (;;) {
    const ssize_t n = retry_on_eintr([&] { return read(in, piece, PIECE); });
    if (n < 0) ok = false;
    if (n <= 0) break;
    if (!write_fully(out, piece, static_cast<std::size_t>(n))) {
      ok = false;
      break;
    }
  }
  close(in);
  ok = ok && fchmod(out, src.st_mode & 07777) == 0;
  ok = ok && retry_on_eintr([&] { return fsync(out); }) == 0;
  ok = close(out) == 0 && ok;
  ok = ok && rename(temp.c_str(), new_path) == 0;
  if (!ok) {
    unlink(temp.c_str());
    return false;
  }
  kavri_sync_dir(dir.c_str());
  unlink(old_path);
  return true;
}

bool unlink_attempt(const char* path) noexcept {
  // A file that someone else removed meanwhile is gone, which is the goal.
  return unlink(path) == 0 || errno == ENOENT;
}

}  // namespace

bool kavri_file_exists(const char* path) noexcept {
  struct stat sb;
  return stat_ok(path, sb);
}

bool kavri_file_or_symlink_exists(const char* path) noexcept {
  struct stat sb;
  return lstat_ok(path, sb);
}

bool is_file(const char* path) noexcept { return has_type(path, false, S_IFREG); }
bool is_dir(const char* path) noexcept { return has_type(path, false, S_IFDIR); }
bool is_symlink(const char* path) noexcept { return has_type(path, false, S_IFLNK); }
bool is_file_follow_symlinks(const char* path) noexcept { return has_type(path, true, S_IFREG); }
bool is_dir_follow_symlinks(const char* path) noexcept { return has_type(path, true, S_IFDIR); }

int file_size(const char* path, double& size) noexcept {
  struct stat sb;
  if (!stat_ok(path, sb)) return ERR_NOT_FOUND;
  size = static_cast<double>(sb.st_size);
  return 0;
}

int kavri_rename(const char* old_path, const char* new_path) noexcept {
  if (rename_attempt(old_path, new_path)) return 0;
  const double first_failure = retry_clock.now();
  for (;;) {
    random_retry_wait();
    if (rename_attempt(old_path, new_path)) return 0;
    if (retry_clock.now() - first_failure > KAVRI_FILE_RETRY_SECS) return ERR_RENAME;
  }
}

int kavri_move_whole(const char* old_path, const char* new_path) noexcept {
  if (rename(old_path, new_path) == 0) return 0;
  // Across file systems the move utility would copy into the destination
  // itself: stopped half way (a full disk), it leaves a cut file where a
  // whole one is expected.
  if (errno == EXDEV) return copy_then_rename(old_path, new_path) ? 0 : ERR_RENAME;
  return kavri_rename(old_path, new_path);
}

int kavri_sync_dir(const char* path) noexcept {
  const int fd = retry_on_eintr([&] { return open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0) return ERR_FSYNC;
  const int rc = retry_on_eintr([&] { return fsync(fd); });
  close(fd);
  return rc == 0 ? 0 : ERR_FSYNC;
}

int kavri_delete_file(const char* path) noexcept {
  // lstat, not stat: a link whose target is missing is still an entry to
  // remove, and treating it as gone would report success while it stays.
  struct stat sb;
  if (!lstat_ok(path, sb)) return 0;
  if (unlink_attempt(path)) return 0;
  const double first_failure = retry_clock.now();
  for (;;) {
    random_retry_wait();
    if (unlink_attempt(path)) return 0;
    if (retry_clock.now() - first_failure > KAVRI_FILE_RETRY_SECS) break;
  }
  bounded_copy(kavri_failed_file, path);
  return ERR_UNLINK;
}

int kavri_copy(const char* src, const char* dst) noexcept {
  constexpr std::size_t COPY_BUFFER_LEN = 65536;
  FILE* in = kavri_fopen(src, "r");
  if (!in) return ERR_FOPEN;
  // Opening the destination for writing would empty a source that is the
  // same file under another name, and the copy would then lose it.
  struct stat src_sb, dst_sb;
  const bool have_src_stat = fstat(fileno(in), &src_sb) == 0;
  if (have_src_stat && stat(dst, &dst_sb) == 0 && src_sb.st_dev == dst_sb.st_dev &&
      src_sb.st_ino == dst_sb.st_ino) {
    fclose(in);
    return 0;
  }
  FILE* out = kavri_fopen(dst, "w");
  if (!out) {
    fclose(in);
    return ERR_FOPEN;
  }
  char* buf = static_cast<char*>(malloc(COPY_BUFFER_LEN));
  int rc = buf ? 0 : ERR_MALLOC;
  while (rc == 0) {
    const std::size_t n = fread(buf, 1, COPY_BUFFER_LEN, in);
    if (n == 0) {
      // A read error would otherwise pass a shortened copy off as complete.
      if (ferror(in)) rc = ERR_FREAD;
      break;
    }
    if (fwrite(buf, 1, n, out) != n) rc = ERR_FWRITE;
  }
  free(buf);
  // Owner and group first, then the mode (a change of owner may clear the
  // set-id bits). They are taken from the open source, the file actually
  // copied: a symbolic link's own mode is 0777, which would make the copy of
  // a linked file writable by everyone.
  // Data still buffered is written here; a failure is a failed write.
  const bool flushed = fflush(out) == 0;
  if (!flushed && rc == 0) rc = ERR_FWRITE;
  if (have_src_stat && flushed) {
    if (fchown(fileno(out), src_sb.st_uid, src_sb.st_gid) != 0) {
      // Not permitted for another owner; the copy keeps the caller's.
    }
    fchmod(fileno(out), src_sb.st_mode & 07777);
  }
  fclose(in);
  if (fclose(out) != 0 && rc == 0) rc = ERR_FWRITE;
  return rc;
}

int kavri_touch_file(const char* path) noexcept {
  if (kavri_file_exists(path)) return 0;
  FILE* f = kavri_fopen(path, "w");
  if (!f) return -1;
  fclose(f);
  return 0;
}

int kavri_truncate(const char* path, double size) noexcept {
  // The conversion to off_t is defined only for finite values in range.
  if (!(size >= 0) || !std::isfinite(size) || size > 9.2e18) return ERR_TRUNCATE;
  int rc = retry_on_eintr([&] { return truncate(path, static_cast<off_t>(size)); });
  return rc == 0 ? 0 : ERR_TRUNCATE;
}

int kavri_mkdir(const char* path) noexcept {
  if (is_dir(path)) return 0;
  // The mode is set with chmod after creation instead of clearing the
  // process's file-creation mask around mkdir: the mask is shared by all
  // threads, and a file another thread created meanwhile would get mode 0666.
  if (mkdir(path, 0771) != 0) {
    // Made by someone else between the test and the call: still a directory.
    return errno == EEXIST && is_dir(path) ? 0 : ERR_MKDIR;
  }
  chmod(path, 0771);
  return 0;
}

int kavri_make_dirs(const char* dirpath, const char* filepath) noexcept {
  if (strlen(dirpath) + strlen(filepath) >= KAVRI_PATH_LEN) return ERR_BUFFER_OVERFLOW;
  // Each step adds one "/" to at most the whole of both names.
  // "%s/%s" of the directory built so far and the next component, formed in
  // place: the component is appended after a "/". Each step adds one "/" to
  // at most the whole of both names, so the buffer cannot overflow.
  char built[2 * KAVRI_PATH_LEN];
  std::size_t len = strlen(dirpath);
  memcpy(built, dirpath, len);
  const char* p = filepath;
  for (const char* slash = strchr(p, '/'); slash; slash = strchr(p, '/')) {
    const std::size_t comp_len = static_cast<std::size_t>(slash - p);
    built[len++] = '/';
    memcpy(built + len, p, comp_len);
    len += comp_len;
    built[len] = '\0';
    const int rc = kavri_mkdir(built);
    if (rc) return rc;
    p = slash + 1;
  }
  return 0;
}

int kavri_rmdir(const char* path) noexcept { return rmdir(path) == 0 ? 0 : ERR_RMDIR; }

int kavri_chown(const char* path, unsigned gid) noexcept {
  if (gid == 0) return 0;
  return chown(path, static_cast<uid_t>(-1), static_cast<gid_t>(gid)) == 0 ? 0 : ERR_CHOWN;
}

void kavri_getcwd(char* buf) noexcept {
  if (!getcwd(buf, KAVRI_PATH_LEN)) buf[0] = '\0';
}

int relative_to_absolute(const char* relname, char* path_out) noexcept {
  char cwd[KAVRI_PATH_LEN];
  kavri_getcwd(cwd);
  if (!relname[0]) return bounded_copy(path_out, KAVRI_PATH_LEN, cwd);
  const int n = snprintf(path_out, KAVRI_PATH_LEN, "%s/%s", cwd, relname);
  return n >= 0 && static_cast<std::size_t>(n) < KAVRI_PATH_LEN ? 0 : ERR_BUFFER_OVERFLOW;
}

int get_filesystem_info(double& total, double& free, const char* path) noexcept {
  struct statvfs fs;
  int rc = retry_on_eintr([&] { return statvfs(path, &fs); });
  if (rc != 0) {
    perror("statvfs");
    return ERR_STATFS;
  }
  // Block counts are in units of the fragment size.
  const double unit = static_cast<double>(fs.f_frsize ? fs.f_frsize : fs.f_bsize);
  total = static_cast<double>(fs.f_blocks) * unit;
  free = static_cast<double>(fs.f_bavail) * unit;
  return 0;
}

int read_file_malloc(const char* path, char*& buf, std::size_t max_len, bool tail) noexcept {
  double size = 0;
  int rc = file_size(path, size);
  if (rc) return rc;
  FILE* f = kavri_fopen(path, "rb");
  if (!f) return ERR_FOPEN;
  std::size_t len = static_cast<std::size_t>(size);
  if (max_len && len > max_len) {
    if (tail && fseeko(f, static_cast<off_t>(len - max_len), SEEK_SET) != 0) {
      fclose(f);
      return ERR_FREAD;
    }
    len = max_len;
  }
  char* p = static_cast<char*>(malloc(len + 1));
  if (!p) {
    fclose(f);
    return ERR_MALLOC;
  }
  // The file may have shrunk since its size was taken: the text ends after
  // the bytes actually read.
  const std::size_t got = fread(p, 1, len, f);
  const bool failed = got < len && ferror(f);
  fclose(f);
  if (failed) {
    free(p);
    return ERR_FREAD;
  }
  p[got] = '\0';
  buf = p;
  return 0;
}

int read_file_string(const char* path, std::string& out, std::size_t max_len, bool tail) noexcept {
  out.clear();
  char* buf = nullptr;
  const int rc = read_file_malloc(path, buf, max_len, tail);
  if (rc) return rc;
  out = buf;
  free(buf);
  return 0;
}
