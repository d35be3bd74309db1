// zip/write/zip_errors.h - the archive writer's error table and messages.
//
// A fatal error is reported where it is found: `ziperr` prints the
// two-line message on the message stream (standard output) and records the
// code in the run state; the writer's steps then return it up to
// zip_write, which deletes the temporary archive and returns it, and the
// entry points end the process with it as exit status. Warnings are shown
// only when the writer is not quiet.
#pragma once

#include <cstdio>

#include "zip/write/zip_state.h"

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

/// Prints the message of fatal error 'code' on 'mesg' and flushes it:
/// "zip I/O error: <text of sys_errno>" (no line feed) first for codes
/// whose row carries the system error, then "\nzip error: <message>
/// (<text>)\n". A code outside the table comes only from a fault of ours:
/// it borrows the message of the logic error.
void zip_print_fatal(std::FILE* mesg, int code, const char* text, int sys_errno) noexcept;

/// Reports the fatal error 'code' of the run: prints its message on
/// st.mesg (zip_print_fatal, with the current errno), records the code in
/// st.fatal and returns it, for the caller to return. Once a fatal error is
/// recorded, later calls print nothing and return the first code: the
/// steps that unwind after it may fail too, but the first error is the
/// one the run ends with.
int ziperr(ZIP_STATE& st, int code, const char* text) noexcept;

/// Whether a fatal error has been reported since the last
/// zip_fatal_report_reset (a signal handler may ask: it reads one flag).
/// The process-wide handlers (zip_handlers.h) then end the process at once.
bool zip_fatal_reported() noexcept;

/// Forgets the fatal reports made so far (when the handlers are put in
/// place for a call).
void zip_fatal_report_reset() noexcept;

/// Prints "\tzip warning: <text1><text2>\n" on the message stream, only
/// when the writer is noisy.
void zipwarn(const ZIP_STATE& st, const char* text1, const char* text2) noexcept;
