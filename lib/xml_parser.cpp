// lib/xml_parser.cpp - the pull tokenizer through which XML files are read.
//
// The parser reads one character at a time through MIOFILE::_getc, with one
// character of push-back, and never buffers the document: memory use is the
// fixed buffers (the 4096-byte token, 256-byte locals, the temporary of
// parse_string, the buffer of copy_element). A buffer of n bytes takes at
// most n - 1 characters and a NUL; the character that would be the n-th
// makes the scan return TOKEN_OVERFLOW and the rest of the token stays in
// the input. A NUL byte in the input ends every scan like the end of input.
#include "lib/xml_parser.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "lib/error_numbers.h"
#include "lib/str_util.h"
#include "lib/xml_escape.h"

namespace {

constexpr char COMMENT_OPEN[] = "!--";
constexpr int COMMENT_OPEN_LEN = 3;
constexpr char CDATA_OPEN[] = "![CDATA[";
constexpr int CDATA_OPEN_LEN = 8;

// True if 'text' is "/" followed by 'name'.
bool is_end_tag(const char* text, const char* name) {
  return text[0] == '/' && strcmp(text + 1, name) == 0;
}

// True if 'text' is 'name' followed by "/" (the self-closing form).
bool is_self_closing(const char* text, const char* name) {
  size_t n = strlen(name);
  return strncmp(text, name, n) == 0 && text[n] == '/' && text[n + 1] == '\0';
}

// Converts the whole of 'text' into 'out' (base 0 for the integers);
// false, with 'out' untouched, when something is left over or the value
// does not fit.
template <typename T>
bool convert_number(const char* text, T& out) noexcept {
  char* end;
  errno = 0;
  T v;
  if constexpr (std::is_same_v<T, int>) {
    const long l = strtol(text, &end, 0);
    if (l < INT_MIN || l > INT_MAX) return false;
    v = static_cast<int>(l);
  } else if constexpr (std::is_same_v<T, unsigned long>) {
    v = strtoul(text, &end, 0);
  } else if constexpr (std::is_same_v<T, unsigned long long>) {
    v = strtoull(text, &end, 0);
  } else {
    static_assert(std::is_same_v<T, double>);
    v = strtod(text, &end);
  }
  if (errno || *end) return false;
  out = v;
  return true;
}

}  // namespace

XML_PARSER::XML_PARSER(MIOFILE* in) noexcept : is_tag(false), input(in) { tag_text[0] = '\0'; }

// ---------------------------------------------------------------------------
// Reading characters

// Every character passes through these two, so the line count is exact
// whichever scan reads it.
int XML_PARSER::next_char() noexcept {
  const int c = input->_getc();
  if (c == '\n') ++line_;
  return c;
}

void XML_PARSER::put_back(int c) noexcept {
  input->_ungetc(c);
  if (c == '\n') --line_;
}

// ---------------------------------------------------------------------------
// Scanning

int XML_PARSER::scan_nonws(int& c) noexcept {
  for (;;) {
    c = next_char();
    if (c < 0 || c == 0) return TOKEN_END;
    if (!is_ascii_space(c)) return 0;
  }
}

int XML_PARSER::scan_comment() noexcept {
  // The last three characters read; the "--" that opened the comment is not
  // among them.
  int a = 0, b = 0;
  for (;;) {
    int c = next_char();
    if (c <= 0) return TOKEN_END;
    if (a == '-' && b == '-' && c == '>') return TOKEN_COMMENT;
    a = b;
    b = c;
  }
}

int XML_PARSER::scan_cdata(char* buf, int len) noexcept {
  int n = 0;
  for (;;) {
    int c = next_char();
    if (c <= 0) return TOKEN_END;
    if (n < len - 1) {
      buf[n++] = static_cast<char>(c);
      // "]]>" first appears in the stored text when its ">" is stored;
      // once the buffer is full the stored text no longer changes, so a
      // section too long for it is never closed and runs to the end.
      if (c == '>' && n >= 3 && buf[n - 2] == ']' && buf[n - 3] == ']') {
        buf[n - 3] = '\0';
        return TOKEN_CDATA;
      }
    }
  }
}

int XML_PARSER::scan_tag(char* buf, int len, char* attr_buf, int attr_len) noexcept {
  bool use_attr = attr_buf && attr_len > 0;
  if (use_attr) attr_buf[0] = '\0';
  int n = 0;      // characters stored in buf
  int na = 0;     // characters stored in attr_buf
  int nread = 0;  // characters read after the "<"
  bool seen_ws = false;
  bool slash_last = false;  // the last character other than white space was "/"
  for (;;) {
    int c = next_char();
    if (c <= 0) return TOKEN_END;
    nread++;
    if (c == '>') {
      if (len > 0) buf[n] = '\0';
      if (use_attr) attr_buf[na] = '\0';
      scanned_self_closing_ = slash_last;
      return TOKEN_TAG;
    }
    if (!is_ascii_space(c)) slash_last = c == '/';
    if (is_ascii_space(c)) {
      if (seen_ws && use_attr && na < attr_len - 1) attr_buf[na++] = static_cast<char>(c);
      seen_ws = true;
    } else if (c == '/' || !seen_ws) {
      if (n >= len - 1) return TOKEN_OVERFLOW;
      buf[n++] = static_cast<char>(c);
    } else if (use_attr && na < attr_len - 1) {
      attr_buf[na++] = static_cast<char>(c);
    }
    if (nread == COMMENT_OPEN_LEN && n == COMMENT_OPEN_LEN &&
        memcmp(buf, COMMENT_OPEN, COMMENT_OPEN_LEN) == 0) {
      return scan_comment();
    }
    if (nread == CDATA_OPEN_LEN && n == CDATA_OPEN_LEN &&
        memcmp(buf, CDATA_OPEN, CDATA_OPEN_LEN) == 0) {
      return scan_cdata(buf, len - CDATA_OPEN_LEN);
    }
  }
}

int XML_PARSER::copy_until_tag(char* buf, int len) noexcept {
  int n = 0;
  for (;;) {
    int c = next_char();
    if (c <= 0) return TOKEN_END;
    if (c == '<') {
      put_back(c);
      if (len > 0) buf[n] = '\0';
      return TOKEN_TEXT;
    }
    if (n >= len - 1) return TOKEN_OVERFLOW;
    buf[n++] = static_cast<char>(c);
  }
}

int XML_PARSER::get_aux(char* buf, int len, char* attr_buf, int attr_len) noexcept {
  for (;;) {
    int c;
    if (scan_nonws(c) == TOKEN_END) return TOKEN_END;
    token_line_ = line_;
    if (c == '<') {
      int r = scan_tag(buf, len, attr_buf, attr_len);
      if (r == TOKEN_COMMENT) continue;  // comments are invisible to callers
      if (r == TOKEN_TAG || r == TOKEN_CDATA) strip_whitespace(buf);
      return r;
    }
    // A text token: its first character takes one byte of the buffer.
    if (len < 2) return TOKEN_OVERFLOW;
    buf[0] = static_cast<char>(c);
    int r = copy_until_tag(buf + 1, len - 1);
    if (r == TOKEN_TEXT) strip_whitespace(buf);
    return r;
  }
}

bool XML_PARSER::get(char* buf, int len, bool& is_tag_out, char* attr_buf, int attr_len) noexcept {
  int r = get_aux(buf, len, attr_buf, attr_len);
  if (r == TOKEN_END || r == TOKEN_OVERFLOW) return true;
  is_tag_out = r == TOKEN_TAG;
  self_closing_ = r == TOKEN_TAG && scanned_self_closing_;
  tag_line = token_line_;
  return false;
}

bool XML_PARSER::get_tag(char* attr_buf, int attr_len) noexcept {
  if (get(tag_text, XML_TAG_TEXT_LEN, is_tag, attr_buf, attr_len)) return true;
  if (strlen(tag_text) > static_cast<size_t>(XML_TAG_CUT_LEN)) tag_text[XML_TAG_CUT_LEN] = '\0';
  return false;
}

bool XML_PARSER::match_tag(const char* name) const noexcept { return strcmp(tag_text, name) == 0; }

bool XML_PARSER::read_tag_token(char* buf, int len) noexcept {
  int r = get_aux(buf, len, nullptr, 0);
  if (r == TOKEN_END || r == TOKEN_OVERFLOW) return false;
  is_tag = r == TOKEN_TAG;
  return is_tag;
}

bool XML_PARSER::parse_start(const char* name) noexcept {
  char buf[XML_LOCAL_LEN];
  if (!read_tag_token(buf, sizeof buf)) return false;
  if (strstr(buf, "?xml") && !read_tag_token(buf, sizeof buf)) return false;
  return strcmp(buf, name) == 0;
}

// ---------------------------------------------------------------------------
// Parse operations

// Reads the token after an element's content; true if it is the end tag.
bool XML_PARSER::end_tag_follows(const char* name) noexcept {
  char buf[XML_LOCAL_LEN];
  return read_tag_token(buf, sizeof buf) && is_end_tag(buf, name);
}

bool XML_PARSER::parse_str_aux(const char* name, char* buf, int len) noexcept {
  int r = get_aux(buf, len, nullptr, 0);
  if (r == TOKEN_END || r == TOKEN_OVERFLOW) return false;
  if (r == TOKEN_TAG) {
    if (!is_end_tag(buf, name)) return false;
    buf[0] = '\0';
    is_tag = true;
    return true;
  }
  bool is_text = r == TOKEN_TEXT;
  if (!end_tag_follows(name)) return false;
  if (is_text) xml_unescape(buf);
  return true;
}

bool XML_PARSER::parse_str(const char* name, char* buf, int len) noexcept {
  if (is_self_closing(tag_text, name)) {
    if (len < 1) return false;
    buf[0] = '\0';
    return true;
  }
  if (!match_tag(name)) return false;
  return parse_str_aux(name, buf, len);
}

bool XML_PARSER::parse_string(const char* name, std::string& out) noexcept {
  if (is_self_closing(tag_text, name)) {
    out.clear();
    return true;
  }
  if (!match_tag(name)) return false;
  std::unique_ptr<char[]> buf(new (std::nothrow) char[XML_STRING_LEN]);
  if (!buf) return false;
  if (!parse_str_aux(name, buf.get(), XML_STRING_LEN)) return false;
  out = buf.get();
  return true;
}

int XML_PARSER::numeric_content(const char* name, char* buf) noexcept {
  if (!match_tag(name)) return -1;
  value_text_[0] = '\0';
  int r = get_aux(buf, XML_LOCAL_LEN, nullptr, 0);
  if (r == TOKEN_END || r == TOKEN_OVERFLOW) return -1;
  if (r == TOKEN_TAG) {
    is_tag = true;
    return is_end_tag(buf, name) ? 1 : -1;
  }
  is_tag = false;
  bounded_copy(value_text_, sizeof value_text_, buf);
  // Empty CDATA holds no number: rejected rather than read as 0.
  return buf[0] ? 0 : -1;
}

// Each numeric operation converts the whole stripped content; the value is
// stored only once the end tag has been read.
template <typename T>
bool XML_PARSER::parse_number(const char* name, T& x) noexcept {
  char buf[XML_LOCAL_LEN];
  const int r = numeric_content(name, buf);
  if (r < 0) return false;
  if (r == 1) {
    x = 0;
    return true;
  }
  T v;
  if (!convert_number(buf, v) || !end_tag_follows(name)) return false;
  x = v;
  return true;
}

bool XML_PARSER::parse_int(const char* name, int& x) noexcept { return parse_number(name, x); }
bool XML_PARSER::parse_ulong(const char* name, unsigned long& x) noexcept {
  return parse_number(name, x);
}
bool XML_PARSER::parse_ulonglong(const char* name, unsigned long long& x) noexcept {
  return parse_number(name, x);
}
bool XML_PARSER::parse_double(const char* name, double& x) noexcept {
  return parse_number(name, x);
}

bool XML_PARSER::parse_bool(const char* name, bool& b) noexcept {
  if (is_self_closing(tag_text, name)) {
    b = true;
    return true;
  }
  if (!match_tag(name)) return false;
  value_text_[0] = '\0';
  char buf[XML_LOCAL_LEN];
  int r = get_aux(buf, sizeof buf, nullptr, 0);
  if (r == TOKEN_END || r == TOKEN_OVERFLOW) return false;
  if (r == TOKEN_TAG) {
    is_tag = true;
    return false;
  }
  is_tag = false;
  bounded_copy(value_text_, sizeof value_text_, buf);
  char* end;
  long v = strtol(buf, &end, 0);
  if (*end || end == buf) return false;
  if (!end_tag_follows(name)) return false;
  b = v != 0;
  return true;
}

// ---------------------------------------------------------------------------
// Skipping and copying elements

void XML_PARSER::skip_unexpected(const char* tag, bool verbose, const char* where) noexcept {
  if (verbose) fprintf(stderr, "Unrecognized XML tag '<%s>' in %s; skipping\n", tag, where);
  if (strchr(tag, '/')) return;
  // The open elements, innermost last, each waiting for its end tag. A
  // list on the heap rather than recursion, so deep nesting in hostile
  // input cannot exhaust the stack.
  std::vector<std::string> open;
  open.push_back(std::string("/") + tag);
  char buf[XML_LOCAL_LEN];
  while (!open.empty()) {
    int c = next_char();
    if (c <= 0) return;
    if (c != '<') continue;
    int r = scan_tag(buf, sizeof buf, nullptr, 0);
    if (r == TOKEN_END) return;
    if (r != TOKEN_TAG) continue;  // comments, CDATA, over-long tags
    if (open.back() == buf) {
      open.pop_back();
    } else if (!strchr(buf, '/')) {
      if (open.size() >= static_cast<std::size_t>(XML_MAX_NESTING)) {
        // Each open element costs memory; a file of nothing but start
        // tags would otherwise take many times its own size.
        fprintf(stderr, "XML elements nested deeper than %d levels in %s; input not read further\n",
                XML_MAX_NESTING, where);
        while (input->_getc() > 0) {
        }
        return;
      }
      open.push_back(std::string("/") + buf);
    }
  }
}

int XML_PARSER::copy_element(std::string& out) noexcept {
  size_t tlen = strlen(tag_text);
  if (tlen > 0 && tag_text[tlen - 1] == '/') {
    out = std::string("<") + tag_text + ">";
    return 0;
  }
  if (strchr(tag_text, '/')) return ERR_XML_PARSE;
  out = std::string("<") + tag_text + ">";
  std::string end_text = std::string("</") + tag_text + ">";
  char buf[XML_COPY_ELEMENT_LEN];
  size_t n = 0;
  for (;;) {
    if (n >= sizeof buf - 1) return ERR_XML_PARSE;
    int c = next_char();
    if (c <= 0) return ERR_XML_PARSE;
    buf[n++] = static_cast<char>(c);
    buf[n] = '\0';
    // The end text first appears in the buffer when its last character
    // arrives, so only the buffer's tail needs checking.
    if (n >= end_text.size() &&
        memcmp(buf + n - end_text.size(), end_text.data(), end_text.size()) == 0) {
      buf[n - end_text.size()] = '\0';
      break;
    }
  }
  strip_whitespace(buf);
  out += buf;
  out += end_text;
  return 0;
}

// ---------------------------------------------------------------------------
// Line-oriented skipping

int skip_unrecognized(const char* line, MIOFILE& in) noexcept {
  const char* lt = strchr(line, '<');
  if (!lt) return ERR_XML_PARSE;
  if (strchr(lt + 1, '<')) return 0;
  const char* gt = strchr(lt + 1, '>');
  if (!gt) return ERR_XML_PARSE;
  if (gt[-1] == '/') return 0;
  std::string closing = "</" + std::string(lt + 1, gt) + ">";
  char buf[XML_LOCAL_LEN];
  while (in.fgets(buf, sizeof buf)) {
    if (strstr(buf, closing.c_str())) return 0;
  }
  return ERR_XML_PARSE;
}
