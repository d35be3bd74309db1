// zip/write/zip_command.h - the archive writer's command line: the options
// -j, -q, -1 to -9 and -T, and the command entry that kavri-zip and
// kavri_zip share (with the words of the "ZIPOPT"/"ZIP" environment
// variables first).
#pragma once

#include <string>
#include <vector>

#include "zip/write/zip_writer.h"

/// Fills '*out' from the words of a command line: words[0] is the program
/// name, then options ("-j", "-q" and a level digit, combinable after one
/// "-"; "-T" with a thread count in the same word or the next), the
/// archive, and the files, in any order after the program name: the first
/// word that is not an option is the archive. Returns 0, or 16 after the
/// fatal message for an option other than these (named as typed; a file
/// path that begins with "-" is one), a bad thread count or a missing
/// archive name. The message goes to standard output; when 'program' (a
/// command-line program's name) is set, to standard error instead,
/// followed by "Try '<program> --help'".
int zip_parse_options(const std::vector<std::string>& words, const char* program,
                      ZIP_REQUEST* out) noexcept;

/// Runs the writer as a command line asks, with the words of "ZIPOPT" (or
/// "ZIP") inserted after words[0]: fills the request and makes the
/// archive, with the process-wide handlers in place for the call (see
/// zip_handlers.h), removed again before it returns. Returns the status of
/// zip_parse_options or zip_write; ends the process itself only through
/// those handlers (a signal, no memory).
int zip_command(const std::vector<std::string>& words, const char* program) noexcept;
