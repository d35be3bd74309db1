// tools/kavri_zip_main.cpp - kavri-zip: packs files into a new ZIP archive.
//
// A thin command line over the archive writer: the words fill the
// writer's request (with those of ZIPOPT or ZIP), the writer prints its own
// messages, and the program exits with the writer's status, its error code
// after a fatal error.
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "lib/program_info.h"
#include "zip/write/zip_command.h"

namespace {

const char USAGE[] =
    "usage: kavri-zip [-j] [-q] [-1..-9] [-T N] archive[.zip] file...\n"
    "       kavri-zip --help | --version\n"
    "Packs the files into a new ZIP archive, written beside it under a\n"
    "temporary name and renamed into place when complete. A directory named\n"
    "is stored as its entry only (without -j; with -j it is left out): the\n"
    "files inside it are not added unless they are named too.\n"
    "  -j     store only the files' last path components (no directories)\n"
    "  -q     quiet: no warnings or messages\n"
    "  -1..-9 compression level (default 6; -9 the best)\n"
    "  -T N   compress on at most N threads (default: KAVRI_ZIP_THREADS, else one\n"
    "         per core); the archive is the same for every N\n"
    "Extra options may be given in the environment variable ZIPOPT (or ZIP).\n"
    "Exit status: 0 when every file found was added, 18 when some file could\n"
    "not be read, otherwise the writer's error code (12: nothing to do).\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2) {
    const INFO_OPTION info =
        std::strcmp(argv[1], "-h") == 0 ? INFO_OPTION::HELP : info_option(argv[1]);
    if (info != INFO_OPTION::NONE) return print_info(info, "kavri-zip", USAGE);
  }
  // Under a file-size limit a write past it fails with EFBIG, which the
  // archive code reports (and cleans up after) like a full disk, instead
  // of the signal's ending the program mid-write.
  std::signal(SIGXFSZ, SIG_IGN);
  // Usage errors go to standard error with a pointer to --help.
  return zip_command(std::vector<std::string>(argv, argv + argc), "kavri-zip");
}
