// zip/write/zip_writer.h - the archive writer: a new ZIP archive from a
// list of files.
#pragma once

#include <string>
#include <vector>

/// What the writer is asked to make: one new archive of the listed files.
/// The command lines fill it from their words (zip_parse_options).
struct ZIP_REQUEST {
  std::string archive;             // its path; ".zip" is added when the last component has no '.'
  std::vector<std::string> files;  // the paths to add, in this order
  int level = 6;                   // compression level 1 to 9 ("-1" to "-9")
  bool keep_paths = true;          // false ("-j"): names without their directory parts
  bool quiet = false;              // ("-q"): no warnings or messages on standard output
  long threads = 0;                // ("-T N"): threads that compress; 0: the default
};

/// Makes the archive the request asks for. It is written to a temporary
/// file beside it and renamed into place when complete; any archive
/// already at the path is replaced, never updated.
///
/// Returns 0 when every listed file that was found is in the archive, and
/// 18 when the archive was written but a file could not be opened or read
/// completely (a warning on standard error names the reason). Any other
/// value is a fatal error of the writer, its code in the error table
/// (zip_errors.h): its two-line message is on standard output, and the
/// temporary file is deleted (except after a failed replacement, which
/// leaves the finished archive under its temporary name); the entry points
/// end the process with it as exit status. Neither installs a handler nor
/// ends the process: the entry points hold ZIP_PROCESS_HANDLERS around the
/// call (zip_handlers.h). Not reentrant.
int zip_write(const ZIP_REQUEST& request) noexcept;
