// lib/tag_parse.cpp - values found by searching for tags in plain text.
#include "lib/tag_parse.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "lib/error_numbers.h"
#include "lib/str_util.h"
#include "lib/util.h"
#include "lib/xml_escape.h"

namespace {

// Extracts values and elements from text by plain substring search, with no notion of nesting. The
// buffer lookups find a tag, convert what follows and store the result only once the conversion
// has been accepted. The stream functions read lines or characters until the end tag shows up, and
// dup_element gathers its lines in a HEAP_TEXT whose memory passes to the caller. The last group
// edits or filters whole buffers and relies on the caller for enough room. No state is kept
// between calls.
constexpr int REPLACE_TAIL_LEN = 4096;  // replace_element_contents keeps 4095 bytes
constexpr size_t COPY_STREAM_CHUNK = 1024;
// Has no closing bracket, so it matches a start tag whatever attributes follow.
constexpr char VENUE_OPEN[] = "<venue";
constexpr char VENUE_CLOSE[] = "</venue>";
constexpr char VENUE_CLOSE_PREFIX[] = "</venue";

}  // namespace

bool match_tag(const char* buf, const char* tag) noexcept { return strstr(buf, tag) != nullptr; }

// The search for '>' begins at the tag itself, so "<a>" finds its own bracket and "<a" also skips
// attributes. The cut to destlen - 1 comes before stripping and decoding, so the limit applies to
// the raw text: with destlen 4, "<a>abcdef</a>" gives "abc".
bool parse_str(const char* buf, const char* tag, char* dest, int destlen) noexcept {
  if (destlen < 1) return false;
  const char* p = strstr(buf, tag);
  if (!p) return false;
  const char* gt = strchr(p, '>');
  if (!gt) return false;
  const char* start = gt + 1;
  const char* lt = strchr(start, '<');
  if (!lt) return false;
  size_t n = static_cast<size_t>(lt - start);
  if (n > static_cast<size_t>(destlen) - 1) n = static_cast<size_t>(destlen) - 1;
  memcpy(dest, start, n);
  dest[n] = '\0';
  strip_whitespace(dest);
  xml_unescape(dest);
  return true;
}

bool parse_str(const char* buf, const char* tag, std::string& out) noexcept {
  // Values longer than 1023 raw bytes are cut here, although the string could hold more.
  char tmp[TAG_PARSE_STR_LEN];
  if (!parse_str(buf, tag, tmp, sizeof tmp)) return false;
  out = tmp;
  return true;
}

// Base 0 lets the prefix decide: "0x10" reads as 16 and "010" as 8.
bool parse_int(const char* buf, const char* tag, int& x) noexcept {
  const char* p = strstr(buf, tag);
  if (!p) return false;
  p += strlen(tag);
  char* end;
  // strtol sets errno on overflow but never clears it, so a stale value would look like a failure.
  errno = 0;
  long v = strtol(p, &end, 0);
  // end == p means that no digits were found. The INT_MIN and INT_MAX tests matter where long is
  // wider than int; there strtol accepts 3000000000 without an error.
  if (errno || end == p || v < INT_MIN || v > INT_MAX) return false;
  x = static_cast<int>(v);
  return true;
}

// A tag followed by no number at all is rejected (the conversion reports
// it only through its end pointer), like every other failed conversion.
bool parse_double(const char* buf, const char* tag, double& x) noexcept {
  const char* p = strstr(buf, tag);
  if (!p) return false;
  p += strlen(tag);
  char* end;
  errno = 0;
  double v = strtod(p, &end);
  if (errno || end == p || !kavri_is_finite(v)) return false;
  x = v;
  return true;
}

// The return value says whether the flag was found, 'b' what it says: "<x>0</x>" returns true with
// b false. The empty-element forms are tried first and win even if a "<x>0" stands earlier in the
// buffer.
bool parse_bool(const char* buf, const char* name, bool& b) noexcept {
  if (!strstr(buf, name)) return false;
  std::string n(name);
  if (strstr(buf, ("<" + n + "/>").c_str()) || strstr(buf, ("<" + n + " />").c_str())) {
    b = true;
    return true;
  }
  std::string open = "<" + n + ">";
  const char* p = strstr(buf, open.c_str());
  if (!p) return false;
  p += open.size();
  char* end;
  errno = 0;
  long v = strtol(p, &end, 0);
  if (errno || end == p) return false;
  b = v != 0;
  return true;
}

void parse_attr(const char* buf, const char* name, char* dest, int len) noexcept {
  if (len < 1) return;
  // Cleared first so that each later early return leaves an empty string. Unlike parse_str, the
  // value is neither stripped nor decoded.
  dest[0] = '\0';
  const char* p = strstr(buf, name);
  if (!p) return;
  const char* q1 = strchr(p, '"');
  if (!q1) return;
  const char* q2 = strchr(q1 + 1, '"');
  if (!q2) return;
  size_t n = static_cast<size_t>(q2 - q1 - 1);
  if (n > static_cast<size_t>(len) - 1) n = static_cast<size_t>(len) - 1;
  memcpy(dest, q1 + 1, n);
  dest[n] = '\0';
}

// 'in' moves past the whole line even when the copy was cut, so the next call starts at the next
// line and not in the remainder.
char* sgets(char* buf, int len, const char*& in) noexcept {
  if (len < 1) return nullptr;
  const char* nl = strchr(in, '\n');
  if (!nl) return nullptr;
  size_t n = static_cast<size_t>(nl - in);
  if (n > static_cast<size_t>(len) - 1) n = static_cast<size_t>(len) - 1;
  memcpy(buf, in, n);
  buf[n] = '\0';
  in = nl + 1;
  return buf;
}

// A char*& cannot bind to const char*&, hence the detour through a local pointer. On failure that
// pointer is unchanged, and so is 'in'.
char* sgets(char* buf, int len, char*& in) noexcept {
  const char* p = in;
  char* r = sgets(buf, len, p);
  in = const_cast<char*>(p);
  return r;
}

int copy_element_contents(MIOFILE& in, const char* end_tag, std::string& out) noexcept {
  // Earlier content of 'out' is dropped; at end of input it keeps the pieces read so far.
  out.clear();
  char line[TAG_PARSE_LINE_LEN];
  while (in.fgets(line, sizeof line)) {
    if (strstr(line, end_tag)) return 0;
    out += line;
  }
  fprintf(stderr, "copy_element_contents(): no end tag\n");
  return ERR_XML_PARSE;
}

int copy_element_contents(MIOFILE& in, const char* end_tag, char* dest, int len) noexcept {
  if (len < 1) return ERR_XML_PARSE;
  dest[0] = '\0';
  char* p = dest;  // end of what was copied so far
  char line[TAG_PARSE_LINE_LEN];
  while (in.fgets(line, sizeof line)) {
    if (strstr(line, end_tag)) return 0;
    int n = static_cast<int>(strlen(line));
    // 'len' is the room left from 'p' on, including the NUL. Testing before the copy keeps the
    // earlier lines whole and terminated when one is refused.
    if (n >= len - 1) return ERR_XML_PARSE;
    memcpy(p, line, static_cast<size_t>(n) + 1);
    p += n;
    len -= n;
  }
  return ERR_XML_PARSE;
}

// Reads single characters so that the stream stops right behind the end tag. After each one the
// tail of 'out' is compared: for "x</a>" the match comes at size 5, and erasing from 5 - 4 leaves
// "x". An empty end tag succeeds without reading.
int copy_element_contents(FILE* in, const char* end_tag, std::string& out) noexcept {
  out.clear();
  size_t n = strlen(end_tag);
  if (n == 0) return 0;
  for (;;) {
    int c = getc(in);
    if (c == EOF) return ERR_XML_PARSE;
    out += static_cast<char>(c);
    if (out.size() >= n && out.compare(out.size() - n, n, end_tag) == 0) {
      out.erase(out.size() - n);
      return 0;
    }
  }
}

namespace {

// A heap string that knows its length, so that appending line after line
// costs linear time (strcatdup measures the whole string on every call).
struct HEAP_TEXT {
  char* p = nullptr;
  size_t len = 0;
  size_t cap = 0;
  int append(const std::string& text) {
    if (len + text.size() + 1 > cap) {
      // Doubles the capacity unless the text needs more: 4 bytes into an empty buffer allocate 5,
      // and 3 more need 8 but get 10. There is no destructor, so whoever holds 'p' must free it.
      size_t want = cap * 2 > len + text.size() + 1 ? cap * 2 : len + text.size() + 1;
      char* q = static_cast<char*>(realloc(p, want));
      // A failed realloc leaves the old block valid and still in 'p', so the caller can free it.
      if (!q) return ERR_MALLOC;
      p = q;
      cap = want;
    }
    memcpy(p + len, text.c_str(), text.size() + 1);
    len += text.size();
    return 0;
  }
};

}  // namespace

int dup_element(FILE* in, const char* name, char** out) noexcept {
  std::string n(name);
  std::string end_text = "</" + n + ">";
  HEAP_TEXT text;
  int rc = text.append("<" + n + ">\n");
  char line[TAG_PARSE_LINE_LEN];
  while (rc == 0 && fgets(line, sizeof line, in)) {
    if (strstr(line, end_text.c_str())) {
      // Only the end tag is written; other text on that line is not copied.
      rc = text.append(end_text + "\n");
      if (rc) break;
      *out = text.p;
      return 0;
    }
    rc = text.append(line);
  }
  // Reached on a failed append or at end of file; rc tells the two apart. 'p' may be null here,
  // which free accepts.
  free(text.p);
  return rc ? rc : ERR_XML_PARSE;
}

int strcatdup(char*& p, const char* text) noexcept {
  size_t have = p ? strlen(p) : 0;
  size_t add = strlen(text);
  // realloc of a null pointer allocates afresh. 'text' must not point into 'p', because the block
  // may move before the copy.
  char* q = static_cast<char*>(realloc(p, have + add + 1));
  if (!q) return ERR_MALLOC;
  memcpy(q + have, text, add + 1);
  p = q;
  return 0;
}

void replace_element_contents(char* buf, const char* start, const char* end,
                              const char* replacement) noexcept {
  char* p = strstr(buf, start);
  if (!p) return;
  p += strlen(start);
  char* q = strstr(p, end);
  if (!q) return;
  // The tail is saved before the replacement is written, since a longer replacement would
  // overwrite it.
  char tail[REPLACE_TAIL_LEN];
  size_t n = strnlen(q, sizeof tail - 1);
  memcpy(tail, q, n);
  tail[n] = '\0';
  size_t r = strlen(replacement);
  memmove(p, replacement, r);
  memcpy(p + r, tail, n + 1);
}

// With no section for the name, "a<venue name="x">b</venue>c" becomes "ac". 'in' and 'out' must
// not overlap, as strcpy and memcpy are used on them.
void extract_venue(const char* in, const char* venue_name, char* out) noexcept {
  std::string open = std::string("<venue name=\"") + venue_name + "\">";
  const char* p = strstr(in, open.c_str());
  if (p) {
    // The venue's own section: everything after its start tag, up to the
    // closing tag's name.
    strcpy(out, p + open.size());
    char* q = strstr(out, VENUE_CLOSE_PREFIX);
    if (q) *q = '\0';
    return;
  }
  // No such venue: the text with every venue section removed.
  char* w = out;
  const char* r = in;
  for (;;) {
    const char* v = strstr(r, VENUE_OPEN);
    if (!v) {
      strcpy(w, r);
      return;
    }
    memcpy(w, r, static_cast<size_t>(v - r));
    w += v - r;
    const char* close = strstr(v, VENUE_CLOSE);
    // An unclosed section runs to the end of the text, so everything from its start tag on is left
    // out.
    if (!close) {
      *w = '\0';
      return;
    }
    r = close + strlen(VENUE_CLOSE);
  }
}

int copy_stream(FILE* in, FILE* out) noexcept {
  char buf[COPY_STREAM_CHUNK];
  for (;;) {
    size_t n = fread(buf, 1, sizeof buf, in);
    if (n && fwrite(buf, 1, n, out) != n) return ERR_FWRITE;
    // A full piece may not be the last one: an input of exactly 1024 bytes takes a second read,
    // which returns 0 and ends the loop.
    if (n < sizeof buf) return 0;
  }
}
