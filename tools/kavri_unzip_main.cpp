// tools/kavri_unzip_main.cpp - kavri-unzip: extracts, lists or tests a ZIP
// archive.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lib/descriptor_table.h"
#include "lib/program_info.h"
#include "zip/extract/unzip.h"

namespace {

constexpr const char* USAGE =
    "usage: kavri-unzip [-l|-t] [-o|-n] [-q[q]] [-T N] [-d dir] archive[.zip]\n"
    "                   [member ...] [-d dir]\n"
    "       kavri-unzip --help | --version\n"
    "  Extracts the members of a ZIP archive (all of them unless members are named;\n"
    "  names may use *, ? and [...]) into the current directory or into dir.\n"
    "  -l  list the members (size, date, time, name) and their totals; write nothing\n"
    "  -t  test the members: decode each one and check its size and CRC, write nothing\n"
    "  -o  overwrite existing files without asking\n"
    "  -n  never overwrite existing files (the default)\n"
    "  -q  quiet: print only warnings and errors (-qq: not even a test's last line)\n"
    "  -d  extract into dir (created if missing)\n"
    "  -T N  extract on at most N threads (default: KAVRI_ZIP_THREADS, else one per\n"
    "        core); files, messages and status are the same for every N\n"
    "  Words from the UNZIP (or UNZIPOPT) environment variable come first.\n"
    "  Exit status (the same for -t as for extracting): 0 success, 1 warnings,\n"
    "  2 errors in members, 3 damaged archive, 9 no archive (missing, not a\n"
    "  regular file such as a FIFO or a device, or without an end of central\n"
    "  directory), 10 bad usage, 11 nothing selected, 50 write failure (a full\n"
    "  disk, a file-size limit), 81 members skipped (unsupported method or\n"
    "  encryption), 83 archive size cannot be read.\n";

// The extractor's own status for a bad command line.
constexpr int USAGE_STATUS = 10;

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const INFO_OPTION info =
        std::strcmp(argv[i], "-h") == 0 ? INFO_OPTION::HELP : info_option(argv[i]);
    if (info != INFO_OPTION::NONE) return print_info(info, "kavri-unzip", USAGE);
  }
  // Under a file-size limit a write past it fails with EFBIG, which the
  // archive code reports (and cleans up after) like a full disk, instead
  // of the signal's ending the program mid-write.
  std::signal(SIGXFSZ, SIG_IGN);
  // The worker threads start later; the open files of a batch then fit.
  reserve_descriptor_table(ARCHIVE_DESCRIPTORS);
  const int status = unzip_command(std::vector<std::string>(argv, argv + argc));
  // The extractor has said what is wrong with the command line.
  if (status == USAGE_STATUS) std::fputs("Try 'kavri-unzip --help'\n", stderr);
  return status;
}
