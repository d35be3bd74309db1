// wrapper/zip_io.cpp - the driver's archive steps.
//
// Every file these steps keep in the slot is written under a temporary
// name made new (never through a link found there), flushed to disk and
// renamed into place, so that a crash at any instant leaves it whole or
// absent. The output archive reaches its place whole too: across file
// systems it is copied beside its destination first.
#include "wrapper/zip_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iterator>

#include "lib/dir_scanner.h"
#include "lib/error_numbers.h"
#include "lib/file_open.h"
#include "lib/filesys.h"
#include "lib/msg_prefix.h"
#include "lib/slot_files.h"
#include "lib/str_util.h"
#include "regexp/regexp.h"
#include "wrapper/checkpoint.h"
#include "wrapper/job_file.h"
#include "wrapper/job_log.h"
#include "zip/archive_check.h"
#include "zip/kavri_zip.h"
#include "zip/member_count.h"

namespace {

// Entry names of the working directory are read into a buffer of this size
// (names of up to 255 characters), and list lines likewise.
constexpr int ZIP_IO_NAME_LEN = 256;

// The archive writer's temporary file: "zi" and six letters or digits.
constexpr std::size_t WRITER_TEMP_LEN = 8;

// Reports a failed step with its code, then what the code means, and
// returns the code; the job cannot go on after it. 'meaning' null: the
// code is one of the error table.
int step_failed(const char* format, int code, const char* meaning = nullptr) {
  std::fprintf(stderr, format, code);
  if (meaning != nullptr) {
    log_line("status %d: %s\n", code, meaning);
  } else {
    log_line("%s\n", error_code_meaning(code).c_str());
  }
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

// Writes 'names', one a line, to 'final_name' through 'temp': a new file,
// flushed to disk before the rename, and the rename flushed after it.
int write_name_list(const char* temp, const char* final_name,
                    const std::vector<std::string>& names) {
  std::FILE* f = fopen_new_file(temp);
  if (f == nullptr) return step_failed("kavri_fopen() error: %d\n", ERR_FOPEN);
  bool ok = true;
  for (const std::string& n : names) {
    if (std::fprintf(f, "%s\n", n.c_str()) < 0) ok = false;
  }
  ok = std::fflush(f) == 0 && ok;
  ok = ok && fsync(fileno(f)) == 0;
  if (std::fclose(f) != 0) ok = false;
  if (!ok) {
    ::unlink(temp);
    return step_failed("fwrite() error: %d\n", ERR_FWRITE);
  }
  const int rc = kavri_rename(temp, final_name);
  if (rc != 0) return step_failed("kavri_rename() error: %d\n", rc);
  kavri_sync_dir(".");
  return 0;
}

// Appends the names of the list file 'path' to 'names'. False when there
// is no such file (or it is not a regular file).
bool read_name_list(const char* path, std::vector<std::string>& names) {
  std::FILE* f = nullptr;
  if (kavri_fopen_regular(path, 0, f) != 0) return false;
  char line[ZIP_IO_NAME_LEN];
  while (std::fgets(line, sizeof line, f) != nullptr) {
    strip_whitespace(line);
    names.emplace_back(line);
  }
  std::fclose(f);
  return true;
}

// A regular file named as the archive writer names its temporary file.
bool looks_like_writer_temp(const std::string& name) {
  if (name.size() != WRITER_TEMP_LEN || name.compare(0, 2, "zi") != 0) return false;
  for (std::size_t i = 2; i < name.size(); ++i) {
    if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
  }
  return is_file(name.c_str());
}

// The names an interrupted packing left in the slot: the writer's
// temporary files that were not there when the packing began (every
// task's output was). Empty when no packing was interrupted.
std::vector<std::string> packing_leftovers() {
  std::vector<std::string> before;
  std::vector<std::string> left;
  if (!read_name_list(PACKING_FILE_LIST, before)) return left;
  for (const std::string& name : list_working_dir()) {
    if (looks_like_writer_temp(name) && !in_vector(name, before)) left.push_back(name);
  }
  return left;
}

// The wrapper's own working files, which are never outputs of the job.
constexpr const char* WORKING_FILES[] = {
    CHECKPOINT_TEMP_NAME,   INITIAL_FILE_LIST_TEMP, PACKING_FILE_LIST,
    PACKING_FILE_LIST_TEMP, ZIP_OUTPUT_TEMP,        PROCESS_RECORD_NAME,
    PROCESS_RECORD_TEMP,    UNPACKED_INPUTS_LIST,   UNPACKED_INPUTS_TEMP,
};

// The rest of the files the wrapper and the runtime keep in the slot.
constexpr const char* KEPT_FILES[] = {
    CHECKPOINT_FILE_NAME, INITIAL_FILE_LIST, LOCKFILE_NAME,       FINISH_MARKER_NAME,
    TEMPORARY_EXIT_NAME,  STDERR_FILE_NAME,  STDERR_ARCHIVE_NAME,
};

bool is_wrapper_temporary(const std::string& name) {
  for (const char* t : WORKING_FILES) {
    if (name == t) return true;
  }
  return false;
}

}  // namespace

bool in_vector(const std::string& name, const std::vector<std::string>& names) noexcept {
  return std::find(names.begin(), names.end(), name) != names.end();
}

const std::vector<std::string>& wrapper_reserved_names() noexcept {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all(std::begin(WORKING_FILES), std::end(WORKING_FILES));
    all.insert(all.end(), std::begin(KEPT_FILES), std::end(KEPT_FILES));
    return all;
  }();
  return names;
}

bool unzip_keeps_archives() noexcept {
  // The client writes the init data into the slot before it starts the
  // wrapper; the runtime, started later, runs standalone without it.
  return !kavri_file_or_symlink_exists(INIT_DATA_FILE);
}

void read_unpacked_inputs(const std::string& list_path, std::vector<std::string>& names) noexcept {
  read_name_list(list_path.c_str(), names);
}

int do_unzip_inputs() noexcept {
  const bool keep = unzip_keeps_archives();
  std::vector<std::string> unpacked;
  read_unpacked_inputs(UNPACKED_INPUTS_LIST, unpacked);
  for (const std::string& name : wrapper_job().unzip_filenames) {
    if (in_vector(name, unpacked)) {
      log_line("wrapper: input archive %s was unpacked by an earlier start (%s); skipped\n",
               name.c_str(), UNPACKED_INPUTS_LIST);
      continue;
    }
    if (!kavri_file_exists(name.c_str())) {
      log_line(
          "wrapper: input archive %s is not in the slot; skipped (an earlier start unpacked "
          "it, or it was never there)\n",
          name.c_str());
      continue;
    }
    std::string path;
    kavri_resolve_filename_s(name.c_str(), path);
    // No member may take the name of a file that the wrapper or the
    // runtime keeps in the slot: a link planted there would have them
    // write wherever it points. Counted first: with a client, the archive
    // itself goes when its name is deleted and it is no soft-link file.
    const long long members = zip_member_count(path);
    const int rc = kavri_unzip_reserving(path, wrapper_reserved_names());
    if (rc != 0) {
      return step_failed("kavri_unzip() error: %d\n", rc, kavri_zip_status_text(ZIP_EXTRACT, rc));
    }
    log_input_unpacked(name, path, members);
    if (keep) {
      // Standalone, the folder is the user's own and the archive may be
      // the only copy of the input: it stays, and the record of it is in
      // place before any task can change what it unpacked.
      unpacked.push_back(name);
      const int wrc = write_name_list(UNPACKED_INPUTS_TEMP, UNPACKED_INPUTS_LIST, unpacked);
      if (wrc != 0) return wrc;
      log_line("wrapper: input archive %s kept (standalone), recorded in %s\n", name.c_str(),
               UNPACKED_INPUTS_LIST);
      continue;
    }
    const int del = kavri_delete_file(name.c_str());
    if (del != 0) {
      std::fprintf(stderr, "kavri_delete_file() error: %d\n", del);
      log_line("%s\n", error_code_meaning(del).c_str());
    }
  }
  return 0;
}

void clean_interrupted_packing() noexcept {
  for (const std::string& name : packing_leftovers()) {
    log_line("removing %s, left by an interrupted packing\n", name.c_str());
    kavri_delete_file(name.c_str());
  }
  // The wrapper's own temporary files are never needed at a start: each
  // is made new before it is written.
  kavri_delete_file(CHECKPOINT_TEMP_NAME);
  kavri_delete_file(INITIAL_FILE_LIST_TEMP);
  kavri_delete_file(PACKING_FILE_LIST_TEMP);
  kavri_delete_file(UNPACKED_INPUTS_TEMP);
}

int get_initial_file_list() noexcept {
  // An incomplete list would let files of the first start be packed as
  // outputs, so a list that cannot be written whole ends the job. The
  // checkpoint, written right after the list, is a name of the first start
  // too.
  std::vector<std::string> names = list_working_dir();
  if (!in_vector(CHECKPOINT_FILE_NAME, names)) names.emplace_back(CHECKPOINT_FILE_NAME);
  return write_name_list(INITIAL_FILE_LIST_TEMP, INITIAL_FILE_LIST, names);
}

int record_first_start(bool have_checkpoint) noexcept {
  if (kavri_file_or_symlink_exists(INITIAL_FILE_LIST)) {
    // The list is written once per job and never removed, so this is the
    // first start's own, whole (it was renamed into place); a crash came
    // before the checkpoint was written.
    if (!have_checkpoint) write_checkpoint(0, 0.0);
    return 0;
  }
  if (have_checkpoint) {
    // The list went before the checkpoint, so it was removed since: which
    // names predate the tasks is lost, and packing now could return files
    // of the first start as results.
    log_line("%s exists but %s does not; the job cannot tell its outputs\n", CHECKPOINT_FILE_NAME,
             INITIAL_FILE_LIST);
    return ERR_FILE_MISSING;
  }
  const int rc = get_initial_file_list();
  if (rc != 0) return rc;
  write_checkpoint(0, 0.0);
  return 0;
}

void read_initial_file_list(std::vector<std::string>& names) noexcept {
  read_name_list(INITIAL_FILE_LIST, names);
}

void get_zip_inputs(std::vector<std::string>& names) noexcept {
  std::vector<std::string> initial;
  read_initial_file_list(initial);
  const std::vector<std::string> leftovers = packing_leftovers();
  // A symbolic link among the names is packed as the file it points at,
  // wherever that is: only a task can have made it (links that came with
  // an input archive or from the client are in the initial list).
  for (const std::string& name : list_working_dir()) {
    if (in_vector(name, initial)) continue;
    if (is_wrapper_temporary(name) || in_vector(name, leftovers)) continue;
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
  if (logical.empty()) {
    if (!wrapper_job().zip_patterns.empty()) {
      log_line("wrapper: no output archive made: the job's zip_output names no zipfilename\n");
    }
    return 0;
  }
  // The test is made where the archive would go: when the output name is a
  // soft-link file (as the client makes it for outputs), the link itself
  // exists from the start, and only the file it points to says whether the
  // archive was already made. Only a whole archive counts: a file cut short
  // (by anything but this wrapper) is made again.
  std::string physical;
  kavri_resolve_filename_s(logical.c_str(), physical);
  if (kavri_file_exists(physical.c_str())) {
    if (zip_archive_complete(physical.c_str())) {
      log_output_skipped(logical, (physical + " already exists (made by an earlier run)").c_str());
      return 0;
    }
    log_line("output archive %s is not a complete archive; making it again\n", physical.c_str());
    kavri_delete_file(physical.c_str());
  }
  std::vector<std::string> names;
  get_zip_inputs(names);
  if (names.empty()) {
    // The writer ends the process for this; the line says why first.
    log_output_skipped(logical, "no new file matches the output patterns");
  }
  // What the slot holds now, so that a restart after a crash while packing
  // can tell the writer's temporary file from the job's outputs.
  if (write_name_list(PACKING_FILE_LIST_TEMP, PACKING_FILE_LIST, list_working_dir()) != 0) {
    return ERR_FWRITE;
  }
  const int rc = kavri_zip(ZIP_COMPRESS, ZIP_OUTPUT_TEMP, &names);
  if (rc != 0) {
    return step_failed("kavri_zip() failed: %d\n", rc, kavri_zip_status_text(ZIP_COMPRESS, rc));
  }
  const int mv = kavri_move_whole(ZIP_OUTPUT_TEMP, physical.c_str());
  if (mv != 0) return step_failed("failed to rename temp.zip: %d\n", mv);
  kavri_delete_file(PACKING_FILE_LIST);
  struct stat st {};
  const long long size =
      ::stat(physical.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
  log_output_written(logical, physical, names.size(), size);
  return 0;
}
