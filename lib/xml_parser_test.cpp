// lib/xml_parser_test.cpp - the XML tokenizer and its parse operations.
#include "lib/xml_parser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "lib/error_numbers.h"
#include "test_support/mem_doc.h"

namespace {

using kavri_test::MemDoc;

// Every token of 'doc' as "<name>" for tags and "text" for the rest.
std::string tokens(const std::string& doc, std::vector<std::string>* attrs = nullptr) {
  MemDoc d(doc);
  std::string out;
  char attr[64];
  // The loop ends when get_tag returns true, which is the end of input or a token too long for
  // tag_text. The expected string therefore stops at the last token read whole: "<a>trailing text"
  // gives only "<a>|".
  while (!d.xp.get_tag(attr, sizeof attr)) {
    out += d.xp.is_tag ? "<" + std::string(d.xp.tag_text) + ">" : std::string(d.xp.tag_text);
    out += "|";
    // Text tokens add no entry, so attrs[i] belongs to the i-th tag of the document and not to the
    // i-th token.
    if (attrs && d.xp.is_tag) attrs->push_back(attr);
  }
  return out;
}

TEST(XmlParser, Tokens) {
  struct Case {
    // A std::string and not a C string, because one document holds a NUL byte: 8 characters of
    // "<a>x</a>", the NUL and 3 of "<b>" make the 12 passed as its length. Built from a plain
    // literal, it would end at the NUL and the case would test nothing.
    std::string doc;
    const char* want;
  };
  const Case cases[] = {
      {"<a>x</a>", "<a>|x|</a>|"},
      {"  <a>\n  some text \t</a>  ", "<a>|some text|</a>|"},
      {"<a/><b />", "<a/>|<b/>|"},
      {"<a><!-- <b>x</b> --></a>", "<a>|</a>|"},
      {"<!-- c1 --><a><!--c2-->t<!-- c3 --></a>", "<a>|t|</a>|"},
      {"<a>x<!---->y</a>", "<a>|x|y|</a>|"},
      {"<a>--></a>", "<a>|-->|</a>|"},
      {"<a><![CDATA[ <b>&amp; ]] ]]></a>", "<a>|<b>&amp; ]]|</a>|"},
      {"<a><![CDATA[x>y]]></a>", "<a>|x>y|</a>|"},
      {"<?xml version=\"1.0\"?><a/>", "<?xml>|<a/>|"},
      {"<a href=\"x/y\">", "<a/>|"},  // a "/" in a value joins the name
      {"<a>trailing text", "<a>|"},   // text without a following tag is lost
      {"<a", ""},
      {"<a><!-- open", "<a>|"},
      {"<a><![CDATA[open", "<a>|"},
      {std::string("<a>x</a>\0<b>", 12), "<a>|x|</a>|"},
      {"<a>\xff\xfe</a>", "<a>|\xff\xfe|</a>|"},   // 0xFF is not end of input
      {"<a>\xc3\xa9 </a>", "<a>|\xc3\xa9|</a>|"},  // high bytes are not whitespace
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc.c_str());
    EXPECT_EQ(c.want, tokens(c.doc));
  }
}

// Each token knows the line it begins on, whatever scan read the line feeds
// before it: comments, CDATA, skipped elements and the parse operations.
TEST(XmlParser, TokenLines) {
  MemDoc d(
      "<a>\n"                       // 1
      "  <!-- one\n two -->\n"      // 2-3
      "  <n>\n 7\n</n>\n"           // 4-6
      "  <skip><x>\n</x></skip>\n"  // 7-8
      "  <![CDATA[c\nd]]>\n"        // 9-10
      "  text\n"                    // 11
      "</a>\n");                    // 12
  std::vector<std::pair<std::string, int>> seen;
  while (!d.xp.get_tag()) {
    // Noted before any parse operation runs, so that the entry describes the token get_tag
    // returned and not one read while parsing or skipping its content.
    seen.emplace_back(d.xp.tag_text, d.xp.tag_line);
    int n = 0;
    // Offered on every turn: for a token other than "n" the call returns false without reading, so
    // the walk through the document is not disturbed.
    if (d.xp.parse_int("n", n)) {
      EXPECT_EQ(7, n);
      EXPECT_EQ("7", std::string(d.xp.value_text()));
      EXPECT_EQ(6, d.xp.line());
    }
    // Consumes the nested "<x>" and both end tags. Without it "x", "/x" and "/skip" would show up
    // in the list as tokens of their own.
    if (d.xp.match_tag("skip")) d.xp.skip_unexpected("skip", false, "test");
  }
  // A token that spans lines counts from its start: the CDATA section opens on 9 and closes on 10,
  // and is listed as 9. The content and end tag of "n" are absent because parse_int consumed them.
  const std::vector<std::pair<std::string, int>> want = {{"a", 1},    {"n", 4},     {"skip", 7},
                                                         {"c\nd", 9}, {"text", 11}, {"/a", 12}};
  EXPECT_EQ(want, seen);
  // A value that does not convert stays readable for a message.
  MemDoc bad("<weight> heavy </weight>");
  ASSERT_FALSE(bad.xp.get_tag());
  double w = 1;
  EXPECT_FALSE(bad.xp.parse_double("weight", w));
  EXPECT_EQ("heavy", std::string(bad.xp.value_text()));
}

TEST(XmlParser, Attributes) {
  std::vector<std::string> attrs;
  EXPECT_EQ("<a>|<b/>|<c/>|</a>|",
            tokens("<a  x=\"1\"   y='2'><b k=\"v\"/><c k=\"v\" /></a>", &attrs));
  // Three start tags and one end tag; the end tag counts too and must yield an empty string, not
  // the attributes left from the tag before it.
  ASSERT_EQ(4u, attrs.size());
  // The first whitespace after the name is dropped, later whitespace kept.
  EXPECT_EQ(" x=\"1\"   y='2'", attrs[0]);
  // The "/" that closes the tag goes to the name ("b/") and is left out of the attributes. In the
  // next case the space before that "/" does stay.
  EXPECT_EQ("k=\"v\"", attrs[1]);
  EXPECT_EQ("k=\"v\" ", attrs[2]);
  EXPECT_EQ("", attrs[3]);

  // Attribute text beyond the buffer is dropped without an error.
  MemDoc d("<a k=\"0123456789\">");
  // Room for four characters and the terminator, so k="0123456789" is cut to k="0. The cut must
  // affect neither the return value nor the tag's name.
  char small[5];
  ASSERT_FALSE(d.xp.get_tag(small, sizeof small));
  EXPECT_STREQ("a", d.xp.tag_text);
  EXPECT_STREQ("k=\"0", small);

  // Only a tag that ends with "/>" is self-closing; a "/" in an attribute
  // value ends the tag text in "/" as well. Each token is judged anew.
  MemDoc s("<a/><b k=\"v\" / >t<c href=\"x/y\"><d k=\"v/\"></d>");
  std::string seen;
  while (!s.xp.get_tag())
    seen += std::string(s.xp.tag_text) + (s.xp.self_closing() ? "!" : "") + "|";
  // "!" marks the tokens for which self_closing() is true. "b" has a space between "/" and ">" and
  // still counts; "c/" and "d/" end in "/" only because of their attribute values, so they carry
  // no mark, and neither does the text "t".
  EXPECT_EQ("a/!|b/!|t|c/|d/|/d|", seen);
}

TEST(XmlParser, TokenLengthLimits) {
  std::string name247(247, 'n');
  MemDoc cut("<" + name247 + ">");
  ASSERT_FALSE(cut.xp.get_tag());
  EXPECT_EQ(std::string(246, 'n'), cut.xp.tag_text);

  // With its terminator this text fills the 4096 bytes of tag_text exactly. It is read whole and
  // only then cut to 246 characters.
  MemDoc largest("<a>" + std::string(4095, 't') + "</a>");
  ASSERT_FALSE(largest.xp.get_tag());
  ASSERT_FALSE(largest.xp.get_tag());
  EXPECT_EQ(246u, strlen(largest.xp.tag_text));
  // The 3849 characters beyond the cut are gone, not left in the input: the next token is the end
  // tag and not the rest of the text.
  ASSERT_FALSE(largest.xp.get_tag());
  EXPECT_STREQ("/a", largest.xp.tag_text);

  MemDoc over("<a>" + std::string(4096, 't') + "</a>");
  ASSERT_FALSE(over.xp.get_tag());
  // True here although input remains. A caller cannot tell an overflow from the end of input by
  // the return value alone.
  EXPECT_TRUE(over.xp.get_tag());
  EXPECT_TRUE(over.xp.is_tag);  // unchanged by the overflow

  MemDoc over_tag("<" + std::string(4096, 'n') + ">");
  EXPECT_TRUE(over_tag.xp.get_tag());
}

TEST(XmlParser, ParseStart) {
  struct Case {
    const char* doc;
    bool ok;
  };
  const Case cases[] = {
      {"<job_desc>", true},
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<job_desc>", true},
      {"<!-- c --><?xml version=\"1.0\"?><!-- d --><job_desc>", true},
      {"<job_desc attr=\"1\">", true},
      {"<?xml?><?xml?><job_desc>", false},
      {"<other><job_desc>", false},
      {"text<job_desc>", false},
      {"", false},
      {"<?xml?>", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc);
    MemDoc d(c.doc);
    EXPECT_EQ(c.ok, d.xp.parse_start("job_desc"));
    // Holds for success and failure alike: the root's name never reaches tag_text, so callers must
    // go by the return value.
    EXPECT_STREQ("", d.xp.tag_text);
  }
}

// Reads the first start tag of 'doc' and offers it to parse_str with a
// buffer of 'len' bytes.
struct StrResult {
  bool ok;
  std::string value;
  std::string next;  // the token after the element ("" at end)
};
StrResult parse_str_of(const std::string& doc, int len) {
  MemDoc d(doc);
  EXPECT_FALSE(d.xp.get_tag());
  // Filled with '#' so that no terminator is present by chance; the one that ends the value below
  // has to come from parse_str.
  std::vector<char> buf(static_cast<size_t>(len) + 1, '#');
  StrResult r;
  r.ok = d.xp.parse_str("s", buf.data(), len);
  // The buffer is looked at only on success, since a failed call may have left part of the content
  // in it.
  if (r.ok) {
    r.value = buf.data();
    EXPECT_TRUE(d.xp.is_tag);
    EXPECT_EQ('s', d.xp.tag_text[0]);  // "s", or "s/" when self-closing
  }
  // Read after failures too, because the next token shows how far the failed call got in the
  // input.
  if (!d.xp.get_tag()) r.next = d.xp.tag_text;
  return r;
}

TEST(XmlParser, ParseStr) {
  struct Case {
    const char* doc;
    int len;
    bool ok;
    const char* value;
    const char* next;
  };
  // The last column pins down what a failure consumes. In "<s>a<b>x</b></s>" the tag "<b>" is read
  // where "</s>" was expected, so the next token is "x". For "<t>" the name does not match,
  // nothing is read, and the next token is its content "abc".
  const Case cases[] = {
      {"<s>hello</s><n/>", 64, true, "hello", "n/"},
      {"<s>\n   two words \t\n</s>", 64, true, "two words", ""},
      {"<s>   </s>", 64, true, "", ""},
      {"<s></s><n/>", 64, true, "", "n/"},
      {"<s/><n/>", 64, true, "", "n/"},
      {"<s /><n/>", 64, true, "", "n/"},
      {"<s>a&amp;b&lt;c&gt;d&quot;e&apos;f&#65;&#10;g</s>", 64, true, "a&b<c>d\"e'fA\ng", ""},
      {"<s><![CDATA[ a&amp;<b> ]]></s>", 64, true, "a&amp;<b>", ""},
      {"<s><!-- c -->v</s>", 64, true, "v", ""},
      {"<s>v<!-- c --></s>", 64, true, "v", ""},
      {"<s>abc</s>", 4, true, "abc", ""},            // exactly len - 1 fits
      {"<s>abcd</s>", 4, false, "", "/s"},           // one more: rest left in the input
      {"<s>a<!-- c -->b</s>", 64, false, "", "/s"},  // two runs of text
      {"<s>a<b>x</b></s>", 64, false, "", "x"},      // mixed content
      {"<s><b/></s>", 64, false, "", "/s"},
      {"<s>abc</t>", 64, false, "", ""},
      {"<s>abc", 64, false, "", ""},
      {"<t>abc</t>", 64, false, "", "abc"},  // not the element: nothing read
      {"<s/x>abc</s/x>", 64, false, "", "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc);
    StrResult r = parse_str_of(c.doc, c.len);
    EXPECT_EQ(c.ok, r.ok);
    if (c.ok) {
      EXPECT_EQ(c.value, r.value);
    }
    EXPECT_EQ(c.next, r.next);
  }
}

TEST(XmlParser, ParseString) {
  auto run = [](const std::string& doc, std::string& out) {
    MemDoc d(doc);
    EXPECT_FALSE(d.xp.get_tag());
    return d.xp.parse_string("s", out);
  };
  // A marker value: it must be replaced on success, even by an empty string, and survive a
  // failure.
  std::string out = "old";
  EXPECT_TRUE(run("<s> a &lt; b </s>", out));
  EXPECT_EQ("a < b", out);
  out = "old";
  EXPECT_TRUE(run("<s/>", out));
  EXPECT_EQ("", out);

  // 262143 characters and the terminator fill the temporary buffer exactly; the same text with one
  // more character must fail.
  std::string largest(XML_STRING_LEN - 1, 'x');
  EXPECT_TRUE(run("<s>" + largest + "</s>", out));
  EXPECT_EQ(largest, out);
  out = "old";
  EXPECT_FALSE(run("<s>" + largest + "x</s>", out));
  EXPECT_EQ("old", out);
  EXPECT_FALSE(run("<s>a<b/></s>", out));
  EXPECT_EQ("old", out);
}

TEST(XmlParser, Numbers) {
  struct Case {
    const char* element;  // the document "<n>...</n>" in full
    bool int_ok;
    int int_value;
    bool double_ok;
    double double_value;
  };
  // The same text can differ by type: "010" is octal 8 as an int but 10 as a double, and
  // 2147483648 is one too large for an int but fits a double. An empty element is 0, while an
  // empty CDATA section is a token without digits and fails.
  const Case cases[] = {
      {"<n>42</n>", true, 42, true, 42},
      {"<n> -7 </n>", true, -7, true, -7},
      {"<n>0x1A</n>", true, 26, true, 26},
      {"<n>010</n>", true, 8, true, 10},
      {"<n>2147483647</n>", true, 2147483647, true, 2147483647.0},
      {"<n>-2147483648</n>", true, -2147483647 - 1, true, -2147483648.0},
      {"<n>2147483648</n>", false, 0, true, 2147483648.0},
      {"<n>12abc</n>", false, 0, false, 0},
      {"<n>1.5</n>", false, 0, true, 1.5},
      {"<n>1e400</n>", false, 0, false, 0},
      {"<n></n>", true, 0, true, 0},
      {"<n>  </n>", true, 0, true, 0},
      {"<n><![CDATA[ 12 ]]></n>", true, 12, true, 12},
      {"<n><![CDATA[]]></n>", false, 0, false, 0},
      {"<n/>", false, 0, false, 0},
      {"<n>1<b/></n>", false, 0, false, 0},
      {"<n>1", false, 0, false, 0},
      {"<n><b/></n>", false, 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.element);
    {
      MemDoc d(c.element);
      ASSERT_FALSE(d.xp.get_tag());
      // No case has the value 99, so finding it afterwards proves that a failed call left the
      // variable alone.
      int v = 99;
      EXPECT_EQ(c.int_ok, d.xp.parse_int("n", v));
      EXPECT_EQ(c.int_ok ? c.int_value : 99, v);
    }
    {
      MemDoc d(c.element);
      ASSERT_FALSE(d.xp.get_tag());
      double v = 99;
      EXPECT_EQ(c.double_ok, d.xp.parse_double("n", v));
      EXPECT_EQ(c.double_ok ? c.double_value : 99, v);
    }
  }

  // The first number is the largest 64-bit value, 2^64 - 1, and the third is one more, which must
  // be refused and not wrap to 0.
  MemDoc u("<n>18446744073709551615</n><n>0x10</n><n>18446744073709551616</n><m>1</m>");
  unsigned long ul = 1;
  unsigned long long ull = 1;
  ASSERT_FALSE(u.xp.get_tag());
  EXPECT_TRUE(u.xp.parse_ulong("n", ul));
  EXPECT_EQ(18446744073709551615ul, ul);
  ASSERT_FALSE(u.xp.get_tag());
  EXPECT_TRUE(u.xp.parse_ulonglong("n", ull));
  EXPECT_EQ(16ull, ull);
  ASSERT_FALSE(u.xp.get_tag());
  EXPECT_FALSE(u.xp.parse_ulonglong("n", ull));
  EXPECT_EQ(16ull, ull);
  ASSERT_FALSE(u.xp.get_tag());  // a failed conversion leaves the end tag unread
  EXPECT_STREQ("/n", u.xp.tag_text);
  ASSERT_FALSE(u.xp.get_tag());
  EXPECT_FALSE(u.xp.parse_ulong("n", ul));  // not the element: false, nothing read
  // Succeeds only because the mismatched call before it read nothing and left "m" as the current
  // token.
  EXPECT_TRUE(u.xp.parse_ulong("m", ul));
  EXPECT_EQ(1ul, ul);
}

TEST(XmlParser, ParseBool) {
  struct Case {
    const char* element;
    bool ok;
    bool value;
  };
  // Unlike the numeric operations, which take an empty element as 0, a flag rejects "<f></f>" and
  // accepts "<f/>". In "<f>1<g/>" the content converts, but the missing end tag still makes the
  // call fail.
  const Case cases[] = {
      {"<f/>", true, true},       {"<f />", true, true},         {"<f>1</f>", true, true},
      {"<f>0</f>", true, false},  {"<f>2</f>", true, true},      {"<f> 0x0 </f>", true, false},
      {"<f></f>", false, false},  {"<f>true</f>", false, false}, {"<f>1x</f>", false, false},
      {"<f>1<g/>", false, false}, {"<f>1", false, false},        {"<g>1</g>", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.element);
    // Both starting values are tried, since with one alone a failed call that stored that same
    // value would go unnoticed.
    for (bool initial : {false, true}) {
      MemDoc d(c.element);
      ASSERT_FALSE(d.xp.get_tag());
      bool b = initial;
      EXPECT_EQ(c.ok, d.xp.parse_bool("f", b));
      EXPECT_EQ(c.ok ? c.value : initial, b);
    }
  }
}

TEST(XmlParser, SkipUnexpected) {
  // Each part could end the skip too early: a nested "x" with its own end tag, a self-closing "x",
  // and a "</x>" inside a comment and inside CDATA. Only the last "</x>" closes the element.
  MemDoc d(
      "<root><x a=\"1\"><x><y>t</y><x/><z><!-- </x> --></z></x><![CDATA[</x>]]></x>"
      "<after/></root>");
  ASSERT_TRUE(d.xp.parse_start("root"));
  ASSERT_FALSE(d.xp.get_tag());
  ASSERT_STREQ("x", d.xp.tag_text);
  testing::internal::CaptureStderr();
  // The name passed is the parser's own token buffer, which later tokens overwrite; the message
  // must still say "x".
  d.xp.skip_unexpected(d.xp.tag_text, true, "TEST");
  EXPECT_EQ("Unrecognized XML tag '<x>' in TEST; skipping\n",
            testing::internal::GetCapturedStderr());
  ASSERT_FALSE(d.xp.get_tag());
  EXPECT_STREQ("after/", d.xp.tag_text);

  // End and self-closing tags have nothing to skip.
  MemDoc e("<a/><b/>");
  ASSERT_FALSE(e.xp.get_tag());
  e.xp.skip_unexpected(e.xp.tag_text, false, "TEST");
  ASSERT_FALSE(e.xp.get_tag());
  EXPECT_STREQ("b/", e.xp.tag_text);

  // Deep nesting and end of input: returns without a crash.
  std::string deep;
  // 100000 levels are far beyond XML_MAX_NESTING (1000), so the skip gives up following them and
  // consumes the rest of the input.
  for (int i = 0; i < 100000; i++) deep += "<a>";
  MemDoc f("<x>" + deep);
  ASSERT_FALSE(f.xp.get_tag());
  f.xp.skip_unexpected("x", false, "TEST");
  EXPECT_TRUE(f.xp.get_tag());
}

TEST(XmlParser, CopyElement) {
  struct Case {
    std::string doc;
    int rc;
    std::string out;
  };
  // 1019 characters and the 4 of "</e>" make 1023, which with the terminator fills the 1024-byte
  // content buffer. The start tag does not count towards it.
  std::string fits(1023 - 4, 'c');  // content and "</e>" fill 1023 bytes
  // On failure 'out' tells when it happened: "<e>" means the start tag had been stored before the
  // content failed, "old" that the token was refused at the outset.
  const Case cases[] = {
      {"<e a=\"1\">\n  <b>x &amp; y</b><!-- c -->\n</e><n/>", 0,
       "<e><b>x &amp; y</b><!-- c --></e>"},
      {"<e/>", 0, "<e/>"},
      {"<e />", 0, "<e/>"},
      {"<e></e>", 0, "<e></e>"},
      {"<e>" + fits + "</e>", 0, "<e>" + fits + "</e>"},
      {"<e>" + fits + "x</e>", ERR_XML_PARSE, "<e>"},
      {"<e>unterminated", ERR_XML_PARSE, "<e>"},
      {"</e>", ERR_XML_PARSE, "old"},
      {"<e/x>", ERR_XML_PARSE, "old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc.substr(0, 40));
    MemDoc d(c.doc);
    ASSERT_FALSE(d.xp.get_tag());
    std::string out = "old";
    EXPECT_EQ(c.rc, d.xp.copy_element(out));
    EXPECT_EQ(c.out, out);
  }
}

// A record reader's loop: start tag, offer each start tag to the parse
// operations, skip the rest, stop at the root's end tag.
struct RECORD {
  std::string name;
  int count = 0;
  double weight = 0;
  bool flag = false;
  char path[16] = "";
  int skipped = 0;
};
int read_record(MIOFILE& in, RECORD& r) {
  XML_PARSER xp(&in);
  if (!xp.parse_start("record")) return ERR_XML_PARSE;
  while (!xp.get_tag()) {
    // match_tag does not look at is_tag, so without this line a text that reads "/record" would
    // pass for the end tag.
    if (!xp.is_tag) continue;
    if (xp.match_tag("/record")) return 0;
    // An operation whose name does not match reads nothing, so each one in the chain sees the same
    // token and their order does not matter.
    if (xp.parse_string("name", r.name)) continue;
    if (xp.parse_int("count", r.count)) continue;
    if (xp.parse_double("weight", r.weight)) continue;
    if (xp.parse_bool("flag", r.flag)) continue;
    if (xp.parse_str("path", r.path, sizeof r.path)) continue;
    r.skipped++;
    // Without the skip, the children of an unknown element would be offered to the operations
    // above as if they were fields of the record.
    xp.skip_unexpected(xp.tag_text, false, "read_record");
  }
  return ERR_XML_PARSE;
}

TEST(XmlParser, RecordReaderOverMemoryAndFile) {
  const std::string doc =
      "<?xml version=\"1.0\"?>\n"
      "<!-- a record -->\n"
      "<record>\n"
      "  <name>tom &amp; jerry</name>\n"
      "  <unknown><deep>1</deep></unknown>\n"
      "  <count>0x10</count>\n"
      "  <weight>2.5</weight>\n"
      "  <flag/>\n"
      "  <path> /a/b </path>\n"
      "</record>\n";
  RECORD from_mem;
  MIOFILE mem;
  mem.init_buf_read(doc.c_str());
  ASSERT_EQ(0, read_record(mem, from_mem));
  EXPECT_EQ("tom & jerry", from_mem.name);
  EXPECT_EQ(16, from_mem.count);
  EXPECT_EQ(2.5, from_mem.weight);
  EXPECT_TRUE(from_mem.flag);
  EXPECT_STREQ("/a/b", from_mem.path);
  EXPECT_EQ(1, from_mem.skipped);

  // fmemopen takes a pointer to non-const memory and 'doc' is const. The stream works on this
  // buffer, so the copy has to outlive the fclose.
  std::string copy = doc;
  FILE* f = fmemopen(copy.data(), copy.size(), "r");
  ASSERT_NE(nullptr, f);
  RECORD from_file;
  MIOFILE file;
  file.init_file(f);
  // EXPECT and not ASSERT, so that a failure does not leave the function before fclose.
  EXPECT_EQ(0, read_record(file, from_file));
  fclose(f);
  EXPECT_EQ(from_mem.name, from_file.name);
  EXPECT_EQ(from_mem.count, from_file.count);
  EXPECT_STREQ(from_mem.path, from_file.path);

  // A NUL byte in a file ends the document like its end.
  std::string with_nul = "<record><count>1</count>" + std::string(1, '\0') + "</record>";
  f = fmemopen(with_nul.data(), with_nul.size(), "r");
  ASSERT_NE(nullptr, f);
  MIOFILE nul_file;
  nul_file.init_file(f);
  RECORD r;
  // The count in front of the NUL is stored, but "</record>" behind it is never reached, so the
  // reader reports an error with the record partly filled.
  EXPECT_EQ(ERR_XML_PARSE, read_record(nul_file, r));
  EXPECT_EQ(1, r.count);
  fclose(f);
}

TEST(XmlParser, SkipUnrecognized) {
  struct Case {
    const char* line;
    const char* rest;
    int rc;
    const char* next;  // the line fgets returns afterwards
  };
  // 'next' shows how much was consumed. An element closed on its own line takes nothing from the
  // input; otherwise lines are read up to and including the one with "</a>", indented or not.
  // "</b>" does not close "a", so that case runs to the end.
  const Case cases[] = {
      {"no tag here\n", "x\n", ERR_XML_PARSE, "x\n"},
      {"<a>1</a>\n", "x\n", 0, "x\n"},
      {"<a/>\n", "x\n", 0, "x\n"},
      {"<a\n", "x\n", ERR_XML_PARSE, "x\n"},
      {"<a>\n", "1\n  </a>\nx\n", 0, "x\n"},
      {"<a>\n", "1\n</b>\n", ERR_XML_PARSE, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    MIOFILE in;
    in.init_buf_read(c.rest);
    EXPECT_EQ(c.rc, skip_unrecognized(c.line, in));
    char buf[64];
    EXPECT_STREQ(c.next, in.fgets(buf, sizeof buf) ? buf : "");
  }
}

}  // namespace
