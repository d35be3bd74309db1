// zip/extract/unzip_options.cpp - the extractor's command line.
#include "zip/extract/unzip_options.h"

#include "zip/extract/unzip_message.h"
#include "zip/extract/unzip_status.h"
#include "zip/worker_pool.h"

int uz_parse_options(const std::vector<std::string>& args, UNZIP_REQUEST* out) noexcept {
  // The lengths are checked in a pass of their own, so a word that is too long fails the call
  // before any option has changed the request. The number printed is the index in args: the first
  // word after the program name is #1.
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i].size() > UZ_MAX_ARG_LEN) {
      uz_message("error:  command line parameter #%d exceeds internal size limit\n",
                 static_cast<int>(i));
      return UZ_PARAM;
    }
  }
  std::size_t i = 1;
  bool listing = false;
  bool testing = false;
  // Options before the archive name.
  for (; i < args.size(); ++i) {
    const std::string& word = args[i];
    // A lone "-" is no option: it ends this loop and becomes the archive name.
    if (word.size() < 2 || word[0] != '-') break;
    if (word[1] == '-') {
      // No long option but --help and --version, which the programs answer.
      uz_message("error:  unknown option %s\n", UZ_NAME(word.c_str()).c_str());
      return UZ_PARAM;
    }
    // Letters can share a word until one takes a value: in "-oqdout", o sets overwrite, q is
    // counted once, and d takes the rest, "out", as the root and ends the word.
    for (std::size_t k = 1; k < word.size(); ++k) {
      char c = word[k];
      if (c == 'l') {
        listing = true;
      } else if (c == 't') {
        testing = true;
      } else if (c == 'o') {
        out->overwrite = UZ_OVERWRITE::all;
      } else if (c == 'n') {
        out->overwrite = UZ_OVERWRITE::none;
      } else if (c == 'q') {
        ++out->quiet;
      } else if (c == 'd') {
        if (out->exdir_set) {
          uz_message("error:  -d option used more than once (only one exdir allowed)\n");
          return UZ_PARAM;
        }
        std::string dir = word.substr(k + 1);
        if (dir.empty()) {
          if (i + 1 >= args.size() || args[i + 1].empty()) {
            uz_message("error:  must specify directory to which to extract with -d option\n");
            return UZ_PARAM;
          }
          dir = args[++i];
        }
        out->exdir = dir;
        out->exdir_set = true;
        break;
      } else if (c == 'T') {
        // Threads that extract members, in the same word or the next one.
        std::string count = word.substr(k + 1);
        if (count.empty() && i + 1 < args.size()) count = args[++i];
        out->threads = zip_parse_thread_count(count.c_str());
        // A count that passes is at least 1, so 0 in the request still means that no -T was given.
        if (out->threads <= 0) {
          uz_message("error:  -T needs a thread count above 0\n");
          return UZ_PARAM;
        }
        break;
      } else {
        uz_message("error:  unknown option -%c\n", c);
        return UZ_PARAM;
      }
    }
  }
  // Checked after the loop because the two letters may come in one word or in separate ones.
  if (listing && testing) {
    uz_message("error:  -l and -t cannot be used together\n");
    return UZ_PARAM;
  }
  if (listing) out->action = UZ_ACTION::list;
  if (testing) out->action = UZ_ACTION::test;
  if (i >= args.size() || args[i].empty()) {
    uz_message("error:  no zipfile name given\n");
    return UZ_PARAM;
  }
  out->archive = args[i++];
  // After the archive name: member names, a root given with -d, and after
  // -x the reserved names (every later word but a -d).
  bool after_x = false;
  for (; i < args.size(); ++i) {
    const std::string& word = args[i];
    // Dropping empty words keeps a list without real names empty, which selects all members.
    if (word.empty()) continue;
    if (word == "-x") {
      after_x = true;
      continue;
    }
    // Only -x and -d are special here; a word such as "-q" counts as a name. "-dquiet" gives the
    // root "quiet", and once a root is set, a further -d is consumed without effect.
    if (word.compare(0, 2, "-d") == 0) {
      std::string dir = word.substr(2);
      if (dir.empty() && i + 1 < args.size()) dir = args[++i];
      if (!out->exdir_set && !dir.empty()) {
        out->exdir = dir;
        out->exdir_set = true;
      }
      continue;
    }
    (after_x ? out->reserved : out->members).push_back(word);
  }
  return UZ_OK;
}
