// regexp/regexp_substitute.cpp - builds a new text from a match and a
// template.
//
// One walk over the template (internal_sub) serves both steps: without an
// output buffer it adds up the size the result needs, with one it writes the
// result. The caller sizes the buffer from the first walk, so the second
// never writes past it: the copied lengths come from the match entries, not
// from the text.
#include <climits>
#include <cstring>

#include "regexp/regexp.h"
#include "regexp/regexp_program.h"

namespace {

bool program_damaged(const regexp* prog) {
  return prog->program == nullptr || prog->prog_len < 1 ||
         static_cast<unsigned char>(prog->program[0]) != RE_MAGIC;
}

// Counting ('out' null): returns the size needed, terminating NUL included,
// or RE_ERR_NOMEM when it would not fit in an int. Writing: returns 1, or
// RE_ERR_INTERNAL when an entry reaches past the end of 'text'.
long long internal_sub(const char* text, const char* tmpl, const regmatch* matches, char* out) {
  const size_t text_len = out != nullptr ? std::strlen(text) : 0;
  long long n = 0;
  for (const char* p = tmpl; *p != '\0';) {
    char c = *p++;
    int no = -1;
    if (c == '&') {
      no = 0;
    } else if (c == '\\' && *p >= '0' && *p <= '9') {
      no = *p++ - '0';
    }
    if (no < 0) {
      if (c == '\\' && (*p == '\\' || *p == '&')) c = *p++;
      if (out != nullptr) out[n] = c;
      n++;
    } else {
      const regmatch& m = matches[no];
      if (m.start_offset >= 0 && m.end_offset >= 0 && m.start_offset < m.end_offset) {
        const long long len = m.end_offset - m.start_offset;
        if (out != nullptr) {
          // An entry past the end of the text means the text changed since
          // the match (the copy would end early at its NUL).
          if (static_cast<size_t>(m.end_offset) > text_len) return RE_ERR_INTERNAL;
          std::memcpy(out + n, text + m.start_offset, static_cast<size_t>(len));
        }
        n += len;
      }
    }
    if (n >= INT_MAX) return RE_ERR_NOMEM;
  }
  if (out != nullptr) {
    out[n] = '\0';
    return 1;
  }
  return n + 1;
}

}  // namespace

int re_subcount_w(const regexp* prog, const char* text, const char* tmpl,
                  regmatch* matches) noexcept {
  if (prog == nullptr || text == nullptr || tmpl == nullptr || matches == nullptr) {
    re_report("NULL parameter to regsub");
    return RE_ERR_ARG;
  }
  if (program_damaged(prog)) {
    re_report("damaged regexp");
    return RE_ERR_ARG;
  }
  const int rc = re_exec_w(prog, text, RE_SUB_NMATCH, matches);
  if (rc <= 0) return rc;
  const long long size = internal_sub(text, tmpl, matches, nullptr);
  if (size < 0) re_report("out of memory allocating substitute destination");
  return static_cast<int>(size);
}

int re_dosub_w(const char* text, const char* tmpl, const regmatch* matches, char* out) noexcept {
  if (text == nullptr || tmpl == nullptr || matches == nullptr || out == nullptr) {
    re_report("NULL parameter to regsub");
    return RE_ERR_ARG;
  }
  return static_cast<int>(internal_sub(text, tmpl, matches, out));
}

int re_sub_w(const regexp* prog, const char* text, const char* tmpl, char** result) noexcept {
  if (result == nullptr) {
    re_report("NULL parameter to regsub");
    return RE_ERR_ARG;
  }
  *result = nullptr;
  regmatch matches[RE_SUB_NMATCH];
  const int size = re_subcount_w(prog, text, tmpl, matches);
  if (size <= 0) return size;
  char* buf = static_cast<char*>(re_malloc(static_cast<size_t>(size)));
  if (buf == nullptr) {
    re_report("out of memory allocating substitute destination");
    return RE_ERR_NOMEM;
  }
  const int rc = re_dosub_w(text, tmpl, matches, buf);
  if (rc != 1) {
    re_cfree(buf);
    return rc;
  }
  *result = buf;
  return 1;
}
