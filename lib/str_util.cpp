// lib/str_util.cpp - bounded copies, whitespace trimming and overlapping copies.
#include "lib/str_util.h"

#include <cstring>

#include "lib/error_numbers.h"

void strip_whitespace(char* text) noexcept {
  if (!text) return;
  // The byte tests go through unsigned char so that bytes of 0x80 and above
  // never count as whitespace.
  size_t start = 0;
  while (text[start] && is_ascii_space(static_cast<unsigned char>(text[start]))) start++;
  if (start) strcpy_overlap(text, text + start);
  size_t n = strlen(text);
  while (n > 0 && is_ascii_space(static_cast<unsigned char>(text[n - 1]))) text[--n] = '\0';
}

void strip_whitespace(std::string& text) noexcept {
  size_t start = 0;
  while (start < text.size() && is_ascii_space(static_cast<unsigned char>(text[start]))) start++;
  size_t end = text.size();
  while (end > start && is_ascii_space(static_cast<unsigned char>(text[end - 1]))) end--;
  text.erase(end);
  text.erase(0, start);
}

void strcpy_overlap(char* dst, const char* src) noexcept {
  while ((*dst++ = *src++) != '\0') {
  }
}

int bounded_copy(char* dst, std::size_t dst_len, const char* src) noexcept {
  if (dst_len == 0) return src && *src ? ERR_BUFFER_OVERFLOW : 0;
  if (!src) src = "";
  const std::size_t n = strnlen(src, dst_len);
  if (n < dst_len) {
    std::memmove(dst, src, n + 1);
    return 0;
  }
  std::memmove(dst, src, dst_len - 1);
  dst[dst_len - 1] = '\0';
  return ERR_BUFFER_OVERFLOW;
}
