// zip/write/zip_handlers.h - what the archive writer's entry points put
// around a call: the process-wide handlers of signals and of memory
// exhaustion, and the one way the writer's fatal statuses end the process.
//
// The writer itself (zip_write) installs nothing and never ends the
// process: it returns its status. The command-line program and kavri_zip
// hold a ZIP_PROCESS_HANDLERS while it runs, so that an interrupt, a crash
// or a failed allocation still ends the process with the writer's own
// status and leaves no temporary archive behind; the writer tells the
// handlers what they need through the notes below.
#pragma once

#include <csignal>
#include <new>

/// While it lives, the writer's handlers are in place:
/// - SIGINT, SIGTERM, SIGABRT, SIGBUS, SIGILL and SIGSEGV write a line feed
///   and "\nzip error: Interrupted (aborting)\n" on standard output, delete
///   the noted temporary archive and end the process with status 9;
/// - operator new without memory prints "\nzip error: Out of memory
///   (<noted step>)\n" on standard output, deletes the noted temporary
///   archive and ends the process with status 4;
/// - either, once a fatal error has been reported (zip_fatal_reported),
///   ends the process at once with status 5, still deleting the temporary
///   archive.
/// The actions and the new-handler in place before are put back when it
/// ends. One object at a time, on the thread that runs the writer.
class ZIP_PROCESS_HANDLERS {
 public:
  ZIP_PROCESS_HANDLERS() noexcept;
  ~ZIP_PROCESS_HANDLERS();
  ZIP_PROCESS_HANDLERS(const ZIP_PROCESS_HANDLERS&) = delete;
  ZIP_PROCESS_HANDLERS& operator=(const ZIP_PROCESS_HANDLERS&) = delete;

 private:
  static constexpr int NUM_SIGNALS = 6;
  struct sigaction previous_[NUM_SIGNALS];
  std::new_handler previous_new_;
};

/// Notes the temporary archive that the handlers delete ("" or null for
/// none). The name is kept in a fixed buffer that a signal handler can read
/// safely; a name longer than it is not noted (the handlers then delete
/// nothing).
void zip_note_temp(const char* name) noexcept;

/// Notes what the writer is doing, named in the out-of-memory message
/// ('step' is a literal that outlives the call).
void zip_note_step(const char* step) noexcept;

/// Ends the process with 'status' after flushing every stream, without
/// running exit handlers or static destructors: the caller's other threads
/// (the runtime's timer thread in the wrapper) go on running until the very
/// end and may still use that state. The one exit of the archive entry
/// points, for the writer's fatal statuses.
[[noreturn]] void zip_exit(int status) noexcept;
