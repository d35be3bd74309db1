// fuzz/tag_parse_fuzz.cpp - the tag-in-text functions over arbitrary text.
//
// An input of the form "tag\x01text" searches 'text' for 'tag' as well as
// for a fixed set of tags; without the separator only the fixed set is
// used. The line readers run over memory and over a FILE*.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lib/miofile.h"
#include "lib/tag_parse.h"

namespace {

// Feeds one input to the tag search, line reading, element copying and in-place editing functions,
// and aborts when a result breaks its bound. The entry point splits the input into tag and text,
// then gives each element copy a fresh stream, since reading uses it up. Memory readers see the
// text up to its first NUL, while the file streams are opened over all its bytes.
void check(bool ok) {
  if (!ok) abort();
}

void search(const char* buf, const char* tag, const char* name) {
  match_tag(buf, tag);
  char small[8];
  if (parse_str(buf, tag, small, sizeof small)) check(strlen(small) < sizeof small);
  std::string s;
  parse_str(buf, tag, s);
  check(s.size() < static_cast<size_t>(TAG_PARSE_STR_LEN));
  int i;
  parse_int(buf, tag, i);
  double d;
  // Infinity minus infinity and NaN minus NaN are both NaN, so the difference is 0 for finite
  // values only.
  if (parse_double(buf, tag, d)) check(d - d == 0);  // finite
  bool b;
  parse_bool(buf, name, b);
  char attr[5];
  parse_attr(buf, name, attr, sizeof attr);
  // Unlike the buffer of parse_str above, this one must be terminated even when no attribute was
  // found.
  check(strlen(attr) < sizeof attr);
}

// Returns null for empty text, which callers skip. The stream reads the string's own storage, so
// the string must outlive it.
FILE* file_over(std::string& text) {
  return text.empty() ? nullptr : fmemopen(text.data(), text.size(), "r");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  std::string tag = "<a>";
  std::string text = input;
  size_t sep = input.find('\x01');
  // A separator at offset 64 or later stays in the text, and the default tag is kept.
  if (sep != std::string::npos && sep < 64) {
    tag = input.substr(0, sep);
    text = input.substr(sep + 1);
  }
  const char* buf = text.c_str();
  size_t len = strlen(buf);

  search(buf, tag.c_str(), tag.c_str());
  for (const char* t : {"<soft_link>", "<", ">", "", "<a"}) search(buf, t, "a");

  // sgets walks every line.
  const char* in = buf;
  char line[16];
  while (sgets(line, sizeof line, in)) check(strlen(line) < sizeof line);

  // Element copies over memory and over a file.
  const char* end_tag = tag.empty() ? "</a>" : tag.c_str();
  {
    MIOFILE mem;
    mem.init_buf_read(buf);
    std::string out;
    copy_element_contents(mem, end_tag, out);
  }
  for (int cap : {1, 2, 40}) {
    MIOFILE mem;
    mem.init_buf_read(buf);
    // One byte beyond the stated capacity acts as a guard: with cap 1 only the terminator fits, at
    // index 0, and index 1 must stay '#'.
    std::vector<char> dest(static_cast<size_t>(cap) + 1, '#');
    copy_element_contents(mem, end_tag, dest.data(), cap);
    check(strnlen(dest.data(), static_cast<size_t>(cap)) < static_cast<size_t>(cap));
    check(dest[static_cast<size_t>(cap)] == '#');
  }
  {
    std::string copy = text;
    if (FILE* f = file_over(copy)) {
      MIOFILE file;
      file.init_file(f);
      std::string out;
      copy_element_contents(file, end_tag, out);
      fclose(f);
    }
  }
  {
    std::string copy = text;
    if (FILE* f = file_over(copy)) {
      std::string out;
      copy_element_contents(f, end_tag, out);
      fclose(f);
    }
  }
  {
    std::string copy = text;
    if (FILE* f = file_over(copy)) {
      char* out = nullptr;
      if (dup_element(f, "a", &out) == 0) free(out);
      fclose(f);
    }
  }

  // In-place edits with the room their callers must give.
  {
    std::vector<char> out(len + 1);
    extract_venue(buf, "home", out.data());
    check(strlen(out.data()) <= len);
    extract_venue(buf, tag.c_str(), out.data());
    check(strlen(out.data()) <= len);
  }
  {
    const char* replacement = "<r>replacement</r>";
    // Room for the whole text plus the replacement, even if nothing is cut out: 7 characters of
    // text get 7 + 18 + 1 = 26 bytes.
    std::vector<char> edit(len + strlen(replacement) + 1);
    memcpy(edit.data(), buf, len + 1);
    replace_element_contents(edit.data(), "<a>", "</a>", replacement);
  }
  {
    char* p = nullptr;
    if (strcatdup(p, buf) == 0 && strcatdup(p, tag.c_str()) == 0) {
      check(strlen(p) == len + strlen(tag.c_str()));
    }
    free(p);
  }
  {
    std::string copy = input;
    if (FILE* f = file_over(copy)) {
      char* out = nullptr;
      size_t out_len = 0;
      FILE* o = open_memstream(&out, &out_len);
      if (o) {
        check(copy_stream(f, o) == 0);
        // Closing the stream flushes it and brings out and out_len up to date, so it must come
        // before the comparison.
        fclose(o);
        check(out_len == input.size() && memcmp(out, input.data(), out_len) == 0);
        free(out);
      }
      fclose(f);
    }
  }
  return 0;
}
