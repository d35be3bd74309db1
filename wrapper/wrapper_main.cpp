// wrapper/wrapper_main.cpp - the wrapper program.
//
// Reads its own option and the job description of the slot directory. The
// task loop, the runtime connection and the archives are not part of this
// program yet: after a successful parse it lists the job on standard output
// and exits with 0.
#include <cstdio>
#include <cstdlib>

#include "api/msg_prefix.h"
#include "wrapper/job_file.h"
#include "wrapper/job_summary.h"
#include "wrapper/wrapper_args.h"

int main(int argc, char** argv) {
  scan_wrapper_args(argc, argv);
  const int rc = parse_job_file();
  if (rc != 0) {
    char prefix[KAVRI_MSG_PREFIX_LEN];
    std::fprintf(stderr, "%s can't parse job file: %d\n", kavri_msg_prefix(prefix, sizeof prefix), rc);
    return rc;
  }
  print_job_summary(stdout);
  return 0;
}
