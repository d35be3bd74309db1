// wrapper/job_summary.cpp - a readable listing of the parsed job.
#include "wrapper/job_summary.h"

#include <string>

#include "wrapper/job_file.h"

namespace {

void field(std::FILE* out, const char* name, const std::string& value) {
  if (!value.empty()) std::fprintf(out, "  %s: %s\n", name, value.c_str());
}

// Tasks and daemons share this layout. The heading word comes from the list being printed, not
// from t.daemon.
void print_task(std::FILE* out, const char* kind, size_t n, size_t count, const TASK& t) {
  std::fprintf(out, "%s %zu of %zu\n", kind, n, count);
  field(out, "application", t.application);
  field(out, "command_line", t.command_line);
  field(out, "exec_dir", t.exec_dir);
  for (const std::string& e : t.env_vars) field(out, "setenv", e);
  field(out, "stdin_filename", t.stdin_filename);
  field(out, "stdout_filename", t.stdout_filename);
  field(out, "stderr_filename", t.stderr_filename);
  field(out, "checkpoint_filename", t.checkpoint_filename);
  field(out, "fraction_done_filename", t.fraction_done_filename);
  // Printed unconditionally, because parse defaults it to 1: a task without the element shows
  // "weight: 1".
  std::fprintf(out, "  weight: %g\n", t.weight);
  // The same test as in TASK::poll, where any nonzero value is a limit, so a negative one is
  // listed too.
  if (t.time_limit != 0) std::fprintf(out, "  time_limit: %g s\n", t.time_limit);
  if (t.multi_process) std::fprintf(out, "  multi_process\n");
  if (t.append_cmdline_args) std::fprintf(out, "  append_cmdline_args\n");
}

}  // namespace

// Reads the shared job as it stands at the call. The exec_dir, setenv and command_line texts
// already had their macros replaced during parsing, while application still shows "$PROJECT_DIR".
// TASK::run appends the wrapper's arguments to command_line in place, so a daemon listed after
// start_daemons can show those as well.
void print_job_summary(std::FILE* out) noexcept {
  const WRAPPER_JOB& job = wrapper_job();
  std::fprintf(out, "job: %zu task%s, %zu daemon%s, nthreads %d\n", job.tasks.size(),
               job.tasks.size() == 1 ? "" : "s", job.daemons.size(),
               job.daemons.size() == 1 ? "" : "s", job.nthreads);
  for (size_t i = 0; i < job.tasks.size(); i++) print_task(out, "task", i + 1, job.tasks.size(), job.tasks[i]);
  for (size_t i = 0; i < job.daemons.size(); i++) {
    print_task(out, "daemon", i + 1, job.daemons.size(), job.daemons[i]);
  }
  for (const std::string& z : job.unzip_filenames) std::fprintf(out, "unzip_input: %s\n", z.c_str());
  // Either part alone is enough for the line: two patterns without a name give "zip_output: (no
  // archive name), 2 member patterns".
  if (!job.zip_filename.empty() || !job.zip_patterns.empty()) {
    std::fprintf(out, "zip_output: %s, %zu member pattern%s\n",
                 job.zip_filename.empty() ? "(no archive name)" : job.zip_filename.c_str(),
                 job.zip_patterns.size(), job.zip_patterns.size() == 1 ? "" : "s");
  }
}
