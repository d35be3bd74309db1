// wrapper/wrapper_fatal.cpp - the wrapper's prescribed fatal exits.
#include "wrapper/wrapper_fatal.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

// Both functions end in std::exit, so exit handlers and static destructors run; wrapper_fatal
// first prints its message without adding a newline.
void wrapper_exit(int status) noexcept { std::exit(status); }

void wrapper_fatal(int status, const char* format, ...) noexcept {
  va_list ap;
  va_start(ap, format);
  std::vfprintf(stderr, format, ap);
  va_end(ap);
  wrapper_exit(status);
}
