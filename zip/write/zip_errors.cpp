// zip/write/zip_errors.cpp - the writer's error table, fatal exit and
// warnings.
#include "zip/write/zip_errors.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lib/eintr.h"
#include "zip/write/zip_state.h"

const ZIPERROR ziperrors[ZE_MAXERR + 1] = {
    {"OK", "Normal successful completion", false},
    {"", "", false},
    {"EOF", "Unexpected end of zip file", false},
    {"FORM", "Zip file structure invalid", false},
    {"MEM", "Out of memory", false},
    {"LOGIC", "Internal logic error", false},
    {"BIG", "Entry too big to split, read, or write", false},
    {"NOTE", "Invalid comment format", false},
    {"TEST", "Zip file invalid, could not spawn unzip, or wrong unzip", false},
    {"ABORT", "Interrupted", false},
    {"TEMP", "Temporary file failure", true},
    {"READ", "Input file read failure", true},
    {"NONE", "Nothing to do!", false},
    {"NAME", "Missing or empty zip file", false},
    {"WRITE", "Output file write failure", true},
    {"CREAT", "Could not create output file", true},
    {"PARMS", "Invalid command arguments", false},
    {"", "", false},
    {"OPEN", "File not found or no read permission", true},
    {"COMPERR", "Not supported", false},
    {"ZIP64", "Attempt to read unsupported Zip64 archive", false},
};

namespace {

// Set while ziperr (or the signal handler) is ending the process, so that a
// second fatal error, for instance a signal during clean-up, ends it at once.
volatile sig_atomic_t g_in_ziperr = 0;

// The temporary file's name as the signal handler sees it. The handler may
// interrupt any code, so it reads only this fixed buffer, never the state's
// strings.
char g_signal_temp[PATH_MAX];
volatile sig_atomic_t g_signal_temp_set = 0;

// The signals the writer handles while it runs, and the actions that were in
// place before, put back when it returns so that the caller's own handlers
// (a crash report, say) see later faults.
constexpr int ZIP_HANDLED_SIGNALS[] = {SIGINT, SIGTERM, SIGABRT, SIGBUS, SIGILL, SIGSEGV};
constexpr std::size_t ZIP_NUM_HANDLED = sizeof ZIP_HANDLED_SIGNALS / sizeof ZIP_HANDLED_SIGNALS[0];
struct sigaction g_previous_actions[ZIP_NUM_HANDLED];
bool g_handlers_saved = false;

void write_all(int fd, const char* text) noexcept { write_fully(fd, text, std::strlen(text)); }

// Deletes the temporary archive named in the fixed buffer; safe in a signal
// handler.
void unlink_noted_temp() noexcept {
  if (g_signal_temp_set) ::unlink(g_signal_temp);
}

// Only async-signal-safe calls: the signal may arrive inside stdio or the
// allocator. The output is what ziperr(9, "aborting") prints after the line
// feed; the standard output buffer is not flushed, which in quiet use holds
// nothing. A signal while a fatal error is being reported ends the process
// at once, but not before the temporary archive is gone: the interrupted
// report may not have reached its own clean-up yet.
void on_fatal_signal(int) {
  if (g_in_ziperr) {
    unlink_noted_temp();
    _exit(ZE_LOGIC);
  }
  g_in_ziperr = 1;
  write_all(STDOUT_FILENO, "\n");
  write_all(STDOUT_FILENO, "\nzip error: Interrupted (aborting)\n");
  unlink_noted_temp();
  _exit(ZE_ABORT);
}

}  // namespace

void ziperr(int code, const char* text) noexcept {
  const int saved_errno = errno;
  if (g_in_ziperr) {
    unlink_noted_temp();
    _exit(ZE_LOGIC);
  }
  g_in_ziperr = 1;
  ZIP_STATE& st = zip_state();
  std::FILE* mesg = st.mesg ? st.mesg : stdout;
  if (st.mesg_line) {
    std::fputc('\n', mesg);
    st.mesg_line = false;
  }
  // Codes outside the table come only from a fault of ours; they keep their
  // value as exit status and borrow the message of the logic error.
  const ZIPERROR& row = (code >= 0 && code <= ZE_MAXERR) ? ziperrors[code] : ziperrors[ZE_LOGIC];
  if (row.print_errno) {
    std::fprintf(mesg, "zip I/O error: %s", std::strerror(saved_errno));
    std::fflush(mesg);
  }
  std::fprintf(mesg, "\nzip error: %s (%s)\n", row.string, text ? text : "");
  std::fputs(st.fatal_hint.c_str(), mesg);
  std::fflush(mesg);
  if (!st.tempzip.empty()) {
    if (st.y != nullptr) {
      std::fclose(st.y);
      st.y = nullptr;
    }
    if (st.ifile >= 0) {
      ::close(st.ifile);
      st.ifile = -1;
    }
    ::unlink(st.tempzip.c_str());
    zip_signal_note_temp(nullptr);
    st.tempzip.clear();
  }
  st.found.clear();
  st.zfiles.clear();
  // The process ends here without running exit handlers or static
  // destructors: the caller's other threads (the runtime's timer thread in
  // the wrapper) go on running until the very end and may still use that
  // state.
  std::fflush(nullptr);
  _exit(code);
}

void zipwarn(const char* text1, const char* text2) noexcept {
  ZIP_STATE& st = zip_state();
  if (!st.noisy) return;
  std::fprintf(st.mesg ? st.mesg : stdout, "\tzip warning: %s%s\n", text1, text2);
}

void zipmessage(const char* text1, const char* text2) noexcept {
  ZIP_STATE& st = zip_state();
  if (!st.noisy) return;
  std::fprintf(st.mesg ? st.mesg : stdout, "%s%s\n", text1, text2);
}

void zip_install_signal_handlers() noexcept {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_fatal_signal;
  sigemptyset(&sa.sa_mask);
  // A second installation without a restore keeps the first saved actions,
  // which are the caller's.
  const bool save = !g_handlers_saved;
  for (std::size_t i = 0; i < ZIP_NUM_HANDLED; ++i) {
    ::sigaction(ZIP_HANDLED_SIGNALS[i], &sa, save ? &g_previous_actions[i] : nullptr);
  }
  g_handlers_saved = true;
}

void zip_restore_signal_handlers() noexcept {
  if (!g_handlers_saved) return;
  for (std::size_t i = 0; i < ZIP_NUM_HANDLED; ++i) {
    ::sigaction(ZIP_HANDLED_SIGNALS[i], &g_previous_actions[i], nullptr);
  }
  g_handlers_saved = false;
}

void zip_signal_note_temp(const char* name) noexcept {
  g_signal_temp_set = 0;
  if (name == nullptr || *name == '\0') return;
  const std::size_t len = std::strlen(name);
  if (len >= sizeof g_signal_temp) return;
  std::memcpy(g_signal_temp, name, len + 1);
  g_signal_temp_set = 1;
}

void zip_out_of_memory() noexcept { ziperr(ZE_MEM, zip_state().step); }
