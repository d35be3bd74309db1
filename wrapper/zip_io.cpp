// wrapper/zip_io.cpp - the driver's archive steps.
//
// Every file these steps keep in the slot is written under a temporary
// name made new (never through a link found there), flushed to disk and
// renamed into place, so that a crash at any instant leaves it whole or
// absent. The output archive reaches its place whole too: across file
// systems it is copied beside its destination first.
#include "wrapper/zip_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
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
#include "wrapper/archive_threads.h"
#include "wrapper/checkpoint.h"
#include "wrapper/job_file.h"
#include "wrapper/job_log.h"
#include "zip/archive_check.h"
#include "zip/crc32.h"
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
  if (fopen_own_regular(path, 0, f) != 0) return false;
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
    CHECKPOINT_TEMP_NAME,   INITIAL_FILE_LIST_TEMP, PACKING_FILE_LIST,
    PACKING_FILE_LIST_TEMP, ZIP_OUTPUT_TEMP,        GUARDIAN_LOCK_NAME,
    UNPACKED_INPUTS_LIST,   UNPACKED_INPUTS_TEMP,   OUTPUT_ARCHIVE_NOTE_TEMP,
};

// The rest of the files the wrapper and the runtime keep in the slot.
constexpr const char* KEPT_FILES[] = {
    CHECKPOINT_FILE_NAME, INITIAL_FILE_LIST, LOCKFILE_NAME,       FINISH_MARKER_NAME,
    TEMPORARY_EXIT_NAME,  STDERR_FILE_NAME,  STDERR_ARCHIVE_NAME, OUTPUT_ARCHIVE_NOTE,
};

// What the client gives the job, which the runtime and the wrapper open or
// map in the slot.
constexpr const char* CLIENT_FILES[] = {
    INIT_DATA_FILE,
    MMAPPED_FILE_NAME,
    JOB_FILE_NAME,
    TRICKLE_UP_FILE,
};

// 'name' as a pattern of the extractor's reserved names that matches only
// itself.
std::string literal_pattern(const std::string& name) {
  std::string out;
  for (char c : name) {
    if (c == '*' || c == '?' || c == '[' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

bool is_wrapper_temporary(const std::string& name) {
  for (const char* t : WORKING_FILES) {
    if (name == t) return true;
  }
  return false;
}

// The output archive this job packs: its logical name, the physical path
// resolved when the job started (kept for the whole job, across restarts,
// in OUTPUT_ARCHIVE_NOTE), and once packed the size and CRC-32 of the
// archive made. 'dir' is the slot it was kept for.
struct OUTPUT_ARCHIVE {
  std::string dir;
  std::string logical;
  std::string physical;
  bool packed = false;
  long long size = 0;
  unsigned long crc = 0;
};
OUTPUT_ARCHIVE g_output;  // main thread only

std::string current_dir() {
  char cwd[KAVRI_PATH_LEN];
  kavri_getcwd(cwd);
  return cwd;
}

// Reads the note; false when there is none of the wrapper's own for
// 'logical' (missing, a link, not regular, garbled, another name's).
bool read_output_note(const std::string& logical, OUTPUT_ARCHIVE& out) {
  std::FILE* f = nullptr;
  if (fopen_own_regular(OUTPUT_ARCHIVE_NOTE, 0, f) != 0) return false;
  char line[KAVRI_PATH_LEN + 64];
  OUTPUT_ARCHIVE note;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    std::string text = line;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (text.compare(0, 8, "logical ") == 0) note.logical = text.substr(8);
    if (text.compare(0, 5, "path ") == 0) note.physical = text.substr(5);
    long long size = 0;
    unsigned long crc = 0;
    if (std::sscanf(line, "archive %lld %lu", &size, &crc) == 2) {
      note.packed = true;
      note.size = size;
      note.crc = crc;
    }
  }
  std::fclose(f);
  if (note.logical != logical || note.physical.empty()) return false;
  out = note;
  return true;
}

// Writes the note whole (a temporary file, flushed, renamed, the rename
// flushed). 0, or the failed step's code after its message.
int write_output_note(const OUTPUT_ARCHIVE& a) {
  std::FILE* f = fopen_new_file(OUTPUT_ARCHIVE_NOTE_TEMP);
  if (f == nullptr) return step_failed("kavri_fopen() error: %d\n", ERR_FOPEN);
  bool ok = std::fprintf(f, "logical %s\npath %s\n", a.logical.c_str(), a.physical.c_str()) > 0;
  if (a.packed) ok = std::fprintf(f, "archive %lld %lu\n", a.size, a.crc) > 0 && ok;
  ok = std::fflush(f) == 0 && ok;
  ok = ok && fsync(fileno(f)) == 0;
  if (std::fclose(f) != 0) ok = false;
  if (!ok) {
    ::unlink(OUTPUT_ARCHIVE_NOTE_TEMP);
    return step_failed("fwrite() error: %d\n", ERR_FWRITE);
  }
  const int rc = kavri_rename(OUTPUT_ARCHIVE_NOTE_TEMP, OUTPUT_ARCHIVE_NOTE);
  if (rc != 0) return step_failed("kavri_rename() error: %d\n", rc);
  kavri_sync_dir(".");
  return 0;
}

// Size and CRC-32 of the regular file 'path' (never through a link);
// false when it cannot be read whole.
bool file_digest(const char* path, long long& size, unsigned long& crc) {
  const int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  std::uint32_t c = 0;
  long long total = 0;
  std::vector<unsigned char> buf(1 << 16);
  while (ok) {
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    c = crc32(c, buf.data(), static_cast<std::size_t>(n));
    total += n;
  }
  ::close(fd);
  size = total;
  crc = c;
  return ok;
}

// True when the entry at the kept place is the archive this job made: a
// regular file with the recorded size and CRC-32, and whole.
bool made_by_this_job(const OUTPUT_ARCHIVE& a) {
  long long size = 0;
  unsigned long crc = 0;
  return a.packed && file_digest(a.physical.c_str(), size, crc) && size == a.size && crc == a.crc &&
         zip_archive_complete(a.physical.c_str());
}

}  // namespace

bool in_vector(const std::string& name, const std::vector<std::string>& names) noexcept {
  return std::find(names.begin(), names.end(), name) != names.end();
}

const std::vector<std::string>& wrapper_reserved_names() noexcept {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all(std::begin(WORKING_FILES), std::end(WORKING_FILES));
    all.insert(all.end(), std::begin(KEPT_FILES), std::end(KEPT_FILES));
    all.insert(all.end(), std::begin(CLIENT_FILES), std::end(CLIENT_FILES));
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
  // On no more CPUs than the client gave the job.
  if (!wrapper_job().unzip_filenames.empty()) limit_archive_threads();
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
    std::vector<std::string> reserved = wrapper_reserved_names();
    // The output archive's name too: the wrapper replaces what it names.
    if (!wrapper_job().zip_filename.empty()) {
      reserved.push_back(literal_pattern(wrapper_job().zip_filename));
    }
    const int rc = kavri_unzip_reserving(path, reserved);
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

int keep_output_archive_path() noexcept {
  const std::string& logical = wrapper_job().zip_filename;
  if (logical.empty()) return 0;
  OUTPUT_ARCHIVE a;
  if (!read_output_note(logical, a)) {
    a = OUTPUT_ARCHIVE{};
    a.logical = logical;
    kavri_resolve_filename_s(logical.c_str(), a.physical);
    const int rc = write_output_note(a);
    if (rc != 0) return rc;
  }
  a.dir = current_dir();
  g_output = a;
  return 0;
}

int do_zip_outputs() noexcept {
  const std::string& logical = wrapper_job().zip_filename;
  if (logical.empty()) {
    if (!wrapper_job().zip_patterns.empty()) {
      log_line("wrapper: no output archive made: the job's zip_output names no zipfilename\n");
    }
    return 0;
  }
  if (g_output.logical != logical || g_output.dir != current_dir()) {
    const int rc = keep_output_archive_path();
    if (rc != 0) return rc;
  }
  // The place was fixed when the job started: a soft-link file rewritten
  // since (by a task) would send the archive elsewhere, and a task's own
  // file in its place would be lost.
  std::string physical;
  kavri_resolve_filename_s(logical.c_str(), physical);
  if (physical != g_output.physical) {
    log_line("output archive %s names %s now, not %s as when the job started; the job fails\n",
             logical.c_str(), physical.c_str(), g_output.physical.c_str());
    return ERR_INVALID_PARAM;
  }
  // Only the wrapper's own archive counts as made (a restart after it was
  // moved into place); anything else there is left alone and the job
  // fails: a link to another archive, a file of a task's, a cut file.
  struct stat st;
  if (::lstat(physical.c_str(), &st) == 0) {
    if (made_by_this_job(g_output)) {
      log_output_skipped(logical, (physical + " already exists (made by an earlier run)").c_str());
      return 0;
    }
    log_line(
        "output archive %s: %s is already there and was not made by this job; not replaced, "
        "the job fails\n",
        logical.c_str(), physical.c_str());
    return ERR_INVALID_PARAM;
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
  limit_archive_threads();
  const int rc = kavri_zip(ZIP_COMPRESS, ZIP_OUTPUT_TEMP, &names);
  if (rc != 0) {
    return step_failed("kavri_zip() failed: %d\n", rc, kavri_zip_status_text(ZIP_COMPRESS, rc));
  }
  // Noted before the move: a restart after a crash at any instant finds
  // either no archive at the place or one it can tell as its own.
  OUTPUT_ARCHIVE made = g_output;
  made.packed = file_digest(ZIP_OUTPUT_TEMP, made.size, made.crc);
  if (!made.packed) return step_failed("kavri_zip() failed: %d\n", ERR_READ);
  const int noted = write_output_note(made);
  if (noted != 0) return noted;
  g_output = made;
  const int mv = kavri_move_whole(ZIP_OUTPUT_TEMP, physical.c_str());
  if (mv != 0) return step_failed("failed to rename temp.zip: %d\n", mv);
  kavri_delete_file(PACKING_FILE_LIST);
  log_output_written(logical, physical, names.size(), static_cast<long long>(made.size));
  return 0;
}
