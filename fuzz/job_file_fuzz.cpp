// fuzz/job_file_fuzz.cpp - the job-file reader on arbitrary "job.xml" text.
//
// The input is written as job.xml into a scratch directory and read back
// through a file stream, as the wrapper reads it. Soft-link resolution is
// left out so that no input can make the run read a file elsewhere. The
// same text is then read as the checker reads it, to the end whatever it
// meets; every finding must name a line of the text. The job record is
// emptied after each input.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "lib/file_open.h"
#include "lib/miofile.h"
#include "wrapper/job_file.h"
#include "wrapper/job_notes.h"

namespace {

struct ScratchDir {
  std::string path;
  ScratchDir() {
    char templ[] = "/tmp/kavri_job_fuzz.XXXXXX";
    if (mkdtemp(templ) == nullptr) std::abort();
    path = templ;
  }
  ~ScratchDir() {
    std::remove((path + "/job.xml").c_str());
    rmdir(path.c_str());
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ScratchDir dir;  // one directory for the whole run, removed at exit
  const std::string file = dir.path + "/job.xml";
  FILE* out = std::fopen(file.c_str(), "wb");
  if (out == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, out) != size) std::abort();
  std::fclose(out);

  FILE* in = kavri_fopen(file.c_str(), "r");
  if (in == nullptr) std::abort();
  MIOFILE mf;
  mf.init_file(in);
  const int rc = parse_job_stream(mf);
  std::fclose(in);
  if (rc > 0 && rc != JOB_PATTERN_FAILED) std::abort();
  const WRAPPER_JOB& job = wrapper_job();
  for (const TASK& t : job.tasks) {
    if (t.daemon || t.command_line.size() > 8191 || t.exec_dir.size() > 8191) std::abort();
  }
  for (const TASK& t : job.daemons) {
    if (!t.daemon) std::abort();
  }
  wrapper_job() = WRAPPER_JOB{};

  long lines = 1;
  for (size_t i = 0; i < size; ++i) lines += data[i] == '\n';
  in = kavri_fopen(file.c_str(), "r");
  if (in == nullptr) std::abort();
  MIOFILE check_in;
  check_in.init_file(in);
  JOB_NOTES notes(JOB_READ_MODE::CHECK, "job.xml");
  parse_job_stream(check_in, notes);
  std::fclose(in);
  int errors = 0;
  for (const JOB_NOTE& n : notes.list) {
    if (n.line < 1 || n.line > lines) std::abort();
    errors += n.level == NOTE_LEVEL::ERROR;
  }
  if (errors != notes.errors) std::abort();
  wrapper_job() = WRAPPER_JOB{};
  return 0;
}
