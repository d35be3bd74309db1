// zip/write/zip_command.cpp - the archive writer's command line.
#include "zip/write/zip_command.h"

#include <cstdio>

#include "zip/env_words.h"
#include "zip/worker_pool.h"
#include "zip/write/zip_errors.h"
#include "zip/write/zip_handlers.h"

namespace {

// A command line the writer cannot read. A program's user is told on
// standard error where to look; the system's own calls, which never make
// such errors, keep the message stream.
int usage_error(const char* program, const std::string& text) {
  std::FILE* mesg = program != nullptr ? stderr : stdout;
  zip_print_fatal(mesg, ZE_PARMS, text.c_str(), 0);
  if (program != nullptr) {
    std::fprintf(mesg, "Try '%s --help'\n", program);
    std::fflush(mesg);
  }
  return ZE_PARMS;
}

// Only the options of the system's own use are known. Anything else,
// including a file path that begins with '-', is refused rather than
// guessed at.
int apply_options(const std::string& word, const char* program, ZIP_REQUEST* out) {
  // A lone "-" and long options are named whole, as typed.
  if (word.size() < 2 || word[1] == '-') return usage_error(program, "unsupported option: " + word);
  for (std::size_t i = 1; i < word.size(); ++i) {
    const char c = word[i];
    if (c == 'j') {
      out->keep_paths = false;
    } else if (c == 'q') {
      out->quiet = true;
    } else if (c >= '1' && c <= '9') {
      out->level = c - '0';
    } else {
      return usage_error(program, std::string("unsupported option: -") + c);
    }
  }
  return ZE_OK;
}

}  // namespace

int zip_parse_options(const std::vector<std::string>& words, const char* program,
                      ZIP_REQUEST* out) noexcept {
  bool have_archive = false;
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string& a = words[i];
    if (a.compare(0, 2, "-T") == 0) {
      // The thread count, in the same word or the next one.
      const char* count = a.size() > 2           ? a.c_str() + 2
                          : i + 1 < words.size() ? words[++i].c_str()
                                                 : "";
      out->threads = zip_parse_thread_count(count);
      if (out->threads <= 0) return usage_error(program, "invalid thread count for -T");
    } else if (!a.empty() && a[0] == '-') {
      const int rc = apply_options(a, program, out);
      if (rc != ZE_OK) return rc;
    } else if (!have_archive) {
      out->archive = a;
      have_archive = true;
    } else {
      out->files.push_back(a);
    }
  }
  if (!have_archive) return usage_error(program, "no zip file name");
  return ZE_OK;
}

int zip_command(const std::vector<std::string>& words, const char* program) noexcept {
  ZIP_PROCESS_HANDLERS handlers;
  zip_note_step("Can't get memory for arguments");
  std::vector<std::string> args;
  args.reserve(words.size() + 4);
  args.push_back(words.empty() ? std::string("zip") : words[0]);
  for (std::string& w : env_option_words("ZIPOPT", "ZIP")) args.push_back(std::move(w));
  if (!words.empty()) args.insert(args.end(), words.begin() + 1, words.end());
  zip_note_step("was processing arguments");
  ZIP_REQUEST request;
  const int rc = zip_parse_options(args, program, &request);
  if (rc != ZE_OK) return rc;
  return zip_write(request);
}
