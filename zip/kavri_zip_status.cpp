// zip/kavri_zip_status.cpp - the meaning of the entry point's results.
#include "zip/extract/unzip_status.h"
#include "zip/kavri_zip.h"
#include "zip/write/zip_errors.h"

namespace {

// Turns a kavri_zip result into words for a log line. The mode picks the source: in pack mode the
// status indexes the writer's ziperrors table directly, while any other mode searches the
// UNZIP_TEXTS pairs for an equal status. A number that neither source explains gives "unknown
// status", so the result is never null.
struct STATUS_TEXT {
  int status;
  const char* text;
};

constexpr STATUS_TEXT UNZIP_TEXTS[] = {
    {UZ_OK, "success"},
    {UZ_WARN, "warnings, every member extracted"},
    {UZ_ERR, "error in the archive or a member, or no archive at the path"},
    {UZ_BADERR, "severe error in the archive's structure"},
    {UZ_MEM, "out of memory"},
    {UZ_MEM_DECODE, "out of memory while decoding a member"},
    {UZ_NOZIP, "no archive found: the file is not a ZIP archive"},
    {UZ_PARAM, "bad arguments"},
    {UZ_FIND, "no member was extracted"},
    {UZ_DISK, "an output file cannot be created or written (disk full?)"},
    {UZ_EOF, "the archive ends unexpectedly"},
    {UZ_CTRLC, "ended by a signal"},
    {UZ_UNSUP, "members skipped: unsupported method or encryption"},
    {UZ_TOOBIG, "the archive is too large"},
};

}  // namespace

const char* kavri_zip_status_text(int mode, int status) noexcept {
  if (mode == ZIP_COMPRESS) {
    // The range test must come first because status is the index; an empty text marks a number
    // without a message.
    if (status >= 0 && status <= ZE_MAXERR && ziperrors[status].string[0] != '\0') {
      return ziperrors[status].string;
    }
    return "unknown status";
  }
  for (const STATUS_TEXT& t : UNZIP_TEXTS) {
    if (t.status == status) return t.text;
  }
  return "unknown status";
}
