// zip/extract/unzip_message.h - the extractor's messages on standard error.
#pragma once

#include <cstddef>
#include <string>

#include "lib/compiler.h"

/// Largest printable form of a member name inside a message; longer names
/// are cut and end with "...".
inline constexpr std::size_t UZ_PRINTABLE_NAME_MAX = 16384;

/// Formats like printf and writes the whole text to standard error with one
/// write call. Texts that do not fit the internal buffer are cut.
void uz_message(const char* format, ...) noexcept KAVRI_PRINTF_FORMAT(1, 2);

/// Formats like printf an informational line of the member loop (shown
/// outside quiet mode) for standard output.
void uz_info(const char* format, ...) noexcept KAVRI_PRINTF_FORMAT(1, 2);

/// While one lives on a thread, that thread's uz_message texts are appended
/// to 'err' and its uz_info lines to 'out' instead of being written, so
/// that members extracted side by side can show their output in archive
/// order. Captures nest; the innermost one takes the texts.
class UZ_MESSAGE_CAPTURE {
 public:
  UZ_MESSAGE_CAPTURE(std::string* err, std::string* out) noexcept;
  ~UZ_MESSAGE_CAPTURE();
  UZ_MESSAGE_CAPTURE(const UZ_MESSAGE_CAPTURE&) = delete;
  UZ_MESSAGE_CAPTURE& operator=(const UZ_MESSAGE_CAPTURE&) = delete;

 private:
  UZ_MESSAGE_CAPTURE* previous_;
  std::string* err_;
  std::string* out_;
  friend void uz_message(const char*, ...) noexcept;
  friend void uz_info(const char*, ...) noexcept;
  friend void uz_message_text(const std::string&) noexcept;
};

/// Writes already formatted message text as uz_message would (into the
/// thread's capture, if one lives).
void uz_message_text(const std::string& text) noexcept;

/// Writes captured texts as uz_message and uz_info would have: 'err' with
/// one write, 'out' to standard output.
void uz_write_captured(const std::string& err, const std::string& out) noexcept;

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
