// lib/url.cpp - splitting, checking, normalising and escaping URLs.
//
// Every field and output is written through a bounded copy that always
// NUL-terminates; inputs are read no further than their NUL (or, for the
// in-place decoder, than the caller's buffer).
#include "lib/url.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lib/str_util.h"

namespace {

const char HEX_DIGITS[] = "0123456789ABCDEF";

bool is_ascii_alnum(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool starts_with(const char* s, const char* prefix) {
  return std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

}  // namespace

void parse_url(const char* url, PARSED_URL& pu) noexcept {
  const char* p = url != nullptr ? url : "";
  if (starts_with(p, "http://")) {
    pu.protocol = URL_PROTOCOL_HTTP;
    p += 7;
  } else if (starts_with(p, "https://")) {
    pu.protocol = URL_PROTOCOL_HTTPS;
    p += 8;
  } else if (starts_with(p, "socks://")) {
    pu.protocol = URL_PROTOCOL_SOCKS;
    p += 8;
  } else {
    pu.protocol = URL_PROTOCOL_NONE;
  }
  char work[URL_FIELD_LEN];
  bounded_copy(work, sizeof work, p);
  pu.user[0] = '\0';
  pu.password[0] = '\0';

  char* rest = work;
  if (char* at = std::strchr(work, '@')) {
    *at = '\0';
    if (char* colon = std::strchr(work, ':')) {
      *colon = '\0';
      bounded_copy(pu.password, sizeof pu.password, colon + 1);
    }
    bounded_copy(pu.user, sizeof pu.user, work);
    rest = at + 1;
  }
  if (char* slash = std::strchr(rest, '/')) {
    bounded_copy(pu.file, sizeof pu.file, slash + 1);
    *slash = '\0';
  } else {
    pu.file[0] = '\0';
  }
  if (char* colon = std::strchr(rest, ':')) {
    const long v = std::strtol(colon + 1, nullptr, 10);
    pu.port = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
    *colon = '\0';
  } else {
    pu.port = pu.protocol == URL_PROTOCOL_HTTPS ? 443 : 80;
  }
  bounded_copy(pu.host, sizeof pu.host, rest);
}

bool valid_master_url(const char* url) noexcept {
  if (url == nullptr) return false;
  const char* p;
  if (starts_with(url, "http://")) {
    p = url + 7;
  } else if (starts_with(url, "https://")) {
    p = url + 8;
  } else {
    return false;
  }
  const char* dot = std::strchr(p, '.');
  if (dot == nullptr || dot == p) return false;
  const char* slash = std::strchr(dot, '/');
  if (slash == nullptr || slash == dot + 1) return false;
  return url[std::strlen(url) - 1] == '/';
}

void canonicalize_master_url(char* url, int len) noexcept {
  if (url == nullptr || len < 1) return;
  const char* text = url;
  bool secure = false;
  if (const char* sep = std::strstr(url, "://")) {
    secure = sep - url == 5;
    text = sep + 3;
  }
  char buf[URL_BUF_LEN];
  bounded_copy(buf, sizeof buf, text);
  // Dropping every "/" that follows another leaves what replacing "//"
  // by "/" until none is left would.
  size_t n = 0;
  for (size_t i = 0; buf[i] != '\0'; i++) {
    if (buf[i] == '/' && n > 0 && buf[n - 1] == '/') continue;
    buf[n++] = buf[i];
  }
  buf[n] = '\0';
  if ((n == 0 || buf[n - 1] != '/') && n <= URL_BUF_LEN - 3) {
    buf[n++] = '/';
    buf[n] = '\0';
  }
  std::snprintf(url, static_cast<size_t>(len), "http%s://%s", secure ? "s" : "", buf);
}

void canonicalize_master_url(std::string& url) noexcept {
  char buf[URL_BUF_LEN];
  bounded_copy(buf, sizeof buf, url.c_str());
  canonicalize_master_url(buf, URL_BUF_LEN);
  url = buf;
}

void escape_url_readable(const char* in, char* out) noexcept {
  if (out == nullptr) return;
  if (in == nullptr) in = "";
  if (const char* sep = std::strstr(in, "://")) in = sep + 3;
  size_t n = 0;
  for (; in[n] != '\0'; n++) {
    const unsigned char c = static_cast<unsigned char>(in[n]);
    out[n] = is_ascii_alnum(c) || c == '-' || c == '.' ? static_cast<char>(c) : '_';
  }
  out[n] = '\0';
}

void escape_project_url(const char* in, char* out) noexcept {
  escape_url_readable(in, out);
  if (out == nullptr) return;
  const size_t n = std::strlen(out);
  if (n > 0 && out[n - 1] == '_') out[n - 1] = '\0';
}

void url_to_project_dir(const char* url, char* dir) noexcept {
  if (dir == nullptr) return;
  if (url == nullptr) url = "";
  std::string escaped(std::strlen(url) + 1, '\0');
  escape_project_url(url, escaped.data());
  std::snprintf(dir, URL_BUF_LEN, "%s/%s", "projects", escaped.c_str());
}

void escape_url(const char* in, char* out, int len) noexcept {
  if (out == nullptr || len < 1) return;
  if (in == nullptr || len < 4) {
    out[0] = '\0';
    return;
  }
  // Writing only while fewer than len - 3 bytes are out leaves room for a
  // whole "%XX" and the terminator.
  const size_t limit = static_cast<size_t>(len) - 3;
  size_t n = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(in); *p != '\0' && n < limit;
       p++) {
    if (is_ascii_alnum(*p)) {
      out[n++] = static_cast<char>(*p);
    } else {
      out[n++] = '%';
      out[n++] = HEX_DIGITS[*p >> 4];
      out[n++] = HEX_DIGITS[*p & 0x0f];
    }
  }
  out[n] = '\0';
}

void escape_url(std::string& url) noexcept {
  char buf[URL_BUF_LEN];
  escape_url(url.c_str(), buf, URL_BUF_LEN);
  url = buf;
}

void unescape_url(char* buf, int len) noexcept {
  if (buf == nullptr || len < 1) return;
  // The text ends at its NUL or, without one, where the last byte of the
  // buffer must take the terminator.
  const size_t end = strnlen(buf, static_cast<size_t>(len) - 1);
  size_t i = 0;
  size_t j = 0;
  while (i < end) {
    // A "%" without two hex digits inside the text (at its end, before a
    // NUL or before other characters) is an ordinary character: it is
    // kept and decoding goes on with the byte after it.
    int hi = -1;
    int lo = -1;
    if (buf[i] == '%' && i + 2 < end) {
      hi = hex_value(static_cast<unsigned char>(buf[i + 1]));
      lo = hex_value(static_cast<unsigned char>(buf[i + 2]));
    }
    if (hi >= 0 && lo >= 0) {
      buf[j++] = static_cast<char>(hi * 16 + lo);
      i += 3;
    } else {
      buf[j++] = buf[i++];
    }
  }
  buf[j] = '\0';
}

void unescape_url(std::string& url) noexcept {
  char buf[URL_BUF_LEN];
  bounded_copy(buf, sizeof buf, url.c_str());
  unescape_url(buf, URL_BUF_LEN);
  url = buf;
}

void c2x(char* text) noexcept {
  if (text == nullptr) return;
  const unsigned long v = static_cast<unsigned long>(std::strtol(text, nullptr, 10));
  const unsigned b = static_cast<unsigned>(v & 0xff);
  text[0] = HEX_DIGITS[b >> 4];
  text[1] = HEX_DIGITS[b & 0x0f];
  text[2] = '\0';
}
