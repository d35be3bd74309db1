// api/diagnostics.cpp - standard-stream files, trace lines and the settings
// that diagnostics take from the init data.
#include "api/diagnostics.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "api/crash_report.h"
#include "lib/error_numbers.h"
#include "lib/file_open.h"
#include "lib/filesys.h"
#include "lib/slot_files.h"
#include "lib/str_util.h"
#include "lib/tag_parse.h"

namespace {

// Process-wide diagnostics state; written on the main thread during
// start-up, read afterwards.
struct DIAGNOSTICS_STATE {
  // Raised before the arguments are checked, so even an initialisation that fails leaves it set; a
  // further attempt is refused until diagnostics_finish clears it.
  bool initialized = false;
  int flags = 0;
  char stdout_log[DIAG_PATH_LEN] = {};
  char stdout_archive[DIAG_PATH_LEN] = {};
  char stderr_log[DIAG_PATH_LEN] = {};
  char stderr_archive[DIAG_PATH_LEN] = {};
  FILE* stdout_file = nullptr;
  FILE* stderr_file = nullptr;
  // Bytes counted towards cycling: the size found when appending starts plus what kavri_trace
  // prints. Text written to the stream in other ways, such as a crash report, is not counted.
  double stdout_file_size = 0;
  double stderr_file_size = 0;
  double max_stdout_file_size = DIAG_DEFAULT_MAX_FILE_SIZE;
  double max_stderr_file_size = DIAG_DEFAULT_MAX_FILE_SIZE;
  bool aborted_via_gui = false;
  char kavri_dir[DIAG_PATH_LEN] = {};
  char kavri_install_dir[DIAG_PATH_LEN] = {};
  char symstore[DIAG_SHORT_LEN] = {};
  bool kavri_proxy_enabled = false;
  char kavri_proxy[DIAG_SHORT_LEN] = {};
};

DIAGNOSTICS_STATE g_diag;

// Run by diagnostics_init before the file is read, so settings of an earlier initialisation do not
// survive into a new one. The abort mark and the maximum sizes are left as they are.
void clear_settings() noexcept {
  g_diag.kavri_dir[0] = '\0';
  g_diag.kavri_install_dir[0] = '\0';
  g_diag.symstore[0] = '\0';
  g_diag.kavri_proxy_enabled = false;
  g_diag.kavri_proxy[0] = '\0';
}

// Reads the few settings of the init data that diagnostics keep. The file
// is scanned line by line, so each setting must stand on a line of its own.
void read_init_data_settings() noexcept {
  FILE* f = nullptr;
  if (kavri_fopen_regular(INIT_DATA_FILE, KAVRI_INPUT_FILE_MAX_LEN, f) != 0) return;
  char line[DIAG_SHORT_LEN];
  char proxy_name[DIAG_SHORT_LEN] = {};
  int proxy_port = 0;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::strstr(line, "</app_init_data>") != nullptr) break;
    if (parse_str(line, "<kavri_dir>", g_diag.kavri_dir, sizeof g_diag.kavri_dir)) continue;
    if (parse_str(line, "<symstore>", g_diag.symstore, sizeof g_diag.symstore)) continue;
    if (std::strstr(line, "<use_http_proxy/>") != nullptr) {
      g_diag.kavri_proxy_enabled = true;
      continue;
    }
    if (parse_str(line, "<http_server_name>", proxy_name, sizeof proxy_name)) continue;
    if (const char* tag = std::strstr(line, "<http_server_port>")) {
      const char* start = tag + std::strlen("<http_server_port>");
      char* end = nullptr;
      errno = 0;
      long port = std::strtol(start, &end, 0);
      if (errno == 0 && end != start && port >= -2147483647L - 1 && port <= 2147483647L) {
        proxy_port = static_cast<int>(port);
      }
    }
  }
  std::fclose(f);
  if (g_diag.kavri_proxy_enabled) {
    std::snprintf(g_diag.kavri_proxy, sizeof g_diag.kavri_proxy, "%s:%d", proxy_name, proxy_port);
  }
}

// Reopens one standard stream on 'path', appending ("a") or truncating
// ("w"). The file is opened without following a symbolic link (one in its
// place is replaced by a new file), so the log never lands outside the
// working directory. Returns the stream or null.
FILE* reopen(const char* path, const char* mode, FILE* stream) noexcept {
  const bool append = mode[0] == 'a';
  const int fd = open_own_file(path, O_WRONLY | (append ? O_APPEND : O_TRUNC));
  if (fd < 0) return nullptr;
  std::fflush(stream);
  const int target = fileno(stream);
  if (fd != target) {
    // The copy does not carry close-on-exec: tasks inherit the log as their
    // standard stream, as with the stream reopened in place.
    const int rc = dup2(fd, target);
    close(fd);
    if (rc < 0) return nullptr;
  } else {
    fcntl(fd, F_SETFD, 0);
  }
  std::clearerr(stream);
  return stream;
}

// Copies a standard-stream file to its archive name. The archive is a file
// of our own: whatever stands under its name (a symbolic link included) is
// removed first, so the copy makes a new file. A failure is ignored.
void archive_log(const char* log, const char* archive) noexcept {
  // Only a log of our own (a regular file, not a link or a FIFO) is read.
  if (!is_file(log)) return;
  unlink(archive);
  kavri_copy(log, archive);
}

}  // namespace

int kavri_init_diagnostics(int flags) noexcept {
  return diagnostics_init(flags | DIAG_READ_INIT_DATA, STDOUT_PREFIX, STDERR_PREFIX);
}

int kavri_init_graphics_diagnostics(int flags) noexcept {
  return diagnostics_init(flags | DIAG_READ_INIT_DATA, "stdoutgfx", "stderrgfx");
}

int diagnostics_init(int flags, const char* stdout_prefix, const char* stderr_prefix) noexcept {
  if (g_diag.initialized) return ERR_INVALID_PARAM;
  g_diag.initialized = true;
  g_diag.flags = flags;

  std::snprintf(g_diag.stdout_log, sizeof g_diag.stdout_log, "%s.txt", stdout_prefix);
  std::snprintf(g_diag.stdout_archive, sizeof g_diag.stdout_archive, "%s.old", stdout_prefix);
  std::snprintf(g_diag.stderr_log, sizeof g_diag.stderr_log, "%s.txt", stderr_prefix);
  std::snprintf(g_diag.stderr_archive, sizeof g_diag.stderr_archive, "%s.old", stderr_prefix);
  clear_settings();

  if ((flags & DIAG_REDIRECT_STDERR) && (flags & DIAG_REDIRECT_STDERR_OVERWRITE))
    return ERR_INVALID_PARAM;
  if ((flags & DIAG_REDIRECT_STDOUT) && (flags & DIAG_REDIRECT_STDOUT_OVERWRITE))
    return ERR_INVALID_PARAM;

  // A missing old file is no loss: the copy failure is ignored.
  if (flags & DIAG_ARCHIVE_STDERR) archive_log(g_diag.stderr_log, g_diag.stderr_archive);
  if (flags & DIAG_ARCHIVE_STDOUT) archive_log(g_diag.stdout_log, g_diag.stdout_archive);

  if (flags & (DIAG_REDIRECT_STDERR | DIAG_REDIRECT_STDERR_OVERWRITE)) {
    bool append = (flags & DIAG_REDIRECT_STDERR) != 0;
    if (append) file_size(g_diag.stderr_log, g_diag.stderr_file_size);
    g_diag.stderr_file = reopen(g_diag.stderr_log, append ? "a" : "w", stderr);
    if (g_diag.stderr_file == nullptr) return ERR_FOPEN;
    std::setbuf(g_diag.stderr_file, nullptr);
  }
  if (flags & (DIAG_REDIRECT_STDOUT | DIAG_REDIRECT_STDOUT_OVERWRITE)) {
    bool append = (flags & DIAG_REDIRECT_STDOUT) != 0;
    if (append) file_size(g_diag.stdout_log, g_diag.stdout_file_size);
    g_diag.stdout_file = reopen(g_diag.stdout_log, append ? "a" : "w", stdout);
    if (g_diag.stdout_file == nullptr) return ERR_FOPEN;
  }

  kavri_install_signal_handlers();
  if (flags & DIAG_READ_INIT_DATA) read_init_data_settings();
  return 0;
}

int diagnostics_finish() noexcept {
  // Flags, streams and byte counts are kept, so kavri_trace goes on printing after this call.
  g_diag.initialized = false;
  return 0;
}

int kavri_finish_diag() noexcept { return diagnostics_finish(); }

bool diagnostics_is_initialized() noexcept { return g_diag.initialized; }

// Gives the matching bits themselves, not 0 or 1; test the result against zero.
int diagnostics_is_flag_set(int bits) noexcept { return g_diag.flags & bits; }

int diagnostics_cycle_logs() noexcept {
  if ((g_diag.flags & DIAG_REDIRECT_STDERR) &&
      g_diag.stderr_file_size > g_diag.max_stderr_file_size) {
    if (g_diag.stderr_file == nullptr) return ERR_FOPEN;
    std::fflush(g_diag.stderr_file);
    archive_log(g_diag.stderr_log, g_diag.stderr_archive);
    g_diag.stderr_file_size = 0;
    // freopen closes the old file and opens the new one on the same
    // stream, so standard error never points at a closed stream.
    g_diag.stderr_file = reopen(g_diag.stderr_log, "w", stderr);
    if (g_diag.stderr_file == nullptr) return ERR_FOPEN;
    std::setbuf(g_diag.stderr_file, nullptr);
  }
  if ((g_diag.flags & DIAG_REDIRECT_STDOUT) &&
      g_diag.stdout_file_size > g_diag.max_stdout_file_size) {
    if (g_diag.stdout_file == nullptr) return ERR_FOPEN;
    std::fflush(g_diag.stdout_file);
    archive_log(g_diag.stdout_log, g_diag.stdout_archive);
    g_diag.stdout_file_size = 0;
    g_diag.stdout_file = reopen(g_diag.stdout_log, "w", stdout);
    if (g_diag.stdout_file == nullptr) return ERR_FOPEN;
  }
  return 0;
}

void diagnostics_set_max_file_sizes(int stdout_max, int stderr_max) noexcept {
  if (stdout_max) g_diag.max_stdout_file_size = stdout_max;
  if (stderr_max) g_diag.max_stderr_file_size = stderr_max;
}

int diagnostics_set_aborted_via_gui() noexcept {
  g_diag.aborted_via_gui = true;
  return 0;
}

bool diagnostics_is_aborted_via_gui() noexcept { return g_diag.aborted_via_gui; }

int diagnostics_set_symstore(const char* text) noexcept {
  if (g_diag.symstore[0] == '\0') bounded_copy(g_diag.symstore, text);
  return 0;
}

const char* diagnostics_get_kavri_dir() noexcept { return g_diag.kavri_dir; }
const char* diagnostics_get_kavri_install_dir() noexcept { return g_diag.kavri_install_dir; }
const char* diagnostics_get_symstore() noexcept { return g_diag.symstore; }
bool diagnostics_is_proxy_enabled() noexcept { return g_diag.kavri_proxy_enabled; }
const char* diagnostics_get_proxy() noexcept { return g_diag.kavri_proxy; }

int kavri_trace(const char* format, ...) noexcept {
  if (!(g_diag.flags & (DIAG_TRACE_TO_STDERR | DIAG_TRACE_TO_STDOUT))) return 0;
  // Static storage keeps 4096 bytes off the stack but is shared by all callers, hence one thread
  // at a time. Longer messages are cut to 4095 characters.
  static char message[DIAG_TRACE_BUF_LEN];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);

  char date[64];
  time_t now = std::time(nullptr);
  struct tm tm_now;
  if (localtime_r(&now, &tm_now) == nullptr || asctime_r(&tm_now, date) == nullptr) date[0] = '\0';
  // asctime_r ends its text with a newline, which would split the trace line inside the brackets.
  std::size_t n = std::strlen(date);
  while (n > 0 && (date[n - 1] == '\n' || date[n - 1] == '\r')) date[--n] = '\0';

  // With both trace flags set, the standard-output count replaces the standard-error one in the
  // result, while each stream's size grows by its own count.
  int written = 0;
  if (g_diag.flags & DIAG_TRACE_TO_STDERR) {
    written = std::fprintf(stderr, "[%s] TRACE: %s\n", date, message);
    if (written > 0) g_diag.stderr_file_size += written;
  }
  if (g_diag.flags & DIAG_TRACE_TO_STDOUT) {
    written = std::fprintf(stdout, "[%s] TRACE: %s\n", date, message);
    if (written > 0) g_diag.stdout_file_size += written;
  }
  return written;
}

void kavri_info(const char*) noexcept {}
