// zip/write/zip_errors.cpp - the writer's error table, fatal errors and
// warnings.
#include "zip/write/zip_errors.h"

#include <cerrno>
#include <csignal>
#include <cstring>

// Rows are found by position, so the blank ones must stay: without row 1, code 2 would print the
// message of code 3.
const ZIPERROR ziperrors[ZE_MAXERR + 1] = {
    {"OK", "Normal successful completion", false},
    {"", "", false},
    {"EOF", "Unexpected end of zip file", false},
    {"FORM", "Zip file structure invalid", false},
    {"MEM", "Out of memory", false},
    {"LOGIC", "Internal logic error", false},
    {"BIG", "Entry too big to split, read, or write", false},
    {"NOTE", "Invalid comment format", false},
    {"TEST", "Zip file invalid, could not spawn unzip, or wrong unzip", false},
    {"ABORT", "Interrupted", false},
    {"TEMP", "Temporary file failure", true},
    {"READ", "Input file read failure", true},
    {"NONE", "Nothing to do!", false},
    {"NAME", "Missing or empty zip file", false},
    {"WRITE", "Output file write failure", true},
    {"CREAT", "Could not create output file", true},
    {"PARMS", "Invalid command arguments", false},
    {"", "", false},
    {"OPEN", "File not found or no read permission", true},
    {"COMPERR", "Not supported", false},
    {"ZIP64", "Attempt to read unsupported Zip64 archive", false},
};

namespace {

// Set by the first fatal report, read by the process-wide handlers: a
// signal during the clean-up after a fatal error ends the process at once.
volatile sig_atomic_t g_reported = 0;

}  // namespace

void zip_print_fatal(std::FILE* mesg, int code, const char* text, int sys_errno) noexcept {
  const ZIPERROR& row = (code >= 0 && code <= ZE_MAXERR) ? ziperrors[code] : ziperrors[ZE_LOGIC];
  if (row.print_errno) {
    // Only rows with print_errno set use sys_errno, so on_no_memory can pass 0 with ZE_MEM.
    std::fprintf(mesg, "zip I/O error: %s", std::strerror(sys_errno));
    std::fflush(mesg);
  }
  std::fprintf(mesg, "\nzip error: %s (%s)\n", row.string, text ? text : "");
  std::fflush(mesg);
}

int ziperr(ZIP_STATE& st, int code, const char* text) noexcept {
  // Taken first, because the printing below may itself change errno.
  const int saved_errno = errno;
  // Zero means no error yet: after ZE_WRITE, a ZE_TEMP from the clean-up still returns 14.
  if (st.fatal != 0) return st.fatal;
  // Raised before printing, so that a signal in mid-message makes on_fatal_signal exit with 5
  // instead of writing its own text into this one.
  g_reported = 1;
  zip_print_fatal(st.mesg, code, text, saved_errno);
  st.fatal = code;
  return code;
}

bool zip_fatal_reported() noexcept { return g_reported != 0; }

// The flag outlives any one ZIP_STATE; left set, it would make an interrupt in a later run end
// with 5, not 9.
void zip_fatal_report_reset() noexcept { g_reported = 0; }

void zipwarn(const ZIP_STATE& st, const char* text1, const char* text2) noexcept {
  if (!st.noisy) return;
  // The texts are arguments, not the format, so a '%' in a file name prints unchanged.
  std::fprintf(st.mesg, "\tzip warning: %s%s\n", text1, text2);
}
