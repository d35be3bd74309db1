// wrapper/job_check.cpp - "wrapper --check".
#include "wrapper/job_check.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "api/init_data_file.h"
#include "lib/error_numbers.h"
#include "lib/file_open.h"
#include "lib/miofile.h"
#include "lib/slot_files.h"
#include "wrapper/job_file.h"
#include "wrapper/job_notes.h"
#include "wrapper/task_program.h"
#include "wrapper/zip_io.h"
#include "zip/member_count.h"

namespace {

// The directory of the job file 'path' as given ("" when it names none:
// the working directory).
std::string directory_of(const char* path) {
  const char* slash = path != nullptr ? std::strrchr(path, '/') : nullptr;
  if (slash == nullptr) return "";
  if (slash == path) return "/";
  return std::string(path, static_cast<std::size_t>(slash - path));
}

// "$PROJECT_DIR" of a run in 'dir': the client's project directory when
// 'dir' is a slot (it holds init data), else the job's own folder, as
// kavri-slot makes it the project directory.
std::string project_dir_of(const std::string& dir) {
  const std::string init = in_dir(dir, INIT_DATA_FILE);
  std::FILE* f = nullptr;
  if (kavri_fopen_regular(init.c_str(), KAVRI_INPUT_FILE_MAX_LEN, f) == 0) {
    // The record holds the coprocessors: too large for the stack.
    auto aid = std::make_unique<APP_INIT_DATA>();
    const int rc = parse_init_data_file(f, *aid);
    std::fclose(f);
    if (rc == 0) return aid->project_dir;
  }
  return dir.empty() ? "." : dir;
}

// A member name as the extractor places it: leading "/" and "./" parts
// dropped.
std::string placed_name(std::string name) {
  for (;;) {
    if (!name.empty() && name[0] == '/') {
      name.erase(0, 1);
    } else if (name.compare(0, 2, "./") == 0) {
      name.erase(0, 2);
    } else {
      return name;
    }
  }
}

// The files that the job names, looked at as a run in 'dir' would find
// them: a finding for each program that would not run and each input
// archive that would not unpack.
void check_named_files(JOB_NOTES& notes, const std::string& dir) {
  std::vector<std::string> unpacked;  // standalone: unpacked by an earlier start
  read_unpacked_inputs(in_dir(dir, UNPACKED_INPUTS_LIST), unpacked);
  std::vector<std::string> brought;  // what the input archives unpack
  for (const JOB_FILE_REF& ref : notes.files) {
    if (ref.kind != JOB_FILE_REF::KIND::INPUT_ARCHIVE) continue;
    std::string link;
    const std::string path = resolve_logical_name(dir, ref.name, &link);
    const std::string shown =
        path + (link.empty() ? "" : " (named by the soft-link file " + link + ")");
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
      if (std::find(unpacked.begin(), unpacked.end(), ref.name) == unpacked.end()) {
        notes.error(ref.line, "<zipfilename> %s: %s does not exist; the run skips it",
                    ref.name.c_str(), shown.c_str());
      }
      continue;
    }
    if (!S_ISREG(st.st_mode)) {
      notes.error(ref.line,
                  "<zipfilename> %s: %s is not a regular file; the job ends before its "
                  "first task",
                  ref.name.c_str(), shown.c_str());
      continue;
    }
    std::vector<std::string> names;
    if (zip_member_count(path) < 0 || !zip_member_names(path, names)) {
      notes.error(ref.line,
                  "<zipfilename> %s: %s is not a ZIP archive (no sound end record and central "
                  "directory); the job ends before its first task",
                  ref.name.c_str(), shown.c_str());
      continue;
    }
    for (const std::string& n : names) brought.push_back(placed_name(n));
  }
  const std::string project_dir = project_dir_of(dir);
  bool task_seen = false;  // a task's program before this one: it runs first
  for (const JOB_FILE_REF& ref : notes.files) {
    if (ref.kind != JOB_FILE_REF::KIND::PROGRAM) continue;
    const bool after_a_task = task_seen;
    if (!ref.daemon) task_seen = true;
    const PROGRAM_LOOKUP p = find_task_program(ref.name, dir, project_dir.c_str());
    if (p.state == PROGRAM_STATE::RUNNABLE) continue;
    // A program that an input archive brings is there when the tasks run.
    if (p.state == PROGRAM_STATE::MISSING && p.source != PROGRAM_SOURCE::PROJECT_DIR &&
        std::find(brought.begin(), brought.end(), placed_name(ref.name)) != brought.end()) {
      continue;
    }
    if (!ref.daemon && after_a_task && program_may_be_made_by_a_task(ref.name, p)) {
      notes.warn(ref.line,
                 "<application> %s: %s%s; unless an earlier task makes it, the job ends when "
                 "this task starts",
                 ref.name.c_str(), program_path_text(p).c_str(), program_fault(p).c_str());
      continue;
    }
    notes.error(ref.line, "<application> %s: %s%s; the job ends before its first task",
                ref.name.c_str(), program_path_text(p).c_str(), program_fault(p).c_str());
  }
}

}  // namespace

int check_job_file(const char* path, std::FILE* out) noexcept {
  std::string physical;
  kavri_resolve_filename_s(path != nullptr ? path : JOB_FILE_NAME, physical);
  // Opened as the wrapper opens it: a FIFO never, a file past the size
  // limit not at all.
  std::FILE* f = nullptr;
  const int open_rc = kavri_fopen_regular(physical.c_str(), KAVRI_INPUT_FILE_MAX_LEN, f);
  if (open_rc == ERR_INVALID_PARAM) {
    std::fprintf(out, "%s: error: not a regular file\n", physical.c_str());
    return CHECK_HAS_ERRORS;
  }
  if (open_rc == ERR_FILE_TOO_BIG) {
    std::fprintf(out, "%s: error: larger than %zu bytes; the wrapper refuses it\n",
                 physical.c_str(), KAVRI_INPUT_FILE_MAX_LEN);
    return CHECK_HAS_ERRORS;
  }
  if (f == nullptr) {
    std::fprintf(out, "%s: error: cannot open the job file: %s\n", physical.c_str(),
                 std::strerror(errno));
    return CHECK_HAS_ERRORS;
  }
  JOB_NOTES notes(JOB_READ_MODE::CHECK, physical);
  MIOFILE mf;
  mf.init_file(f);
  parse_job_stream(mf, notes);
  std::fclose(f);
  check_named_files(notes, directory_of(path));

  std::stable_sort(notes.list.begin(), notes.list.end(),
                   [](const JOB_NOTE& a, const JOB_NOTE& b) { return a.line < b.line; });
  for (const JOB_NOTE& n : notes.list) std::fprintf(out, "%s\n", notes.format(n).c_str());
  const long long warnings = notes.made - notes.errors;
  if (notes.made > static_cast<long long>(notes.list.size())) {
    std::fprintf(out, "%s: %lld more findings not listed\n", physical.c_str(),
                 notes.made - static_cast<long long>(notes.list.size()));
  }
  if (notes.list.empty()) {
    std::fprintf(out, "%s: no problems found\n", physical.c_str());
  } else {
    std::fprintf(out, "%s: %d error%s, %lld warning%s\n", physical.c_str(), notes.errors,
                 notes.errors == 1 ? "" : "s", warnings, warnings == 1 ? "" : "s");
  }
  return notes.errors > 0 ? CHECK_HAS_ERRORS : CHECK_CLEAN;
}
