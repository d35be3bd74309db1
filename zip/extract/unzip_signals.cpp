// zip/extract/unzip_signals.cpp - the extractor's signal handlers.
#include "zip/extract/unzip_signals.h"

#include <unistd.h>

#include <cstring>

#include "lib/eintr.h"
#include "zip/extract/unzip_status.h"

namespace {

// The interrupts first: a sanitizer build handles those alone.
constexpr int HANDLED_SIGNALS[] = {SIGINT, SIGTERM, SIGABRT, SIGBUS, SIGILL, SIGSEGV};
constexpr int NUM_HANDLED = UNZIP_HANDLES_FAULTS ? 6 : 3;

void write_text(const char* text) { write_fully(2, text, std::strlen(text)); }

// Runs in signal context, so it only writes straight to descriptor 2 and leaves by _exit, which
// skips atexit handlers, destructors and stdio flushing. SIGINT, SIGTERM and SIGABRT leave what
// null and end silently.
void signal_handler(int sig) {
  const char* what = nullptr;
  if (sig == SIGILL) what = "error:  zipfile probably corrupt (illegal instruction)\n";
  if (sig == SIGBUS) what = "error:  zipfile probably corrupt (bus error)\n";
  if (sig == SIGSEGV) what = "error:  zipfile probably corrupt (segmentation violation)\n";
  if (what != nullptr) {
    write_text(what);
    _exit(UZ_EXIT_FATAL);
  }
  _exit(UZ_CTRLC);
}

}  // namespace

UNZIP_SIGNAL_HANDLERS::UNZIP_SIGNAL_HANDLERS() noexcept {
  // A larger count would make the loops here and in the destructor run past previous_.
  static_assert(NUM_HANDLED <= MAX_SIGNALS);
  for (int i = 0; i < NUM_HANDLED; ++i) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = signal_handler;
    sigemptyset(&sa.sa_mask);
    ::sigaction(HANDLED_SIGNALS[i], &sa, &previous_[i]);
  }
}

// Walks the same signals in the same order as the constructor, so each index pairs a signal with
// its own saved action.
UNZIP_SIGNAL_HANDLERS::~UNZIP_SIGNAL_HANDLERS() {
  for (int i = 0; i < NUM_HANDLED; ++i) ::sigaction(HANDLED_SIGNALS[i], &previous_[i], nullptr);
}
