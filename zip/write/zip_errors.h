// zip/write/zip_errors.h - the archive writer's error table and messages.
//
// The writer reports fatal errors by ending the process: `ziperr` prints a
// two-line message on the message stream (standard output), deletes the
// temporary archive and exits with the error's code. Warnings and progress
// messages are shown only when the writer is not quiet.
#pragma once

// Codes of the `ziperrors` table; they are also the writer's exit statuses.
inline constexpr int ZE_OK = 0;
inline constexpr int ZE_EOF = 2;
inline constexpr int ZE_FORM = 3;
inline constexpr int ZE_MEM = 4;
inline constexpr int ZE_LOGIC = 5;
inline constexpr int ZE_BIG = 6;
inline constexpr int ZE_NOTE = 7;
inline constexpr int ZE_TEST = 8;
inline constexpr int ZE_ABORT = 9;
inline constexpr int ZE_TEMP = 10;
inline constexpr int ZE_READ = 11;
inline constexpr int ZE_NONE = 12;
inline constexpr int ZE_NAME = 13;
inline constexpr int ZE_WRITE = 14;
inline constexpr int ZE_CREAT = 15;
inline constexpr int ZE_PARMS = 16;
inline constexpr int ZE_OPEN = 18;
inline constexpr int ZE_COMPERR = 19;
inline constexpr int ZE_ZIP64 = 20;
inline constexpr int ZE_MAXERR = 20;

/// One row of the error table: short name, message, and whether the
/// message is preceded by the system's text for the current errno.
struct ZIPERROR {
  const char* name;  // "" for the unused codes 1 and 17
  const char* string;
  bool print_errno;
};

/// The table, indexed by code 0 to ZE_MAXERR.
extern const ZIPERROR ziperrors[ZE_MAXERR + 1];

/// Ends the run: prints "zip I/O error: <system text>" first for codes that
/// carry the system error, then "\nzip error: <message> (<text>)\n" on the
/// message stream; closes and deletes the temporary archive and exits with
/// 'code'. A second call while one is running (or a signal) exits at once
/// with status 5, deleting the temporary archive first.
[[noreturn]] void ziperr(int code, const char* text) noexcept;

/// Prints "\tzip warning: <text1><text2>\n" on the message stream, only when
/// the writer is noisy.
void zipwarn(const char* text1, const char* text2) noexcept;

/// Prints "<text1><text2>\n" on the message stream, only when noisy.
void zipmessage(const char* text1, const char* text2) noexcept;

/// Installs the handler of SIGINT, SIGTERM, SIGABRT, SIGBUS, SIGILL and
/// SIGSEGV: it writes a line feed and the "aborting" message (code 9),
/// deletes the temporary archive and ends the process with status 9. The
/// actions in place before are saved for zip_restore_signal_handlers.
void zip_install_signal_handlers() noexcept;

/// Puts back the actions saved by zip_install_signal_handlers; does nothing
/// when none are saved.
void zip_restore_signal_handlers() noexcept;

/// Tells the signal handler which temporary file to delete ("" or null for
/// none). The name is kept in a fixed buffer that the handler can read
/// safely; names longer than it are cut (the handler then deletes nothing).
void zip_signal_note_temp(const char* name) noexcept;

/// Out-of-memory handler for operator new while the writer runs: ends the
/// run with code 4 and the text of the running step (ZIP_STATE::step).
[[noreturn]] void zip_out_of_memory() noexcept;
