// lib/xml_escape.cpp - escaping XML text and small in-place text edits.
#include "lib/xml_escape.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lib/str_util.h"

namespace {

// The widest expansion of one input byte ("&#255;") is 6 bytes, so output
// stops while at least 8 bytes are left: room for it and the NUL.
constexpr int ESCAPE_RESERVE = 8;

void escape(const char* in, char* out, int len, bool all) {
  if (!out || len < 1) return;
  char* p = out;
  if (in) {
    for (const unsigned char* s = reinterpret_cast<const unsigned char*>(in); *s; s++) {
      if (p - out > len - ESCAPE_RESERVE) break;
      unsigned char c = *s;
      if (c >= 0x80) {
        p += snprintf(p, 8, "&#%d;", c);
      } else if (!all) {
        *p++ = static_cast<char>(c);
      } else if (c == '&') {
        memcpy(p, "&amp;", 5);
        p += 5;
      } else if (c == '<') {
        memcpy(p, "&lt;", 4);
        p += 4;
      } else if (c >= 0x20) {
        *p++ = static_cast<char>(c);
      } else if (c == '\t' || c == '\n' || c == '\r') {
        p += snprintf(p, 8, "&#%d;", c);
      }
      // other control bytes are dropped
    }
  }
  *p = '\0';
}

struct NAMED_ENTITY {
  const char* text;
  size_t len;
  char value;
};

constexpr NAMED_ENTITY named_entities[] = {
    {"&lt;", 4, '<'}, {"&gt;", 4, '>'}, {"&quot;", 6, '"'}, {"&apos;", 6, '\''}, {"&amp;", 5, '&'},
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

void xml_escape(const char* in, char* out, int len) noexcept { escape(in, out, len, true); }

void non_ascii_escape(const char* in, char* out, int len) noexcept { escape(in, out, len, false); }

void xml_unescape(char* text) noexcept {
  if (!text) return;
  char* w = text;
  const char* r = text;
  // Where the next ";" at or after the read position stands; searched again
  // only once the read position has passed it, so that text full of "&#"
  // without semicolons is still decoded in linear time.
  const char* semi = nullptr;
  bool no_more_semi = false;
  while (*r) {
    if (*r != '&') {
      *w++ = *r++;
      continue;
    }
    bool named = false;
    for (const NAMED_ENTITY& e : named_entities) {
      if (strncmp(r, e.text, e.len) == 0) {
        *w++ = e.value;
        r += e.len;
        named = true;
        break;
      }
    }
    if (named) continue;
    if (r[1] != '#') {
      *w++ = *r++;
      continue;
    }
    // A character reference: decimal only, as written by xml_escape. The
    // number's low 8 bits make one byte; a reference to 0 ends the text.
    const char* num = r + 2;
    long v = strtol(num, nullptr, 10);
    char byte = static_cast<char>(static_cast<unsigned long>(v) & 0xFF);
    if (byte == '\0') {
      *w = '\0';
      return;
    }
    *w++ = byte;
    if (!no_more_semi && (!semi || semi < num)) {
      semi = strchr(num, ';');
      if (!semi) no_more_semi = true;
    }
    if (!no_more_semi) {
      r = semi + 1;
    } else {
      r = num;
      while (is_digit(*r)) r++;
    }
  }
  *w = '\0';
}

void xml_unescape(std::string& text) noexcept {
  // Decoding never lengthens the text, so the string's own copy serves as
  // the temporary buffer.
  std::string tmp(text.c_str());
  xml_unescape(tmp.data());
  text.assign(tmp.c_str());
}

int str_replace(char* text, const char* old_text, const char* new_text) noexcept {
  char* p = strstr(text, old_text);
  if (!p) return 0;
  // The tail is saved in a string of its own size rather than a fixed
  // temporary, so no tail is ever cut or written past.
  std::string tail(p + strlen(old_text));
  size_t n = strlen(new_text);
  memmove(p, new_text, n);
  memcpy(p + n, tail.c_str(), tail.size() + 1);
  return 1;
}

int remove_element(char* text, const char* start, const char* end) noexcept {
  char* p = strstr(text, start);
  if (!p) return 0;
  char* q = strstr(p + strlen(start), end);
  if (!q) return 0;
  strcpy_overlap(p, q + strlen(end));
  return 1;
}
