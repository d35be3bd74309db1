// lib/xml_escape_test.cpp - escaping, unescaping and in-place edits.
#include "lib/xml_escape.h"

#include <gtest/gtest.h>

#include <string>

#include "lib/str_util.h"

namespace {

TEST(XmlEscape, Escape) {
  struct Case {
    const char* in;
    const char* xml;
    const char* non_ascii;
  };
  const Case cases[] = {
      {"plain > \"'", "plain > \"'", "plain > \"'"},
      {"a&b<c", "a&amp;b&lt;c", "a&b<c"},
      {"t\tn\nr\r", "t&#9;n&#10;r&#13;", "t\tn\nr\r"},
      {"\x01x\x1f\x7f", "x\x7f", "\x01x\x1f\x7f"},  // other control bytes disappear
      {"\xc3\xa9", "&#195;&#169;", "&#195;&#169;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    char out[64];
    xml_escape(c.in, out, sizeof out);
    EXPECT_STREQ(c.xml, out);
    non_ascii_escape(c.in, out, sizeof out);
    EXPECT_STREQ(c.non_ascii, out);
  }
}

TEST(XmlEscape, EscapeStopsShortOfTheBuffer) {
  // Output stops once it is more than len - 8 bytes long; nothing is ever
  // written past the buffer, whatever the input.
  for (int len = 1; len <= 24; len++) {
    SCOPED_TRACE(len);
    std::string buf(static_cast<size_t>(len) + 16, '#');
    xml_escape("\xff\xff\xff\xff\xff\xff\xff\xff", buf.data(), len);
    size_t n = strlen(buf.c_str());
    EXPECT_LT(n, static_cast<size_t>(len));
    EXPECT_EQ(std::string(16, '#'), buf.substr(static_cast<size_t>(len)));
    EXPECT_EQ(0u, n % 6);  // whole references only
  }
  char out[16];
  xml_escape("abcdefghijklmnop", out, sizeof out);
  EXPECT_STREQ("abcdefghi", out);
}

TEST(XmlEscape, Unescape) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {"&lt;&gt;&quot;&apos;&amp;", "<>\"'&"},
      {"&amp;lt;", "&lt;"},  // decoded once
      {"&#65;B", "AB"},
      {"&#65 B", "A B"},   // no semicolon anywhere later
      {"&#65 B;C", "AC"},  // resumes after the next semicolon
      {"&#321;", "A"},     // low 8 bits
      {"&#x41;rest", ""},  // hexadecimal reads as 0: the text ends
      {"&#0;rest", ""},
      {"a & b &unknown; &lt", "a & b &unknown; &lt"},
      {"&#195;&#169;", "\xc3\xa9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    char buf[64];
    bounded_copy(buf, c.in);
    xml_unescape(buf);
    EXPECT_STREQ(c.want, buf);
    std::string s = c.in;
    xml_unescape(s);
    EXPECT_EQ(c.want, s);
  }
}

TEST(XmlEscape, UnescapeInvertsEscape) {
  std::string all;
  for (int c = 1; c < 256; c++) {
    if (c >= 0x20 || c == '\t' || c == '\n' || c == '\r') all += static_cast<char>(c);
  }
  std::string out(all.size() * 6 + 8, '\0');
  xml_escape(all.c_str(), out.data(), static_cast<int>(out.size()));
  std::string back = out.c_str();
  xml_unescape(back);
  EXPECT_EQ(all, back);

  // Many references with no semicolon anywhere still decode in one pass.
  std::string many;
  for (int i = 0; i < 100000; i++) many += "&#66";
  xml_unescape(many);
  EXPECT_EQ(std::string(100000, 'B'), many);
}

TEST(XmlEscape, StrReplace) {
  char buf[64] = "one two three two";
  EXPECT_EQ(1, str_replace(buf, "two", "2222"));
  EXPECT_STREQ("one 2222 three two", buf);
  EXPECT_EQ(1, str_replace(buf, "one ", ""));
  EXPECT_STREQ("2222 three two", buf);
  EXPECT_EQ(0, str_replace(buf, "four", "4"));
  EXPECT_STREQ("2222 three two", buf);

  // A tail longer than 4096 bytes is moved whole.
  std::string big = "<x>" + std::string(5000, 't');
  std::vector<char> text(big.begin(), big.end());
  text.resize(big.size() + 16, '\0');
  EXPECT_EQ(1, str_replace(text.data(), "<x>", "<longer>"));
  EXPECT_EQ("<longer>" + std::string(5000, 't'), text.data());
}

TEST(XmlEscape, RemoveElement) {
  struct Case {
    const char* in;
    int rc;
    const char* want;
  };
  const Case cases[] = {
      {"a<b>x</b>c<b>y</b>", 1, "ac<b>y</b>"},
      {"a<b>x", 0, "a<b>x"},
      {"a</b><b>", 0, "a</b><b>"},  // the end must follow the start
      {"<b></b>", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    char buf[64];
    bounded_copy(buf, c.in);
    EXPECT_EQ(c.rc, remove_element(buf, "<b>", "</b>"));
    EXPECT_STREQ(c.want, buf);
  }
}

}  // namespace
