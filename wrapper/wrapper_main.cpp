// wrapper/wrapper_main.cpp - the wrapper program (kavri-wrapper): runs the
// tasks of the slot's job description under the platform runtime.
#include <cstring>

#include "lib/program_info.h"
#include "wrapper/driver.h"
#include "wrapper/guardian.h"

namespace {

const char USAGE[] =
    "usage: kavri-wrapper [--nthreads N] [ARGS...]\n"
    "       kavri-wrapper --check [FILE]\n"
    "       kavri-wrapper --help | --version\n"
    "\n"
    "Runs the job described by job.xml in the current directory (the slot\n"
    "the client started it in): the tasks one after another as child\n"
    "processes, the daemons beside them, with progress and CPU time reported\n"
    "to the client, its suspend, resume, quit and abort requests obeyed, and a\n"
    "task-level checkpoint (wrapper_checkpoint.txt) kept so that a restarted\n"
    "job goes on with the first unfinished task. Input archives named in the\n"
    "job are unpacked first; output files matching its patterns are packed\n"
    "into its output archive at the end. Without init_data.xml (no client) it\n"
    "runs standalone. Its log is stderr.txt in the slot, from the first line.\n"
    "The job file is described in {docdir}/job-file.md.\n"
    "\n"
    "options:\n"
    "  --nthreads N   the value of $NTHREADS in the job's texts (default 1)\n"
    "  --check [FILE] read the job file (default job.xml, through its soft\n"
    "                 link) as a run does, run nothing, and print each problem\n"
    "                 as FILE:LINE: error|warning: TEXT; exit status 0 when no\n"
    "                 error was found, 1 otherwise\n"
    "  --help         this text; --version: the version. Each of --check,\n"
    "                 --help and --version counts only as the first argument.\n"
    "Every argument, --nthreads and its value included, is also appended to\n"
    "the command line of tasks that ask for it (append_cmdline_args).\n"
    "\n"
    "exit status:\n"
    "  0    every task succeeded; also after quit, abort or a lost client, and\n"
    "       after a temporary exit (kavri_temporary_exit left)\n"
    "  195  a task failed\n"
    "  1    a missing program, a bad checkpoint, a bad output pattern or a\n"
    "       failed archive step (unpacking on a full disk, an output archive's\n"
    "       place that holds something this job did not make)\n"
    "  12   no file matched the output archive's patterns\n"
    "  14   packing failed writing the archive (full disk, file-size limit);\n"
    "       4, 5, 6, 9, 10, 11, 15, 16: the archive writer's other failures\n"
    "  3, 80  the extractor ended an unpacking (unreadable archive, signal)\n"
    "  193  the wrapper crashed (see stderr.txt)\n"
    "  2    --check was given more than one file\n"
    "  other  the job file could not be read, or a task could not be started:\n"
    "       the error code (negative) modulo 256, for example 148 (-108) for\n"
    "       a missing job.xml\n";

}  // namespace

int main(int argc, char** argv) {
  // The wrapper's executable is also the guardian of each task it runs.
  if (argc > 0 && std::strcmp(argv[0], GUARDIAN_PROGRAM_NAME) == 0) {
    return guardian_main(argc, argv);
  }
  // Answered before anything else: no job file is read, no runtime started.
  if (argc > 1) {
    const INFO_OPTION info = info_option(argv[1]);
    if (info != INFO_OPTION::NONE) return print_info(info, "kavri-wrapper", USAGE);
  }
  wrapper_run(argc, argv);
}
