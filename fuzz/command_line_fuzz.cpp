// fuzz/command_line_fuzz.cpp - splits arbitrary text as a task's command
// line.
//
// The input (up to the first NUL) is copied into a buffer that ends exactly
// at its terminator, so a scan past the end is caught by the sanitizer. The
// first byte chooses the word limit (0 to 255), so both the cut list and the
// full one are exercised. Checks: the count is right, every stored word lies
// inside the buffer, and the entry after the last stored word is null.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "wrapper/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int max_words = data[0];
  ++data;
  --size;
  const void* nul = std::memchr(data, 0, size);
  const size_t len =
      nul != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - data) : size;
  char* line = static_cast<char*>(std::malloc(len + 1));
  if (line == nullptr) return 0;
  std::memcpy(line, data, len);
  line[len] = '\0';
  std::vector<char*> argv(static_cast<size_t>(max_words) + 1, reinterpret_cast<char*>(1));
  const int n = parse_command_line(line, argv.data(), max_words);
  if (n < 0 || n > max_words + 1 || static_cast<size_t>(n) > len) std::abort();
  const int stored = n > max_words ? max_words : n;
  for (int i = 0; i < stored; ++i) {
    char* w = argv[static_cast<size_t>(i)];
    if (w < line || w > line + len) std::abort();
    if (std::strlen(w) > static_cast<size_t>(line + len - w)) std::abort();
  }
  if (argv[static_cast<size_t>(stored)] != nullptr) std::abort();
  std::free(line);
  return 0;
}
