// zip/extract/unzip_message.cpp - the extractor's messages on standard error.
//
// Every message goes out in one write so that lines of the extractor are
// never interleaved with other output written to the same descriptor.
#include "zip/extract/unzip_message.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lib/eintr.h"

namespace {

// Two printable names of the maximal size plus the message text.
constexpr std::size_t MESSAGE_BUFFER_LEN = 3 * UZ_PRINTABLE_NAME_MAX + 4096;

thread_local UZ_MESSAGE_CAPTURE* capture = nullptr;

// Appends without letting a lack of memory end the process: the text is
// then lost, as a failed write would lose it.
void capture_text(std::string* to, const char* text, std::size_t len) noexcept {
  try {
    to->append(text, len);
  } catch (...) {
  }
}

}  // namespace

int uz_message_fd = 2;

UZ_MESSAGE_CAPTURE::UZ_MESSAGE_CAPTURE(std::string* err, std::string* out) noexcept
    : previous_(capture), err_(err), out_(out) {
  capture = this;
}

UZ_MESSAGE_CAPTURE::~UZ_MESSAGE_CAPTURE() { capture = previous_; }

void uz_message_text(const std::string& text) noexcept {
  if (text.empty()) return;
  if (capture != nullptr) {
    capture_text(capture->err_, text.data(), text.size());
  } else {
    write_fully(uz_message_fd, text.data(), text.size());
  }
}

void uz_write_captured(const std::string& err, const std::string& out) noexcept {
  if (!out.empty()) std::fwrite(out.data(), 1, out.size(), stdout);
  if (!err.empty()) write_fully(uz_message_fd, err.data(), err.size());
}

void uz_info(const char* format, ...) noexcept {
  va_list ap;
  va_start(ap, format);
  if (capture == nullptr) {
    std::vprintf(format, ap);
  } else {
    char buf[UZ_PRINTABLE_NAME_MAX + 64];
    const int n = std::vsnprintf(buf, sizeof buf, format, ap);
    if (n > 0)
      capture_text(capture->out_, buf, std::min(static_cast<std::size_t>(n), sizeof buf - 1));
  }
  va_end(ap);
}

void uz_message(const char* format, ...) noexcept {
  char* buf = static_cast<char*>(std::malloc(MESSAGE_BUFFER_LEN));
  if (buf == nullptr) return;
  va_list ap;
  va_start(ap, format);
  int n = std::vsnprintf(buf, MESSAGE_BUFFER_LEN, format, ap);
  va_end(ap);
  if (n > 0) {
    std::size_t len = static_cast<std::size_t>(n);
    if (len >= MESSAGE_BUFFER_LEN) len = MESSAGE_BUFFER_LEN - 1;
    if (capture != nullptr) {
      capture_text(capture->err_, buf, len);
    } else {
      write_fully(uz_message_fd, buf, len);
    }
  }
  std::free(buf);
}

char* uz_printable_name(const char* name, char* out, std::size_t out_len) noexcept {
  std::size_t limit = out_len - 1;
  if (limit > UZ_PRINTABLE_NAME_MAX) limit = UZ_PRINTABLE_NAME_MAX;
  std::size_t o = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
    unsigned char c = *p;
    std::size_t need = c < 32 ? 2 : 1;
    if (o + need > limit) {
      // Leave room for the ellipsis.
      while (o + 3 > limit && o > 0) --o;
      std::memcpy(out + o, "...", 3);
      o += 3;
      break;
    }
    if (c < 32) {
      out[o++] = '^';
      out[o++] = static_cast<char>(c + 64);
    } else if (!std::isprint(c)) {
      out[o++] = '?';
    } else {
      out[o++] = static_cast<char>(c);
    }
  }
  out[o] = '\0';
  return out;
}

UZ_NAME::UZ_NAME(const char* name) noexcept {
  std::size_t cap = std::strlen(name) * 2 + 8;
  if (cap > UZ_PRINTABLE_NAME_MAX + 8) cap = UZ_PRINTABLE_NAME_MAX + 8;
  text_ = static_cast<char*>(std::malloc(cap));
  if (text_ != nullptr) uz_printable_name(name, text_, cap);
}

UZ_NAME::~UZ_NAME() { std::free(text_); }
