// lib/coproc_text.cpp - bounded text fields and number scanning shared by
// the coprocessor records.
#include "lib/coproc_text.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "lib/str_util.h"
#include "lib/xml_escape.h"

// The text is read through the parser's large temporary so that an
// over-long value, or one whose entities make the raw content longer than
// the field, is cut to the field instead of failing the element.
bool coproc_parse_text(XML_PARSER& xp, const char* name, char* dst, std::size_t len) noexcept {
  std::string value;
  if (!xp.parse_string(name, value)) return false;
  bounded_copy(dst, len, value.c_str());
  return true;
}

bool coproc_scan_int(const char*& p, int& v_out) noexcept {
  const char* q = p;
  while (*q == ' ' || (*q >= '\t' && *q <= '\r')) q++;
  bool neg = false;
  if (*q == '+' || *q == '-') neg = *q++ == '-';
  if (*q < '0' || *q > '9') return false;
  long long v = 0;
  while (*q >= '0' && *q <= '9') {
    v = v * 10 + (*q++ - '0');
    if (v > static_cast<long long>(INT_MAX) + 1) return false;
  }
  if (neg) v = -v;
  if (v < INT_MIN || v > INT_MAX) return false;
  v_out = static_cast<int>(v);
  p = q;
  return true;
}

// Texts are escaped so that a name holding "<" or "&" still gives a
// well-formed element that reads back to the same text; plain names are
// written unchanged.
void coproc_write_text(MIOFILE& out, int indent, const char* name, const char* text) noexcept {
  std::size_t n = std::strlen(text);
  std::string buf(n * 6 + 16, '\0');
  xml_escape(text, &buf[0], static_cast<int>(buf.size()));
  static const char blanks[] = "        ";
  if (indent < 0) indent = 0;
  if (indent > static_cast<int>(sizeof blanks) - 1) indent = static_cast<int>(sizeof blanks) - 1;
  out.printf("%s<%s>%s</%s>\n", blanks + (sizeof blanks - 1 - indent), name, buf.c_str(), name);
}

int coproc_mib(double bytes) noexcept {
  double m = bytes / 1048576.0;
  if (!(m == m)) return 0;
  if (m >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (m <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(m);
}
