// fuzz/url_fuzz.cpp - URL splitting, normalising, escaping and decoding on
// arbitrary text.
//
// Every output buffer is allocated with exactly the size the function is
// given, so a write or read past it is caught. Escaping followed by
// decoding must give back the text whenever the escaped form fits.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "lib/url.h"

namespace {

std::unique_ptr<char[]> exact_copy(const std::string& text, size_t cap) {
  auto buf = std::make_unique<char[]>(cap);
  const size_t n = text.size() < cap - 1 ? text.size() : cap - 1;
  std::memcpy(buf.get(), text.data(), n);
  buf[n] = '\0';
  return buf;
}

void check_terminated(const char* field, size_t cap) {
  if (strnlen(field, cap) >= cap) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte chooses the size of the buffers handed over.
  const size_t cap = 1 + data[0] * 5;
  data++;
  size--;
  const std::string raw(reinterpret_cast<const char*>(data), size);
  const std::string text = raw.c_str();  // up to the first NUL

  PARSED_URL pu;
  parse_url(text.c_str(), pu);
  check_terminated(pu.user, sizeof pu.user);
  check_terminated(pu.password, sizeof pu.password);
  check_terminated(pu.host, sizeof pu.host);
  check_terminated(pu.file, sizeof pu.file);
  (void)valid_master_url(text.c_str());

  auto canon = exact_copy(text, cap);
  canonicalize_master_url(canon.get(), static_cast<int>(cap));
  check_terminated(canon.get(), cap);
  std::string canon_s = text;
  canonicalize_master_url(canon_s);
  if (canon_s.size() >= URL_BUF_LEN) std::abort();
  // A canonical URL is already canonical.
  std::string again = canon_s;
  canonicalize_master_url(again);
  if (again != canon_s && canon_s.size() < URL_BUF_LEN - 2) std::abort();

  auto readable = std::make_unique<char[]>(text.size() + 1);
  escape_url_readable(text.c_str(), readable.get());
  escape_project_url(text.c_str(), readable.get());
  auto dir = std::make_unique<char[]>(URL_BUF_LEN);
  url_to_project_dir(text.c_str(), dir.get());

  size_t escaped_len = 0;
  for (unsigned char c : text) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    escaped_len += alnum ? 1 : 3;
  }
  auto escaped = std::make_unique<char[]>(cap);
  escape_url(text.c_str(), escaped.get(), static_cast<int>(cap));
  check_terminated(escaped.get(), cap);
  // Escaping goes on while fewer than cap - 3 bytes are out, so a text
  // whose escaped form leaves three bytes spare is escaped whole.
  if (escaped_len + 3 <= cap) {
    if (std::strlen(escaped.get()) != escaped_len) std::abort();
    unescape_url(escaped.get(), static_cast<int>(cap));
    if (text != escaped.get()) std::abort();
  }
  std::string escaped_s = text;
  escape_url(escaped_s);
  unescape_url(escaped_s);
  if (escaped_len + 3 <= URL_BUF_LEN && escaped_s != text) std::abort();

  // Decoding a buffer that holds no NUL at all stays inside it.
  if (size > 0) {
    auto in_place = std::make_unique<char[]>(size);
    std::memcpy(in_place.get(), data, size);
    unescape_url(in_place.get(), static_cast<int>(size));
    check_terminated(in_place.get(), size);
  }

  char number[16];
  std::snprintf(number, sizeof number, "%.15s", text.c_str());
  c2x(number);
  return 0;
}
