// zip/extract/unzip_options.h - the extractor's request and its command
// line: words from the "UNZIP"/"UNZIPOPT" environment variables and the
// options -l, -t, -o, -n, -q, -d and -T.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

/// Longest command-line word the extractor accepts.
inline constexpr std::size_t UZ_MAX_ARG_LEN = 16224;

/// What to do with a file that already exists at a member's path.
enum class UZ_OVERWRITE { ask, all, none };

/// What a call does with the selected members: extract them, list them
/// (-l) or test their data (-t), the last two writing nothing.
enum class UZ_ACTION { extract, list, test };

/// What the extractor is asked to do: the action, the archive, the names
/// of the members and the options. The command lines fill it from their
/// words (uz_parse_options).
struct UNZIP_REQUEST {
  UZ_ACTION action = UZ_ACTION::extract;
  UZ_OVERWRITE overwrite = UZ_OVERWRITE::ask;
  int quiet = 0;                      // number of "q" letters
  bool exdir_set = false;             // -d given
  std::string exdir;                  // extraction root when exdir_set
  std::string archive;                // archive name (may be a pattern)
  std::vector<std::string> members;   // names to extract; empty: all
  std::vector<std::string> reserved;  // patterns after -x: names that no member may take
  long threads = 0;                   // -T: threads that extract; 0: the default
};

/// Parses 'args' (args[0] is the program name; environment words already
/// inserted) into 'out'. After the archive name, the word "-x" makes every
/// later word (but a -d) a reserved name: a pattern that no member's first
/// path component under the root may match (the caller keeps files of
/// those names in the root). Returns 0, or 10 after printing the message for a
/// word longer than UZ_MAX_ARG_LEN, a second -d, a -d without directory, -l
/// with -t, an unknown option (named as typed) or a missing archive name.
int uz_parse_options(const std::vector<std::string>& args, UNZIP_REQUEST* out) noexcept;
