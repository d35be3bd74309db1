// fuzz/xml_parser_fuzz.cpp - the XML tokenizer driven like a record reader.
//
// The input is read once from memory and once through a FILE*; every start
// tag is offered to one of the parse operations (chosen in turn), the rest
// are skipped or copied, and every text token goes through the escaping
// functions, whose round trip is checked.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lib/miofile.h"
#include "lib/xml_escape.h"
#include "lib/xml_parser.h"

namespace {

void check(bool ok) {
  if (!ok) abort();
}

// Escape and unescape a token; where the text has no control bytes that
// escaping drops, unescaping must restore it exactly.
void exercise_text(const char* text) {
  size_t n = strlen(text);
  std::vector<char> out(n * 6 + 8);
  xml_escape(text, out.data(), static_cast<int>(out.size()));
  bool lossless = true;
  for (size_t i = 0; i < n; i++) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') lossless = false;
  }
  std::string back = out.data();
  xml_unescape(back);
  if (lossless) check(back == text);
  non_ascii_escape(text, out.data(), static_cast<int>(out.size()));
  std::string back2 = out.data();
  xml_unescape(back2);

  // Short buffers: the output stays inside them.
  for (int len : {1, 8, 9, 20}) {
    std::vector<char> small(static_cast<size_t>(len) + 1, '#');
    xml_escape(text, small.data(), len);
    check(strnlen(small.data(), static_cast<size_t>(len)) < static_cast<size_t>(len));
    check(small[static_cast<size_t>(len)] == '#');
  }

  std::string raw = text;
  xml_unescape(raw.data());
  check(strlen(raw.c_str()) <= n);

  std::vector<char> edit(n + 16 + 1);
  memcpy(edit.data(), text, n + 1);
  str_replace(edit.data(), "<", "&lt;");  // grows by at most 3 bytes
  remove_element(edit.data(), "a", "b");
}

void drive(MIOFILE& in) {
  XML_PARSER xp(&in);
  xp.parse_start("root");
  char attr[64];
  int turn = 0;
  while (!xp.get_tag(attr, sizeof attr)) {
    check(strlen(xp.tag_text) <= static_cast<size_t>(XML_TAG_CUT_LEN));
    if (!xp.is_tag) {
      exercise_text(xp.tag_text);
      continue;
    }
    std::string name = xp.tag_text;
    // Offer the element to an operation under its own name, so that the
    // operation actually reads; the self-closing form as its bare name.
    if (!name.empty() && name.back() == '/') name.pop_back();
    bool done = false;
    switch (turn++ % 9) {
      case 0: {
        char buf[32];
        done = xp.parse_str(name.c_str(), buf, sizeof buf);
        if (done) check(strlen(buf) < sizeof buf);
        break;
      }
      case 1: {
        std::string s;
        done = xp.parse_string(name.c_str(), s);
        break;
      }
      case 2: {
        int v = 0;
        done = xp.parse_int(name.c_str(), v);
        break;
      }
      case 3: {
        unsigned long v = 0;
        done = xp.parse_ulong(name.c_str(), v);
        break;
      }
      case 4: {
        unsigned long long v = 0;
        done = xp.parse_ulonglong(name.c_str(), v);
        break;
      }
      case 5: {
        double v = 0;
        done = xp.parse_double(name.c_str(), v);
        break;
      }
      case 6: {
        bool v = false;
        done = xp.parse_bool(name.c_str(), v);
        break;
      }
      case 7: {
        std::string out;
        done = xp.copy_element(out) == 0;
        break;
      }
      default: {
        char tiny[2];
        done = xp.parse_str(name.c_str(), tiny, sizeof tiny);
        break;
      }
    }
    if (done) check(xp.is_tag);
    if (!done) xp.skip_unexpected(xp.tag_text, false, "fuzz");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);

  MIOFILE mem;
  mem.init_buf_read(text.c_str());
  drive(mem);

  if (size > 0) {
    std::string copy = text;
    FILE* f = fmemopen(copy.data(), copy.size(), "r");
    if (f) {
      MIOFILE file;
      file.init_file(f);
      drive(file);
      fclose(f);
    }
  }

  // Line-oriented skipping over the same text.
  MIOFILE lines;
  lines.init_buf_read(text.c_str());
  char line[256];
  while (lines.fgets(line, sizeof line)) skip_unrecognized(line, lines);
  return 0;
}
