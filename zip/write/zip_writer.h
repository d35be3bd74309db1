// zip/write/zip_writer.h - the archive writer's command-style entry point.
#pragma once

/// Makes a new ZIP archive from a list of files, as the command line
///   zip [-j9q] archive file...
/// asks ("j": names without directory parts, "9": level 9, "q": quiet; the
/// digits 1 to 9 choose the level). Words of the environment variable
/// "ZIPOPT", or when it is unset or blank of "ZIP", are read before the
/// arguments. An archive name whose last component has no '.' gets ".zip".
/// The archive is written to a temporary file beside it and renamed into
/// place when complete; any archive already at the path is replaced, never
/// updated.
///
/// Returns 0 when every listed file that was found is in the archive, and
/// 18 when the archive was written but a file could not be opened or read
/// completely (a warning on standard error names the reason). Every other
/// outcome ends the process with the writer's error code as exit status,
/// after a two-line message on standard output; options other than the
/// above end it with 16. Not reentrant. While it runs, SIGINT, SIGTERM,
/// SIGABRT, SIGBUS, SIGILL and SIGSEGV end the process with status 9 after
/// the temporary archive is deleted; the caller's actions for them are put
/// back before it returns.
int zipmain(int argc, char** argv) noexcept;

/// Makes 'name' (a string that outlives the calls; null for none) the
/// command-line program whose arguments zipmain reads. Its usage errors (an
/// unknown option, named as typed, a bad -T count, no archive name) then go
/// to standard error instead of standard output, followed by the line
/// "Try 'NAME --help'"; their exit status stays 16. The system's own calls
/// never set it.
void zip_set_program_name(const char* name) noexcept;
