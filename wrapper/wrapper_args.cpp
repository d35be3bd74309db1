// wrapper/wrapper_args.cpp - the wrapper's own command-line option.
#include "wrapper/wrapper_args.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "lib/msg_prefix.h"
#include "wrapper/job_file.h"

namespace {

// atoi without its undefined behaviour on out-of-range values.
int to_int(const char* text) {
  // strtol stops at the first non-digit, so "3x" gives 3 and "many" gives 0. It saturates at the
  // limits of long, so with a 64-bit long 99999999999 arrives whole and is clamped to 2147483647.
  const long v = std::strtol(text, nullptr, 10);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

}  // namespace

void scan_wrapper_args(int argc, char** argv) noexcept {
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "--nthreads") != 0) continue;
    if (i + 1 >= argc) {
      log_line("--nthreads has no value; keeping %d\n", wrapper_job().nthreads);
      return;
    }
    wrapper_job().nthreads = to_int(argv[++i]);
  }
}

WRAPPER_REQUEST wrapper_request(int argc, char** argv) noexcept {
  WRAPPER_REQUEST request;
  for (int i = 1; i < argc; i++) {
    if (i == 1 && std::strcmp(argv[i], "--check") == 0) {
      request.check = true;
      if (argc >= 3) request.check_file = argv[2];
      request.too_many = argc > 3;
      break;
    }
  }
  return request;
}
