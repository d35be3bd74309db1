// lib/program_info.cpp - "--help" and "--version".
#include "lib/program_info.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "kavri/kavri_version.h"

namespace {

const char DOCDIR_MARK[] = "{docdir}";

// Fills 'dir' (PATH_MAX bytes) with the installed documents' folder: the
// one the install laid out beside the running program (so that a moved
// prefix or an unpacked package names its own), else the configured one.
void doc_dir(char* dir) noexcept {
  std::snprintf(dir, PATH_MAX, "%s", KAVRI_INSTALL_DOCDIR);
  char exe[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return;
  exe[n] = '\0';
  char* slash = std::strrchr(exe, '/');
  if (slash == nullptr) return;
  char beside[2 * PATH_MAX];
  std::snprintf(beside, sizeof beside, "%.*s/%s", static_cast<int>(slash - exe), exe,
                KAVRI_BIN_TO_DOCDIR);
  char real[PATH_MAX];
  struct stat st;
  if (realpath(beside, real) != nullptr && stat(real, &st) == 0 && S_ISDIR(st.st_mode)) {
    std::snprintf(dir, PATH_MAX, "%s", real);
  }
}

void print_usage(const char* usage) noexcept {
  char dir[PATH_MAX];
  dir[0] = '\0';
  for (const char* mark; (mark = std::strstr(usage, DOCDIR_MARK)) != nullptr;
       usage = mark + sizeof DOCDIR_MARK - 1) {
    if (dir[0] == '\0') doc_dir(dir);
    std::fwrite(usage, 1, static_cast<std::size_t>(mark - usage), stdout);
    std::fputs(dir, stdout);
  }
  std::fputs(usage, stdout);
}

}  // namespace

INFO_OPTION info_option(const char* arg) noexcept {
  if (arg == nullptr) return INFO_OPTION::NONE;
  if (std::strcmp(arg, "--help") == 0) return INFO_OPTION::HELP;
  if (std::strcmp(arg, "--version") == 0) return INFO_OPTION::VERSION;
  return INFO_OPTION::NONE;
}

int print_info(INFO_OPTION what, const char* name, const char* usage) noexcept {
  if (what == INFO_OPTION::HELP) {
    print_usage(usage);
  } else if (what == INFO_OPTION::VERSION) {
    std::printf(
        "%s (KAVRI) %s\n"
        "Copyright (C) %s.\n"
        "Licensed under the Apache License, Version 2.0 "
        "<https://www.apache.org/licenses/LICENSE-2.0>;\n"
        "distributed on an \"AS IS\" BASIS, WITHOUT WARRANTIES OR CONDITIONS OF ANY KIND.\n",
        name, KAVRI_VERSION, KAVRI_COPYRIGHT);
  }
  // A full disk or a closed pipe must not pass for success.
  return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? 0 : 1;
}
