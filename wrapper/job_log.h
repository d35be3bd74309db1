// wrapper/job_log.h - the wrapper's own lines about the job's course.
//
// Beside the lines the wrapper has always printed, the log tells what
// happened to the job: which request of the client was carried out, when
// each task started and how it ended, where a restart picks up, what the
// archive steps did, and what the numbers in error lines mean. Every line
// goes through log_line, so it lands in the runtime's log (stderr.txt)
// like the others; the log is opened before the job file is read
// (open_wrapper_log), so that no line of the wrapper is lost.
#pragma once

#include <string>

#include "wrapper/task.h"

/// Sends standard error to the runtime's log, "stderr.txt" of the working
/// directory (appended to), as the runtime's start-up would, so that the
/// lines printed before the runtime starts (the job file's findings, a
/// pattern that does not compile, a failed archive step) reach the log
/// that the client returns with the result, in the order printed. The
/// runtime's start-up then finds its diagnostics running and keeps them.
/// When the log cannot be opened, standard error stays as it was.
void open_wrapper_log() noexcept;

/// The meaning of an error code of the error table, for the line after a
/// message that prints the code: "error <code>: <text>".
std::string error_code_meaning(int code) noexcept;

/// A raw wait status decoded: "exit 3", "signal 9" (with " (core
/// dumped)"), or "status 0x<hex>" for anything else.
std::string describe_wait_status(int status) noexcept;

/// "wrapper: <request> received; <effect>", for a request of the client
/// that the wrapper carries out ("suspend request", "quit request", "the
/// client is gone" as 'request' with "received" left out).
void log_request(const char* request, const char* effect) noexcept;

/// "wrapper: task <n> of <count> started: <application>, pid <pid>", or
/// "wrapper: daemon <application> started, pid <pid>" when 'count' is 0.
void log_task_started(const TASK& task, int number, int count) noexcept;

/// "wrapper: task <n> of <count> ended: <how>, CPU time <s> s, elapsed <s>
/// s" with the wait status decoded, or "killed at its time limit of <s> s"
/// when the limit ended it.
void log_task_ended(const TASK& task, int number, int count, int status, bool time_limit_hit,
                    double elapsed_seconds) noexcept;

/// The restart's starting point, when a checkpoint was found: "wrapper:
/// resuming at task <n> of <count> from the checkpoint (<done> done, CPU
/// time <s> s)", or that every task is done. Nothing for a count above
/// 'ntasks' (the driver refuses that checkpoint with its own line).
void log_resuming(int ntasks_completed, int ntasks, double cpu_time) noexcept;

/// "wrapper: unpacked input archive <name> (<path>): <n> members".
void log_input_unpacked(const std::string& name, const std::string& path,
                        long long members) noexcept;

/// "wrapper: output archive <name> written: <path>, <n> members, <size>
/// bytes".
void log_output_written(const std::string& name, const std::string& path, std::size_t members,
                        long long size) noexcept;

/// "wrapper: output archive <name> not made: <why>".
void log_output_skipped(const std::string& name, const char* why) noexcept;
