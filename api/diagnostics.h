// api/diagnostics.h - standard-stream files, trace lines and the settings
// that diagnostics take from the init data.
//
// At start-up standard error (and, when asked, standard output) is
// redirected into files of the working directory, optionally archiving the
// previous ones; the crash handlers are installed (crash_report.h); and a
// few settings are read from "init_data.xml". Initialisation runs once per
// process, on the main thread, before other threads exist.
#pragma once

#include <cstddef>

inline constexpr int DIAG_ARCHIVE_STDERR = 0x008;
inline constexpr int DIAG_ARCHIVE_STDOUT = 0x010;
inline constexpr int DIAG_REDIRECT_STDERR = 0x020;
inline constexpr int DIAG_REDIRECT_STDOUT = 0x040;
inline constexpr int DIAG_REDIRECT_STDERR_OVERWRITE = 0x080;
inline constexpr int DIAG_REDIRECT_STDOUT_OVERWRITE = 0x100;
inline constexpr int DIAG_TRACE_TO_STDERR = 0x200;
inline constexpr int DIAG_TRACE_TO_STDOUT = 0x400;
inline constexpr int DIAG_READ_INIT_DATA = 0x1000;
/// The runtime's default set: three inert bits, stderr appended to
/// stderr.txt, trace lines to stderr.
inline constexpr int KAVRI_DIAG_DEFAULTS = 0x227;
inline constexpr double DIAG_DEFAULT_MAX_FILE_SIZE = 2097152;  // 2 MiB
inline constexpr std::size_t DIAG_PATH_LEN = 1024;
inline constexpr std::size_t DIAG_SHORT_LEN = 256;
inline constexpr int DIAG_TRACE_BUF_LEN = 4096;

/// diagnostics_init(flags | DIAG_READ_INIT_DATA, "stdout", "stderr").
int kavri_init_diagnostics(int flags) noexcept;
/// diagnostics_init(flags | DIAG_READ_INIT_DATA, "stdoutgfx", "stderrgfx").
int kavri_init_graphics_diagnostics(int flags) noexcept;
/// Initialises diagnostics: file names "<prefix>.txt" and "<prefix>.old",
/// archive copies, redirections, crash handlers and init-data settings.
/// Returns 0; ERR_INVALID_PARAM when already initialised or when both the
/// appending and the overwriting redirection of one stream are asked for
/// (nothing is redirected then); ERR_FOPEN when a stream cannot be
/// reopened (the later steps are not done).
int diagnostics_init(int flags, const char* stdout_prefix, const char* stderr_prefix) noexcept;
/// Marks diagnostics as not initialised; the files stay open. Returns 0.
int diagnostics_finish() noexcept;
int kavri_finish_diag() noexcept;
/// True between diagnostics_init and diagnostics_finish.
bool diagnostics_is_initialized() noexcept;
/// The flags AND 'bits'.
int diagnostics_is_flag_set(int bits) noexcept;
/// Starts a stream's file afresh, keeping the old one as the archive copy,
/// once the bytes counted for it exceed its maximum (appending
/// redirections only). Returns 0 or ERR_FOPEN.
int diagnostics_cycle_logs() noexcept;
/// Each non-zero value replaces the corresponding maximum file size.
void diagnostics_set_max_file_sizes(int stdout_max, int stderr_max) noexcept;
/// The client-abort mark, set before an abort's backtrace. Returns 0.
int diagnostics_set_aborted_via_gui() noexcept;
bool diagnostics_is_aborted_via_gui() noexcept;
/// Copies 'text' (cut to 255 characters) into the symbol-store setting,
/// only while that is still empty. Returns 0.
int diagnostics_set_symstore(const char* text) noexcept;
/// The settings taken from the init data (NUL-terminated texts owned by
/// the diagnostics; "" when not given).
const char* diagnostics_get_kavri_dir() noexcept;
const char* diagnostics_get_kavri_install_dir() noexcept;  // always ""
const char* diagnostics_get_symstore() noexcept;
bool diagnostics_is_proxy_enabled() noexcept;
/// "host:port" of the HTTP proxy when enabled.
const char* diagnostics_get_proxy() noexcept;

/// Prints "[<date>] TRACE: <message>\n" to standard error and/or output as
/// the trace flags say, counting the bytes for cycling. Nothing when no
/// trace flag is set. Returns the last print's count (0 when none). For
/// one thread at a time.
int kavri_trace(const char* format, ...) noexcept __attribute__((format(printf, 1, 2)));
/// The informational hook: receives notices of handled requests and
/// discards them.
void kavri_info(const char* text) noexcept;
