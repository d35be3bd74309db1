// zip/extract/unzip_signals.h - the extractor's signal handlers, which its
// entry points (kavri-unzip and the archive entry points of zip/) hold
// around a call; the extractor itself installs nothing.
#pragma once

#include <csignal>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UZ_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define UZ_SANITIZED 1
#endif

/// Whether the extractor handles SIGILL, SIGBUS and SIGSEGV: not in a
/// sanitizer build, where the sanitizer reports the fault where the
/// extractor's handler would only exit.
#ifdef UZ_SANITIZED
inline constexpr bool UNZIP_HANDLES_FAULTS = false;
#else
inline constexpr bool UNZIP_HANDLES_FAULTS = true;
#endif

/// While it lives, SIGINT, SIGTERM and SIGABRT end the process with status
/// 80, and SIGILL, SIGBUS and SIGSEGV with status 3 after "error:  zipfile
/// probably corrupt (illegal instruction)" ("bus error", "segmentation
/// violation") on standard error (unless UNZIP_HANDLES_FAULTS is false).
/// Each signal's previous action is put back when it ends.
class UNZIP_SIGNAL_HANDLERS {
 public:
  UNZIP_SIGNAL_HANDLERS() noexcept;
  ~UNZIP_SIGNAL_HANDLERS();
  UNZIP_SIGNAL_HANDLERS(const UNZIP_SIGNAL_HANDLERS&) = delete;
  UNZIP_SIGNAL_HANDLERS& operator=(const UNZIP_SIGNAL_HANDLERS&) = delete;

 private:
  static constexpr int MAX_SIGNALS = 6;
  struct sigaction previous_[MAX_SIGNALS];
};
