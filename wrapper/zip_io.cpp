// wrapper/zip_io.cpp - the driver's archive steps.
#include "wrapper/zip_io.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "lib/dir_scanner.h"
#include "lib/error_numbers.h"
#include "lib/file_open.h"
#include "lib/filesys.h"
#include "lib/slot_files.h"
#include "lib/str_util.h"
#include "regexp/regexp.h"
#include "wrapper/job_file.h"
#include "zip/kavri_zip.h"

namespace {

// Entry names of the working directory are read into a buffer of this size
// (names of up to 255 characters), and list lines likewise.
constexpr int ZIP_IO_NAME_LEN = 256;

// Reports a failed step with its code and returns the code; the job
// cannot go on after it.
int step_failed(const char* format, int code) {
  std::fprintf(stderr, format, code);
  return code;
}

// The working directory's entries other than "." and "..", in listing order.
std::vector<std::string> list_working_dir() {
  std::vector<std::string> names;
  char name[ZIP_IO_NAME_LEN];
  DIRREF dir = dir_open(".");
  while (dir_scan(name, dir, sizeof name) == 0) names.emplace_back(name);
  dir_close(dir);
  return names;
}

}  // namespace

bool in_vector(const std::string& name, const std::vector<std::string>& names) noexcept {
  return std::find(names.begin(), names.end(), name) != names.end();
}

int do_unzip_inputs() noexcept {
  for (const std::string& name : wrapper_job().unzip_filenames) {
    if (!kavri_file_exists(name.c_str())) continue;
    std::string path;
    kavri_resolve_filename_s(name.c_str(), path);
    const int rc = kavri_zip(ZIP_EXTRACT, path, nullptr);
    if (rc != 0) return step_failed("kavri_unzip() error: %d\n", rc);
    const int del = kavri_delete_file(name.c_str());
    if (del != 0) std::fprintf(stderr, "kavri_delete_file() error: %d\n", del);
  }
  return 0;
}

int get_initial_file_list() noexcept {
  const std::vector<std::string> names = list_working_dir();
  // An incomplete list would let files of the first start be packed as
  // outputs, so a list that cannot be written whole ends the job.
  std::FILE* f = kavri_fopen(INITIAL_FILE_LIST_TEMP, "w");
  if (f == nullptr) return step_failed("kavri_fopen() error: %d\n", ERR_FOPEN);
  bool ok = true;
  for (const std::string& n : names) {
    if (std::fprintf(f, "%s\n", n.c_str()) < 0) ok = false;
  }
  if (std::fclose(f) != 0) ok = false;
  if (!ok) {
    ::unlink(INITIAL_FILE_LIST_TEMP);
    return step_failed("fwrite() error: %d\n", ERR_FWRITE);
  }
  const int rc = kavri_rename(INITIAL_FILE_LIST_TEMP, INITIAL_FILE_LIST);
  if (rc != 0) return step_failed("kavri_rename() error: %d\n", rc);
  return 0;
}

void read_initial_file_list(std::vector<std::string>& names) noexcept {
  std::FILE* f = kavri_fopen(INITIAL_FILE_LIST, "r");
  if (f == nullptr) return;
  char line[ZIP_IO_NAME_LEN];
  while (std::fgets(line, sizeof line, f) != nullptr) {
    strip_whitespace(line);
    names.emplace_back(line);
  }
  std::fclose(f);
}

void get_zip_inputs(std::vector<std::string>& names) noexcept {
  std::vector<std::string> initial;
  read_initial_file_list(initial);
  for (const std::string& name : list_working_dir()) {
    if (in_vector(name, initial)) continue;
    for (const REGEXP_PTR& re : wrapper_job().zip_patterns) {
      regmatch match;
      if (re_exec_w(re.get(), name.c_str(), 1, &match) == 1) {
        names.push_back(name);
        break;
      }
    }
  }
}

int do_zip_outputs() noexcept {
  const std::string& logical = wrapper_job().zip_filename;
  if (logical.empty()) return 0;
  // The test is made where the archive would go: when the output name is a
  // soft-link file (as the client makes it for outputs), the link itself
  // exists from the start, and only the file it points to says whether the
  // archive was already made.
  std::string physical;
  kavri_resolve_filename_s(logical.c_str(), physical);
  if (kavri_file_exists(physical.c_str())) return 0;
  std::vector<std::string> names;
  get_zip_inputs(names);
  const int rc = kavri_zip(ZIP_COMPRESS, ZIP_OUTPUT_TEMP, &names);
  if (rc != 0) return step_failed("kavri_zip() failed: %d\n", rc);
  const int mv = kavri_rename(ZIP_OUTPUT_TEMP, physical.c_str());
  if (mv != 0) return step_failed("failed to rename temp.zip: %d\n", mv);
  return 0;
}
