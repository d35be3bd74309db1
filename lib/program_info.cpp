// lib/program_info.cpp - "--help" and "--version".
#include "lib/program_info.h"

#include <cstdio>
#include <cstring>

#include "kavri/kavri_version.h"

INFO_OPTION info_option(const char* arg) noexcept {
  if (arg == nullptr) return INFO_OPTION::NONE;
  if (std::strcmp(arg, "--help") == 0) return INFO_OPTION::HELP;
  if (std::strcmp(arg, "--version") == 0) return INFO_OPTION::VERSION;
  return INFO_OPTION::NONE;
}

int print_info(INFO_OPTION what, const char* name, const char* usage) noexcept {
  if (what == INFO_OPTION::HELP) {
    std::fputs(usage, stdout);
  } else if (what == INFO_OPTION::VERSION) {
    std::printf("%s (KAVRI) %s\n", name, KAVRI_VERSION);
  }
  // A full disk or a closed pipe must not pass for success.
  return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? 0 : 1;
}
