// zip/env_words.cpp - the words of the options environment variables.
#include "zip/env_words.h"

#include <cstdlib>

#include "lib/str_util.h"

std::vector<std::string> split_env_words(const char* value) noexcept {
  std::vector<std::string> words;
  if (value == nullptr) return words;
  const char* p = value;
  for (;;) {
    while (is_ascii_space(static_cast<unsigned char>(*p))) ++p;
    if (*p == '\0') break;
    std::string word;
    if (*p == '"') {
      ++p;
      while (*p != '\0' && *p != '"') {
        // A backslash that ends the value is kept as itself; skipping it would make the next line
        // append the terminator and step past it.
        if (*p == '\\' && p[1] != '\0') ++p;
        word += *p++;
      }
      // An unterminated word leaves p on the terminator, which the outer loop still has to find.
      if (*p == '"') ++p;  // the closing quote
    } else {
      while (*p != '\0' && !is_ascii_space(static_cast<unsigned char>(*p))) word += *p++;
    }
    words.push_back(std::move(word));
  }
  return words;
}

std::vector<std::string> env_option_words(const char* first, const char* second) noexcept {
  std::vector<std::string> words = split_env_words(std::getenv(first));
  // Words count, not whether the variable is set: a first value of "" gives one empty word and
  // keeps the second out.
  if (words.empty()) words = split_env_words(std::getenv(second));
  return words;
}
