// lib/tag_parse_test.cpp - values found by searching for tags in text.
#include "lib/tag_parse.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "lib/error_numbers.h"

namespace {

// A read-only FILE* over 'text' (which must outlive it).
FILE* mem_file(std::string& text) { return fmemopen(text.data(), text.size(), "r"); }

// Each row goes through both overloads. A failed parse must leave the destination as it was, which
// the preset "unchanged" makes visible.
TEST(TagParse, ParseStr) {
  struct Case {
    const char* buf;
    int destlen;
    bool ok;
    const char* want;
  };
  const Case cases[] = {
      {"<x><soft_link>  \n/a/b \n</soft_link>", 64, true, "/a/b"},
      {"<soft_link>a &amp; b</soft_link>", 64, true, "a & b"},
      {"<soft_link>abcdef</soft_link>", 4, true, "abc"},
      {"<soft_link>abc</soft_link>", 4, true, "abc"},
      {"<soft_link>x<b>y</b></soft_link>", 64, true, "x"},  // stops at the first "<"
      {"<soft_link>no end", 64, false, "unchanged"},
      {"no tag", 64, false, "unchanged"},
      {"<soft_link></soft_link>", 64, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.buf);
    char dest[64] = "unchanged";
    EXPECT_EQ(c.ok, parse_str(c.buf, "<soft_link>", dest, c.destlen));
    EXPECT_STREQ(c.want, dest);
    std::string s = "unchanged";
    EXPECT_EQ(c.ok, parse_str(c.buf, "<soft_link>", s));
    // The string form ignores destlen and works with 1024 bytes, so the rows with destlen 4 are
    // not compared for it.
    if (c.destlen == 64) {
      EXPECT_EQ(c.want, s);
    }
  }
  // A tag given without its ">" takes the content after the first ">".
  char dest[16];
  // The first ">" after "<link" closes the start tag, so the attribute is skipped and "v" is the
  // content.
  EXPECT_TRUE(parse_str("<link a=\"1\">v</link>", "<link", dest, sizeof dest));
  EXPECT_STREQ("v", dest);
  // The string form holds at most 1023 characters.
  std::string big = "<s>" + std::string(2000, 'b') + "</s>";
  std::string s;
  EXPECT_TRUE(parse_str(big.c_str(), "<s>", s));
  EXPECT_EQ(std::string(1023, 'b'), s);
}

TEST(TagParse, Numbers) {
  struct Case {
    const char* buf;
    bool int_ok;
    int int_value;
    bool double_ok;
    double double_value;
  };
  // The two conversions differ on the same text: "010" is octal 8 as an integer with base 0 but
  // decimal 10 as a double, and "1e999" gives 1 as an integer, which stops at the "e", but
  // overflows as a double.
  const Case cases[] = {
      {"<wss>0x10</wss>", true, 16, true, 16},
      {"<wss>010</wss>", true, 8, true, 10},
      {"<wss> -5</wss>", true, -5, true, -5},
      {"<wss>12abc", true, 12, true, 12},  // conversion stops at the first non-digit
      {"<wss>2.5e3", true, 2, true, 2500},
      {"<wss>4294967296</wss>", false, 0, true, 4294967296.0},
      {"<wss>abc</wss>", false, 0, false, 0},
      {"<wss></wss>", false, 0, false, 0},
      {"<wss>1e999</wss>", true, 1, false, 0},
      {"<wss>inf</wss>", false, 0, false, 0},
      {"<wss>nan</wss>", false, 0, false, 0},
      {"<max_wss>7</max_wss>", false, 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.buf);
    // 99 is not an expected value in any row, so it shows that a failed parse left the variable
    // alone.
    int i = 99;
    EXPECT_EQ(c.int_ok, parse_int(c.buf, "<wss>", i));
    EXPECT_EQ(c.int_ok ? c.int_value : 99, i);
    double d = 99;
    EXPECT_EQ(c.double_ok, parse_double(c.buf, "<wss>", d));
    EXPECT_EQ(c.double_ok ? c.double_value : 99, d);
  }
}

TEST(TagParse, ParseBool) {
  struct Case {
    const char* buf;
    bool ok;
    bool value;
  };
  const Case cases[] = {
      {"<a/><flag/>", true, true},
      {"<flag />", true, true},
      {"<flag>0</flag>", true, false},
      {"<flag>3</flag>", true, true},
      {"<flag>yes</flag>", false, false},
      {"<flagged>1</flagged>", false, false},  // the name occurs, the tag does not
      {"nothing", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.buf);
    // Running from both starting values tells a result that was written apart from one that merely
    // kept its old value.
    for (bool initial : {false, true}) {
      bool b = initial;
      EXPECT_EQ(c.ok, parse_bool(c.buf, "flag", b));
      EXPECT_EQ(c.ok ? c.value : initial, b);
    }
  }
}

TEST(TagParse, ParseAttrAndMatchTag) {
  const char* buf = "<venue name=\"home\" other=\"x\">";
  char dest[16] = "junk";
  parse_attr(buf, "name", dest, sizeof dest);
  EXPECT_STREQ("home", dest);
  parse_attr(buf, "name", dest, 3);
  EXPECT_STREQ("ho", dest);
  parse_attr(buf, "missing", dest, sizeof dest);
  EXPECT_STREQ("", dest);
  parse_attr("name=\"open", "name", dest, sizeof dest);
  EXPECT_STREQ("", dest);
  EXPECT_TRUE(match_tag(buf, "other="));
  EXPECT_FALSE(match_tag(buf, "<other>"));
}

TEST(TagParse, Sgets) {
  const char* text = "first line\nsecond";
  const char* in = text;
  char buf[6];
  ASSERT_NE(nullptr, sgets(buf, sizeof buf, in));
  EXPECT_STREQ("first", buf);  // cut to len - 1
  // "first line\n" is 11 bytes: 'in' passes the whole line although only 5 characters of it
  // fitted.
  EXPECT_EQ(text + 11, in);
  EXPECT_EQ(nullptr, sgets(buf, sizeof buf, in));
  EXPECT_EQ(text + 11, in);
}

TEST(TagParse, CopyElementContentsMiofile) {
  MIOFILE in;
  in.init_buf_read("  <a>1</a>\n  <b>2</b>\n</project>\nafter\n");
  // The old text must be gone afterwards: out is cleared before the first line is added.
  std::string out = "old";
  EXPECT_EQ(0, copy_element_contents(in, "</project>", out));
  EXPECT_EQ("  <a>1</a>\n  <b>2</b>\n", out);
  char buf[16];
  // Nothing past the line with the end tag was consumed, so the next line is still there to read.
  ASSERT_NE(nullptr, in.fgets(buf, sizeof buf));
  EXPECT_STREQ("after\n", buf);

  MIOFILE none;
  none.init_buf_read("x\ny\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(ERR_XML_PARSE, copy_element_contents(none, "</project>", out));
  EXPECT_EQ("copy_element_contents(): no end tag\n", testing::internal::GetCapturedStderr());

  // From a file, long lines arrive in 255-byte pieces, each tested on its
  // own: an end tag split across two pieces is not seen. From memory the
  // rest of an over-long line is skipped.
  std::string split = std::string(253, 'l') + "</e>\n";
  // The first 255-byte piece is 253 times 'l' plus "</", the second is "e>\n"; neither holds
  // "</e>", so both are copied and out equals the input.
  FILE* f = mem_file(split);
  MIOFILE file_lines;
  file_lines.init_file(f);
  testing::internal::CaptureStderr();
  EXPECT_EQ(ERR_XML_PARSE, copy_element_contents(file_lines, "</e>", out));
  EXPECT_EQ(split, out);
  fclose(f);
  MIOFILE mem_lines;
  mem_lines.init_buf_read(split.c_str());
  EXPECT_EQ(ERR_XML_PARSE, copy_element_contents(mem_lines, "</e>", out));
  // Here out holds just the first 255 bytes: the last part of the end tag lies in the skipped
  // rest.
  EXPECT_EQ(split.substr(0, 255), out);
  testing::internal::GetCapturedStderr();
}

TEST(TagParse, CopyElementContentsBuffer) {
  struct Case {
    const char* text;
    int len;
    int rc;
    const char* want;
  };
  const Case cases[] = {
      {"ab\ncd\n</e>\n", 16, 0, "ab\ncd\n"},
      {"ab\ncd\n</e>\n", 7, ERR_XML_PARSE, "ab\n"},  // "cd\n" needs len - 1 < 3 left
      {"ab\ncd\n</e>\n", 8, 0, "ab\ncd\n"},
      {"ab\n", 16, ERR_XML_PARSE, "ab\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.len);
    MIOFILE in;
    in.init_buf_read(c.text);
    char dest[16] = "junk";
    EXPECT_EQ(c.rc, copy_element_contents(in, "</e>", dest, c.len));
    EXPECT_STREQ(c.want, dest);
  }
}

TEST(TagParse, CopyElementContentsFile) {
  std::string text = "<x>1</x></e>Z";
  FILE* f = mem_file(text);
  std::string out;
  EXPECT_EQ(0, copy_element_contents(f, "</e>", out));
  EXPECT_EQ("<x>1</x>", out);
  EXPECT_EQ('Z', getc(f));  // nothing after the end tag was read
  fclose(f);

  // The end tag closes at the last byte, so it must be recognized before end of file is met.
  std::string last = "v</e>";
  f = mem_file(last);
  EXPECT_EQ(0, copy_element_contents(f, "</e>", out));
  EXPECT_EQ("v", out);
  fclose(f);

  std::string none = "v</f>";
  f = mem_file(none);
  EXPECT_EQ(ERR_XML_PARSE, copy_element_contents(f, "</e>", out));
  fclose(f);
}

TEST(TagParse, DupElement) {
  // Starts behind "<prefs", where a reader stands after the name; the rest of the start tag is
  // then simply the first line copied.
  std::string text = " attr=\"1\">\n<a>1</a>\nx</prefs> tail\nnext\n";
  FILE* f = mem_file(text);
  char* out = nullptr;
  ASSERT_EQ(0, dup_element(f, "prefs", &out));
  // The start and end tags are written anew, so the "x" and " tail" around "</prefs>" do not
  // appear.
  EXPECT_STREQ("<prefs>\n attr=\"1\">\n<a>1</a>\n</prefs>\n", out);
  free(out);
  char buf[16];
  ASSERT_NE(nullptr, fgets(buf, sizeof buf, f));
  EXPECT_STREQ("next\n", buf);
  fclose(f);

  std::string open = "<a>\n";
  f = mem_file(open);
  out = nullptr;
  EXPECT_EQ(ERR_XML_PARSE, dup_element(f, "prefs", &out));
  // out is set only on success; the partial copy is freed inside.
  EXPECT_EQ(nullptr, out);
  fclose(f);
}

TEST(TagParse, Strcatdup) {
  char* p = nullptr;
  ASSERT_EQ(0, strcatdup(p, "ab"));
  ASSERT_EQ(0, strcatdup(p, ""));
  ASSERT_EQ(0, strcatdup(p, "cd"));
  EXPECT_STREQ("abcd", p);
  free(p);
}

TEST(TagParse, ReplaceElementContents) {
  char buf[64] = "<p><a>old</a><b>x</b></p>";
  // The text grows from 25 to 31 characters, so buf is declared larger than its initial content
  // needs.
  replace_element_contents(buf, "<a>", "</a>", "new value");
  EXPECT_STREQ("<p><a>new value</a><b>x</b></p>", buf);
  replace_element_contents(buf, "<a>", "</a>", "");
  EXPECT_STREQ("<p><a></a><b>x</b></p>", buf);
  replace_element_contents(buf, "<c>", "</c>", "y");
  EXPECT_STREQ("<p><a></a><b>x</b></p>", buf);
  replace_element_contents(buf, "<b>", "</a>", "y");  // end must follow start
  EXPECT_STREQ("<p><a></a><b>x</b></p>", buf);
}

TEST(TagParse, ExtractVenue) {
  struct Case {
    const char* in;
    const char* venue;
    const char* want;
  };
  // A named section that exists is returned alone, without the common text. Otherwise the sections
  // are cut out and what surrounds them is joined, as in the "work" row. An unclosed section runs
  // to the end of the text: it is dropped whole when not asked for and returned whole when it is.
  const Case cases[] = {
      {"<a>1</a><venue name=\"home\"><a>2</a></venue><b>3</b>", "home", "<a>2</a>"},
      {"<a>1</a><venue name=\"home\"><a>2</a></venue><b>3</b>", "work", "<a>1</a><b>3</b>"},
      {"<a>1</a><venue name=\"x\">2</venue><c/><venue name=\"y\">3</venue>", "", "<a>1</a><c/>"},
      {"<a>1</a><venue name=\"x\">unclosed", "work", "<a>1</a>"},
      {"no venues", "home", "no venues"},
      {"<venue name=\"home\">open", "home", "open"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    char out[128] = "junk";
    extract_venue(c.in, c.venue, out);
    EXPECT_STREQ(c.want, out);
  }
}

TEST(TagParse, CopyStream) {
  // Covers no data, exactly one 1024-byte piece, whose end shows only in a following empty read,
  // and 3000 = 2 * 1024 + 952.
  for (size_t n : {size_t{0}, size_t{1024}, size_t{3000}}) {
    SCOPED_TRACE(n);
    std::string text(n, 'q');
    // As 7 is odd, i * 7 runs through all 256 byte values, zero included, so the copy cannot
    // depend on NUL termination.
    for (size_t i = 0; i < n; i++) text[i] = static_cast<char>(i * 7);
    FILE* in = fmemopen(text.data(), n ? n : 1, "r");
    ASSERT_NE(nullptr, in);
    if (n == 0) fgetc(in);  // fmemopen needs a size: read past the one byte
    char* data = nullptr;
    size_t len = 0;
    FILE* out = open_memstream(&data, &len);
    EXPECT_EQ(0, copy_stream(in, out));
    // data and len are final only once the memory stream is flushed or closed.
    fclose(out);
    EXPECT_EQ(n ? text : std::string(), std::string(data, len));
    free(data);
    fclose(in);
  }
  FILE* in = fmemopen(const_cast<char*>("data"), 4, "r");
  FILE* full = fopen("/dev/full", "w");
  ASSERT_NE(nullptr, full);
  // Unbuffered, so the write to /dev/full fails inside fwrite; with a buffer the 4 bytes would be
  // accepted and the error would surface only at fclose.
  setvbuf(full, nullptr, _IONBF, 0);
  EXPECT_EQ(ERR_FWRITE, copy_stream(in, full));
  fclose(full);
  fclose(in);
}

}  // namespace
