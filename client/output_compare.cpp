// client/output_compare.cpp - gathering and comparing the results of runs.
#include "client/output_compare.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>

#include "client/slot_setup.h"
#include "client/slot_state.h"
#include "lib/dir_scanner.h"
#include "lib/filesys.h"
#include "lib/slot_files.h"

namespace {

// Gathers the result files of a run into one directory and finds the first result in which two
// runs differ. collect_results unpacks archives in a child process, copies output files and, when
// patterns are given, slot files too, and returns a sorted list of names relative to the
// destination. first_difference walks the union of two such lists and compares each pair byte for
// byte or by a shell command. It needs the directories and the sorted lists that collect_results
// produced, since it looks names up by binary search. run_program starts both the unpacker and the
// user's command.
constexpr std::size_t COMPARE_CHUNK = 64 * 1024;
constexpr int UNZIP_WARNINGS = 1;  // kavri-unzip's status for warnings only

// Names of the slot that belong to the client, the runtime or the wrapper.
const char* const own_names[] = {
    INIT_DATA_FILE,         MMAPPED_FILE_NAME,      JOB_FILE_NAME,        LOCKFILE_NAME,
    FINISH_MARKER_NAME,     TEMPORARY_EXIT_NAME,    STDERR_FILE_NAME,     STDERR_ARCHIVE_NAME,
    TRICKLE_UP_FILE,        CHECKPOINT_FILE_NAME,   GUARDIAN_LOCK_NAME,   INITIAL_FILE_LIST,
    INITIAL_FILE_LIST_TEMP, ZIP_OUTPUT_TEMP,        UNPACKED_INPUTS_LIST, UNPACKED_INPUTS_TEMP,
    PACKING_FILE_LIST,      PACKING_FILE_LIST_TEMP, OUTPUT_ARCHIVE_NOTE,  OUTPUT_ARCHIVE_NOTE_TEMP,
    SLOT_STATE_FILE,
};

// After the exact names come prefixes: rfind with position 0 can match only at the start, so a
// name that merely contains one of them later on is not caught.
bool own_file(const std::string& name) {
  for (const char* n : own_names) {
    if (name == n) return true;
  }
  return name.rfind(SLOT_STATE_FILE, 0) == 0 || name.rfind(UPLOAD_FILE_REQ_PREFIX, 0) == 0 ||
         name.rfind(UPLOAD_FILE_STATUS_PREFIX, 0) == 0;
}

bool is_soft_link_file(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return false;
  // One byte more than is read, so the zeroed buffer stays terminated. The tag is 11 characters
  // long, and a shorter or unreadable file is not taken for a link.
  char head[16] = {};
  const std::size_t n = std::fread(head, 1, sizeof head - 1, f);
  std::fclose(f);
  return n >= 11 && std::strncmp(head, "<soft_link>", 11) == 0;
}

// Regular files below 'dir', as paths relative to the slot, without
// following symbolic links.
void slot_files(const std::string& slot, const std::string& rel, std::vector<std::string>& out) {
  DirScanner scan(rel.empty() ? slot : slot + "/" + rel);
  std::string name;
  while (scan.scan(name)) {
    const std::string r = rel.empty() ? name : rel + "/" + name;
    struct stat st;
    // lstat reports a symbolic link as itself, neither directory nor regular file, so links are
    // skipped and a link to a parent directory cannot cause endless recursion. An entry that has
    // vanished since the scan is passed over.
    if (lstat((slot + "/" + r).c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      // The client's own names are excluded only at the top of the slot, where 'rel' is empty;
      // "sub/stderr.txt" may still be a result.
      slot_files(slot, r, out);
    } else if (S_ISREG(st.st_mode) && !(rel.empty() && own_file(name)) &&
               !is_soft_link_file(slot + "/" + r)) {
      out.push_back(r);
    }
  }
}

// Regular files below 'dir', relative to it.
void files_below(const std::string& dir, const std::string& rel, std::vector<std::string>& out) {
  DirScanner scan(rel.empty() ? dir : dir + "/" + rel);
  std::string name;
  while (scan.scan(name)) {
    const std::string r = rel.empty() ? name : rel + "/" + name;
    struct stat st;
    if (lstat((dir + "/" + r).c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      files_below(dir, r, out);
    } else if (S_ISREG(st.st_mode)) {
      // Unlike slot_files, no name or soft-link test applies: an archive member called stderr.txt
      // counts as a result.
      out.push_back(r);
    }
  }
}

// Runs 'argv' with the environment minus 'drop'; its standard output
// goes to /dev/null, or with 'show' to our standard error, as its
// standard error does. Returns the exit status, or -1 when it could not
// run or a signal ended it.
int run_program(const std::vector<std::string>& argv, const std::vector<const char*>& drop,
                bool show) {
  // Our pending output goes out first, so that it keeps its place before whatever the child
  // writes.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    // This runs in the child, so the caller's own environment is unchanged.
    for (const char* name : drop) unsetenv(name);
    const int null_fd = open("/dev/null", O_RDWR);
    if (null_fd >= 0) {
      // With /dev/null as input, a program that asks a question sees end of file instead of
      // waiting for the terminal.
      dup2(null_fd, 0);
      if (show) {
        dup2(2, 1);
      } else {
        dup2(null_fd, 1);
        dup2(null_fd, 2);
      }
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // execv does not search PATH, so the first element of 'argv' must be a path. The array needs
    // the null pointer added above as its end.
    execv(args[0], args.data());
    // Reached only when execv fails; the parent then sees exit status 127. _exit leaves out the
    // exit handlers and stream buffers copied from the parent.
    _exit(127);
  }
  int st = 0;
  while (waitpid(pid, &st, 0) < 0) {
    // A signal handled by this process can interrupt the wait; it is then repeated, so the child
    // is still reaped.
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

bool copy_result(const std::string& from, const std::string& dest, const std::string& name,
                 std::string& err) {
  const std::size_t slash = name.find_last_of('/');
  // A name such as "sub/deep.txt" needs "sub" below 'dest' before the copy.
  if (slash != std::string::npos && !make_dirs(dest + "/" + name.substr(0, slash), err)) {
    return false;
  }
  if (kavri_copy(from.c_str(), (dest + "/" + name).c_str()) != 0) {
    err = "can't copy " + from + " into " + dest;
    return false;
  }
  return true;
}

// True when the two files hold the same bytes.
bool same_bytes(const std::string& a, const std::string& b) {
  FILE* fa = std::fopen(a.c_str(), "rb");
  FILE* fb = std::fopen(b.c_str(), "rb");
  bool same = fa != nullptr && fb != nullptr;
  std::vector<char> ba(COMPARE_CHUNK), bb(COMPARE_CHUNK);
  while (same) {
    const std::size_t na = std::fread(ba.data(), 1, ba.size(), fa);
    const std::size_t nb = std::fread(bb.data(), 1, bb.size(), fb);
    // The length test comes first, so memcmp sees only bytes that both reads filled in.
    if (na != nb || std::memcmp(ba.data(), bb.data(), na) != 0) same = false;
    // A short read ends the loop. Two equal files of exactly 65536 bytes take two rounds: a full
    // chunk, then 0 bytes on both sides, which compare as equal.
    if (na < ba.size()) break;
  }
  if (fa != nullptr) std::fclose(fa);
  if (fb != nullptr) std::fclose(fb);
  return same;
}

}  // namespace

bool result_chosen(const std::vector<std::string>& patterns, const std::string& name) {
  const std::size_t slash = name.find_last_of('/');
  const std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
  for (const std::string& p : patterns) {
    const bool whole = p.find('/') != std::string::npos;
    if (fnmatch(p.c_str(), whole ? name.c_str() : last.c_str(), 0) == 0) return true;
  }
  return false;
}

bool collect_results(const COMPARE_SPEC& spec, const std::string& slot, const std::string& out_dir,
                     const std::string& dest, std::vector<std::string>& names, std::string& err) {
  names.clear();
  if (!make_dirs(dest, err)) return false;
  std::vector<std::string> found;
  for (const std::string& archive : spec.archives) {
    const std::string path = out_dir + "/" + archive;
    if (access(path.c_str(), F_OK) != 0) continue;
    // The archive's name becomes a directory, so member "a.txt" of "out.zip" lands at the very
    // path its result name "out.zip/a.txt" gives.
    const std::string into = dest + "/" + archive;
    // The options of the environment are the user's, not the comparison's.
    const int rc = run_program({spec.unzip_tool, "-qq", "-o", "-T", "1", "-d", into, path},
                               {"UNZIP", "UNZIPOPT"}, false);
    if (rc != 0 && rc != UNZIP_WARNINGS) {
      err = "can't unpack " + path + " with " + spec.unzip_tool + " (exit status " +
            std::to_string(rc) + ")";
      return false;
    }
    std::vector<std::string> members;
    files_below(into, "", members);
    for (const std::string& m : members) found.push_back(archive + "/" + m);
  }
  for (const std::string& output : spec.outputs) {
    // An archive that is also listed as an output is already represented by its members; copying
    // it would collide with the directory of the same name in 'dest'.
    if (std::find(spec.archives.begin(), spec.archives.end(), output) != spec.archives.end()) {
      continue;
    }
    if (access((out_dir + "/" + output).c_str(), F_OK) != 0) continue;
    if (!spec.patterns.empty() && !result_chosen(spec.patterns, output)) continue;
    if (!copy_result(out_dir + "/" + output, dest, output, err)) return false;
    found.push_back(output);
  }
  if (!spec.patterns.empty()) {
    std::vector<std::string> in_slot;
    slot_files(slot, "", in_slot);
    // A name already gathered from an archive or an output keeps that file; a slot file of the
    // same name neither overwrites it nor is listed twice.
    std::set<std::string> taken(found.begin(), found.end());
    for (const std::string& f : in_slot) {
      if (!result_chosen(spec.patterns, f) || taken.count(f) != 0) continue;
      if (!copy_result(slot + "/" + f, dest, f, err)) return false;
      found.push_back(f);
    }
    // Archive members count only when a pattern chooses them.
    found.erase(
        std::remove_if(found.begin(), found.end(),
                       [&](const std::string& n) { return !result_chosen(spec.patterns, n); }),
        found.end());
  }
  // first_difference relies on this order for its binary searches.
  std::sort(found.begin(), found.end());
  names = found;
  return true;
}

std::string first_difference(const COMPARE_SPEC& spec, const std::string& ref_dir,
                             const std::vector<std::string>& ref_names, const std::string& run_dir,
                             const std::vector<std::string>& run_names, std::string& why) {
  std::set<std::string> all(ref_names.begin(), ref_names.end());
  all.insert(run_names.begin(), run_names.end());
  for (const std::string& name : all) {
    const bool in_ref = std::binary_search(ref_names.begin(), ref_names.end(), name);
    const bool in_run = std::binary_search(run_names.begin(), run_names.end(), name);
    if (!in_run) {
      why = "missing in this run";
      return name;
    }
    if (!in_ref) {
      why = "not made by the reference run";
      return name;
    }
    const std::string a = ref_dir + "/" + name;
    const std::string b = run_dir + "/" + name;
    if (spec.command.empty()) {
      if (!same_bytes(a, b)) {
        why = "differs from the reference";
        return name;
      }
    } else {
      // The command is the user's own, run as given; the two files are
      // its arguments, never part of its text.
      const int rc = run_program({"/bin/sh", "-c", spec.command + " \"$@\"", "sh", a, b}, {}, true);
      // A command ended by a signal gives -1 and so also counts as a difference.
      if (rc != 0) {
        why = "the comparison command exited with status " + std::to_string(rc);
        return name;
      }
    }
  }
  why.clear();
  return "";
}
