// wrapper/task_program.h - finding a task's program the way its start finds
// it, and telling in words what stands in the way of running it.
//
// A task's start resolves its application text to a path (through the
// slot's soft-link file of that logical name, or the init data's project
// directory for "$PROJECT_DIR") and ends the job when nothing is there.
// The same look serves the driver's check before the first task starts,
// "kavri-wrapper --check" (which looks beside the job file instead of in
// the working directory) and the lines that say why a start failed.
#pragma once

#include <sys/types.h>

#include <string>

#include "wrapper/task.h"

/// What the look for a task's program found.
enum class PROGRAM_STATE {
  RUNNABLE,        // an executable regular file
  NO_APPLICATION,  // the task names no application
  NAME_TOO_LONG,   // the application text does not fit its 255 characters
  MISSING,         // nothing is at the path
  NOT_A_FILE,      // a directory, a FIFO, a device...
  NOT_EXECUTABLE,  // a regular file the wrapper may not execute
};

/// How the path was found.
enum class PROGRAM_SOURCE {
  AS_WRITTEN,   // the application text itself (no soft-link file of that name)
  SOFT_LINK,    // the soft-link file of the logical name named it
  PROJECT_DIR,  // "$PROJECT_DIR" replaced by the project directory
};

/// One look for a task's program.
struct PROGRAM_LOOKUP {
  std::string path;         // the program's path as resolved
  std::string looked_at;    // the file looked up for the logical name (SOFT_LINK, AS_WRITTEN)
  std::string project_dir;  // the project directory used (PROJECT_DIR)
  PROGRAM_SOURCE source = PROGRAM_SOURCE::AS_WRITTEN;
  PROGRAM_STATE state = PROGRAM_STATE::MISSING;
  mode_t mode = 0;  // the file's mode when something is there
};

/// 'name' as it counts from directory 'dir': "<dir>/<name>", or 'name'
/// itself when 'dir' is empty (the working directory) or 'name' absolute.
std::string in_dir(const std::string& dir, const std::string& name);

/// The physical path of the logical name 'name' in directory 'dir' ("": the
/// working directory): the path that the soft-link file of that name holds
/// (a relative one counting from 'dir'), with the soft-link file's own path
/// in '*soft_link_file' when given; else in_dir(dir, name), the file itself.
std::string resolve_logical_name(const std::string& dir, const std::string& name,
                                 std::string* soft_link_file = nullptr);

/// Resolves 'application' as a task's start does and looks at what is
/// there. 'dir' is the directory whose soft-link files and files the
/// logical name names ("" for the working directory, as at a start; an
/// absolute application path is taken as it is); a soft-link file's
/// relative target counts from 'dir' too. "$PROJECT_DIR" in the text
/// stands for 'project_dir' followed directly by the text after the macro
/// (anything before it is dropped), as at a start.
PROGRAM_LOOKUP find_task_program(const std::string& application, const std::string& dir,
                                 const char* project_dir) noexcept;

/// The program's path as resolved and how it was found: "/p/worker (named
/// by the soft-link file worker)", "/p/bin/x ($PROJECT_DIR being /p)",
/// "worker (no soft-link file of that name)", or an absolute path alone.
std::string program_path_text(const PROGRAM_LOOKUP& p);

/// What is wrong with a program that was found or looked for, after its
/// path: " does not exist", " is a directory, not a program file", " is
/// not a regular file", " is not executable (mode 0644)"; "" otherwise.
std::string program_fault(const PROGRAM_LOOKUP& p);

/// The look in words, for a line about a start that cannot or did not
/// succeed: "its program <program_path_text> <what is wrong>", for example
/// "its program /p/worker (named by the soft-link file worker) is not
/// executable (mode 0644)"; "it names no <application>"; "its
/// <application> is longer than 255 characters"; for a runnable program
/// "its program <program_path_text>".
std::string describe_program(const PROGRAM_LOOKUP& p);

/// The task's place in the job for log lines: "task <n> of <count>" or
/// "daemon <n> of <count>" when 't' is one of wrapper_job()'s lists, else
/// "task <application>".
std::string task_label(const TASK& t);

/// A failed exec's errno in words, for the line after "execv() failed:
/// <the system's text>": what usually causes it, such as "the file is
/// neither a program for this machine nor a script that begins with #!".
/// A constant text: safe between fork and exec.
const char* exec_failure_reason(int err) noexcept;

/// True when the program that 'application' names, looked for as 'p', is
/// missing under a plain relative name (no soft-link file of that name, no
/// "$PROJECT_DIR"): a file that an earlier task of the job may still make
/// in its working directory.
bool program_may_be_made_by_a_task(const std::string& application,
                                   const PROGRAM_LOOKUP& p) noexcept;

/// Before any daemon or task starts: looks for the program of every daemon
/// and of every task from 'first_task' on (those a restart still runs),
/// in start order, with the project directory of wrapper_aid(). Returns 0
/// when each is an executable regular file, or, for a task after the first
/// to start, missing where an earlier task may make it
/// (program_may_be_made_by_a_task; logged, and looked for again at its
/// start). Otherwise, for the first that is not, prints what its start would print ("application
/// <path> missing", or "application name longer than 255 characters: <text>") and the line
/// "<prefix> <task> cannot start, so no task is started: <describe_program>", and returns
/// TASK_PROGRAM_MISSING: a job that would fail at that task ends before it spends the volunteer's
/// computer on the earlier ones.
int check_job_programs(int first_task) noexcept;
