// wrapper/task_program.cpp - finding a task's program and saying what is
// wrong with it.
#include "wrapper/task_program.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "api/init_data_file.h"
#include "lib/file_open.h"
#include "lib/msg_prefix.h"
#include "wrapper/job_file.h"
#include "wrapper/task_process.h"

namespace {

// The length leaves out the terminating null, 13 - 1 = 12, so a substr taken that far past a match
// begins right after the macro.
constexpr char PROJECT_DIR_MACRO[] = "$PROJECT_DIR";
constexpr std::size_t PROJECT_DIR_MACRO_LEN = sizeof PROJECT_DIR_MACRO - 1;

// Needs p.path filled in first. stat follows symbolic links, so a link is judged by its target,
// and any stat failure counts as MISSING, even one caused by a directory that may not be searched;
// p.mode is then left as it was.
void look_at(PROGRAM_LOOKUP& p) {
  struct stat st;
  if (::stat(p.path.c_str(), &st) != 0) {
    p.state = PROGRAM_STATE::MISSING;
    return;
  }
  p.mode = st.st_mode;
  if (!S_ISREG(st.st_mode)) {
    p.state = PROGRAM_STATE::NOT_A_FILE;
  } else if (::faccessat(AT_FDCWD, p.path.c_str(), X_OK, AT_EACCESS) != 0) {
    // As exec judges it: with the effective ids (root too needs an
    // execute bit).
    p.state = PROGRAM_STATE::NOT_EXECUTABLE;
  } else {
    p.state = PROGRAM_STATE::RUNNABLE;
  }
}

// Finds 't' in 'list'; its number from 1, or 0.
int number_in(const TASK& t, const std::vector<TASK>& list) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    // Compares addresses, not contents: two entries with the same application keep different
    // numbers, and a copy of a listed task gives 0.
    if (&list[i] == &t) return static_cast<int>(i) + 1;
  }
  return 0;
}

}  // namespace

// An absolute name ignores 'dir', and an empty name stays empty rather than turning into the
// directory itself: "work" and "app" give "work/app", "work" and "/bin/app" give "/bin/app".
std::string in_dir(const std::string& dir, const std::string& name) {
  if (dir.empty() || name.empty() || name[0] == '/') return name;
  return dir + "/" + name;
}

std::string resolve_logical_name(const std::string& dir, const std::string& name,
                                 std::string* soft_link_file) {
  const std::string looked_at = in_dir(dir, name);
  std::string path;
  kavri_resolve_filename_s(looked_at.c_str(), path);
  // An unchanged path means no soft link was followed. It already contains 'dir', so joining it
  // again would double the directory.
  if (path == looked_at) return path;
  if (soft_link_file != nullptr) *soft_link_file = looked_at;
  // A relative target counts from 'dir': with dir "work", a link file work/app naming "../p/app"
  // gives "work/../p/app".
  return in_dir(dir, path);
}

PROGRAM_LOOKUP find_task_program(const std::string& application, const std::string& dir,
                                 const char* project_dir) noexcept {
  PROGRAM_LOOKUP p;
  if (application.empty()) {
    p.state = PROGRAM_STATE::NO_APPLICATION;
    return p;
  }
  // The limit itself is refused: 255 characters pass, 256 do not.
  if (application.size() >= static_cast<std::size_t>(TASK_APP_NAME_LEN)) {
    p.state = PROGRAM_STATE::NAME_TOO_LONG;
    return p;
  }
  const std::size_t macro = application.find(PROJECT_DIR_MACRO);
  if (macro != std::string::npos) {
    p.source = PROGRAM_SOURCE::PROJECT_DIR;
    p.project_dir = project_dir != nullptr ? project_dir : "";
    // Whatever follows the macro is appended to the project directory as it stands:
    // "$PROJECT_DIR/bin/a" with "/p" gives "/p/bin/a". Neither 'dir' nor soft-link files play a
    // part in this branch.
    p.path = p.project_dir + application.substr(macro + PROJECT_DIR_MACRO_LEN);
  } else {
    p.looked_at = in_dir(dir, application);
    std::string link;
    p.path = resolve_logical_name(dir, application, &link);
    // 'link' is written only when resolving changed the path, so an empty one means the name was
    // used as written and p.source keeps its initial value.
    if (!link.empty()) p.source = PROGRAM_SOURCE::SOFT_LINK;
  }
  look_at(p);
  return p;
}

std::string program_path_text(const PROGRAM_LOOKUP& p) {
  std::string text = p.path.empty() ? std::string("\"\"") : p.path;
  switch (p.source) {
    case PROGRAM_SOURCE::SOFT_LINK:
      return text + " (named by the soft-link file " + p.looked_at + ")";
    case PROGRAM_SOURCE::PROJECT_DIR:
      return text +
             (p.project_dir.empty()
                  ? std::string(" ($PROJECT_DIR, with no project directory in the init data)")
                  : " ($PROJECT_DIR being " + p.project_dir + ")");
    case PROGRAM_SOURCE::AS_WRITTEN:
      break;
  }
  // Reached only for a name used as written. A relative one gets the note, since a soft-link file
  // could have stood there; an absolute path is returned bare.
  if (!p.path.empty() && p.path[0] != '/') text += " (no soft-link file of that name)";
  return text;
}

std::string program_fault(const PROGRAM_LOOKUP& p) {
  char mode[16];
  // The mask drops the file type and keeps the permission, set-id and sticky bits, so a regular
  // file with mode 0100644 is shown as 0644.
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(p.mode & 07777));
  switch (p.state) {
    case PROGRAM_STATE::MISSING:
      return " does not exist";
    case PROGRAM_STATE::NOT_A_FILE:
      return S_ISDIR(p.mode) ? " is a directory, not a program file" : " is not a regular file";
    case PROGRAM_STATE::NOT_EXECUTABLE:
      return std::string(" is not executable (mode ") + mode + ")";
    default:
      // A runnable program has no fault, so describe_program then ends after the path.
      return "";
  }
}

std::string describe_program(const PROGRAM_LOOKUP& p) {
  // These two states come first because find_task_program returns before it fills in a path for
  // them.
  if (p.state == PROGRAM_STATE::NO_APPLICATION) return "it names no <application>";
  if (p.state == PROGRAM_STATE::NAME_TOO_LONG) {
    return "its <application> is longer than " + std::to_string(TASK_APP_NAME_LEN - 1) +
           " characters";
  }
  return "its program " + program_path_text(p) + program_fault(p);
}

// 't' must be the element inside the job's own lists to get a number; any other TASK, such as a
// copy, is labelled by its application text.
std::string task_label(const TASK& t) {
  const WRAPPER_JOB& job = wrapper_job();
  if (const int n = number_in(t, job.tasks); n != 0) {
    return "task " + std::to_string(n) + " of " + std::to_string(job.tasks.size());
  }
  if (const int n = number_in(t, job.daemons); n != 0) {
    return "daemon " + std::to_string(n) + " of " + std::to_string(job.daemons.size());
  }
  return "task " + t.application;
}

// Takes an errno value and returns a string literal, so nothing is allocated and the caller frees
// nothing.
const char* exec_failure_reason(int err) noexcept {
  switch (err) {
    case EACCES:
      return "the file is not executable, or a directory on its path may not be searched, or its "
             "file system does not allow programs to run";
    case ENOENT:
      return "the file, or the interpreter that its #! line names, does not exist";
    case ENOEXEC:
      return "the file is neither a program for this machine nor a script that begins with #!";
    case ENOTDIR:
      return "a part of its path is not a directory";
    case ELOOP:
      return "its path leads through too many symbolic links";
    case ENAMETOOLONG:
      return "its path is too long";
    case ETXTBSY:
      return "the file is open for writing by another process";
    case E2BIG:
      return "its arguments and environment are too large";
    case ENOMEM:
      return "there is not enough memory to start it";
    case EISDIR:
      return "the interpreter that its #! line names is a directory";
    case EPERM:
      return "the system does not permit it (a set-user-ID program under a tracer, or a security "
             "policy)";
    default:
      // Makes sense only if the caller has already printed the system's own error text.
      return "see the system's reason above";
  }
}

bool program_may_be_made_by_a_task(const std::string& application,
                                   const PROGRAM_LOOKUP& p) noexcept {
  // A relative path with a directory part, such as "out/prog", qualifies too. Soft-link and
  // $PROJECT_DIR programs do not, nor does a file that exists but cannot be run.
  return p.state == PROGRAM_STATE::MISSING && p.source == PROGRAM_SOURCE::AS_WRITTEN &&
         !application.empty() && application[0] != '/';
}

int check_job_programs(int first_task) noexcept {
  WRAPPER_JOB& job = wrapper_job();
  // Holds pointers into the job's lists, not copies, because task_label finds a task by its
  // address; the lists must not grow or shrink while these are in use.
  std::vector<const TASK*> starts;
  for (const TASK& d : job.daemons) starts.push_back(&d);
  // A negative first_task counts as 0, and one past the end leaves just the daemons to check.
  for (std::size_t i = first_task > 0 ? static_cast<std::size_t>(first_task) : 0;
       i < job.tasks.size(); ++i) {
    starts.push_back(&job.tasks[i]);
  }
  // Index in 'starts' of the first task to run. With 2 daemons and first_task 3 the order is
  // daemon, daemon, task 3, task 4: task 3 at index 2 must already exist, while task 4 at index 3
  // may still be made by task 3.
  const std::size_t first_start = job.daemons.size();
  for (std::size_t k = 0; k < starts.size(); ++k) {
    const TASK* t = starts[k];
    const PROGRAM_LOOKUP p = find_task_program(t->application, "", wrapper_aid().project_dir);
    if (p.state == PROGRAM_STATE::RUNNABLE) continue;
    // A later task may run what an earlier one makes in the slot: a plain
    // name there is looked for again when its task starts.
    if (k > first_start && program_may_be_made_by_a_task(t->application, p)) {
      log_line("%s: its program %s does not exist yet; an earlier task must make it\n",
               task_label(*t).c_str(), program_path_text(p).c_str());
      continue;
    }
    // The start's own message first, as the start would print it.
    if (p.state == PROGRAM_STATE::NAME_TOO_LONG) {
      std::fprintf(stderr, "application name longer than %d characters: %s\n",
                   TASK_APP_NAME_LEN - 1, t->application.c_str());
    } else {
      std::fprintf(stderr, "application %s missing\n", p.path.c_str());
    }
    log_line("%s cannot start, so no task is started: %s\n", task_label(*t).c_str(),
             describe_program(p).c_str());
    // Ends at the first program that cannot start, so later faults are not reported in the same
    // run.
    return TASK_PROGRAM_MISSING;
  }
  return 0;
}
