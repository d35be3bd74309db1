// tools/kavri_unzip_main.cpp - kavri-unzip: extracts a ZIP archive.
#include <csignal>
#include <cstdio>
#include <cstring>

#include "lib/program_info.h"
#include "zip/extract/unzip.h"

namespace {

constexpr const char* USAGE =
    "usage: kavri-unzip [-o|-n] [-q[q]] [-T N] [-d dir] archive[.zip] [member ...] [-d dir]\n"
    "       kavri-unzip --help | --version\n"
    "  Extracts the members of a ZIP archive (all of them unless members are named;\n"
    "  names may use *, ? and [...]) into the current directory or into dir.\n"
    "  -o  overwrite existing files without asking\n"
    "  -n  never overwrite existing files (the default)\n"
    "  -q  quiet: print only warnings and errors\n"
    "  -d  extract into dir (created if missing)\n"
    "  -T N  extract on at most N threads (default: KAVRI_ZIP_THREADS, else one per\n"
    "        core); files, messages and status are the same for every N\n"
    "  Words from the UNZIP (or UNZIPOPT) environment variable come first.\n"
    "  Exit status: 0 success, 1 warnings, 2 errors in members, 3 damaged archive,\n"
    "  9 no archive (missing, not a regular file such as a FIFO or a device, or\n"
    "  without an end of central directory), 10 bad usage, 11 nothing extracted,\n"
    "  50 write failure (a full disk, a file-size limit), 81 members skipped\n"
    "  (unsupported method or encryption), 83 archive size cannot be read.\n";

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const INFO_OPTION info =
        std::strcmp(argv[i], "-h") == 0 ? INFO_OPTION::HELP : info_option(argv[i]);
    if (info != INFO_OPTION::NONE) return print_info(info, "kavri-unzip", USAGE);
  }
  if (argc < 2) {
    std::fputs(USAGE, stderr);
    return 10;
  }
  // Under a file-size limit a write past it fails with EFBIG, which the
  // archive code reports (and cleans up after) like a full disk, instead
  // of the signal's ending the program mid-write.
  std::signal(SIGXFSZ, SIG_IGN);
  return unzip(argc, argv);
}
