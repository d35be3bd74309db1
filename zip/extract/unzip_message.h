// zip/extract/unzip_message.h - the extractor's messages on standard error.
#pragma once

#include <cstddef>

#include "lib/compiler.h"

/// Largest printable form of a member name inside a message; longer names
/// are cut and end with "...".
inline constexpr std::size_t UZ_PRINTABLE_NAME_MAX = 16384;

/// Formats like printf and writes the whole text to standard error with one
/// write call. Texts that do not fit the internal buffer are cut.
void uz_message(const char* format, ...) noexcept KAVRI_PRINTF_FORMAT(1, 2);

/// The descriptor uz_message writes to: standard error (2). Only the test
/// hooks change it (unzip_test_hooks.h), so that fuzz targets run quietly.
extern int uz_message_fd;

/// Makes 'name' printable into 'out' (capacity 'out_len', > 4): control
/// characters below 32 become "^" and the character plus 64, other
/// non-printable bytes become "?". A result that would exceed
/// UZ_PRINTABLE_NAME_MAX bytes or the capacity is cut and ends with "...".
/// Returns 'out', always NUL-terminated.
char* uz_printable_name(const char* name, char* out, std::size_t out_len) noexcept;

/// Small holder for the printable form of one name, so that call sites can
/// write uz_message("%s", UZ_NAME(name).c_str()).
class UZ_NAME {
 public:
  explicit UZ_NAME(const char* name) noexcept;
  ~UZ_NAME();
  UZ_NAME(const UZ_NAME&) = delete;
  UZ_NAME& operator=(const UZ_NAME&) = delete;
  const char* c_str() const noexcept { return text_ ? text_ : ""; }

 private:
  char* text_;
};
