// lib/url_test.cpp - URL splitting, checking, normalising and escaping.
#include "lib/url.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "lib/str_util.h"

namespace {

TEST(Url, ParseUrl) {
  struct Case {
    const char* url;
    int protocol;
    const char* user;
    const char* password;
    const char* host;
    int port;
    const char* file;
  };
  const Case cases[] = {
      {"http://joe:secret@proxy.example.org:8080/dir/file.txt", 1, "joe", "secret",
       "proxy.example.org", 8080, "dir/file.txt"},
      {"https://kavri.example.org/project/", 2, "", "", "kavri.example.org", 443, "project/"},
      {"socks://socks.example.org", 3, "", "", "socks.example.org", 80, ""},
      {"http://host", 1, "", "", "host", 80, ""},
      {"https://joe@host:99", 2, "joe", "", "host", 99, ""},
      {"host.org:1080", 0, "", "", "host.org", 1080, ""},
      {"", 0, "", "", "", 80, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    PARSED_URL pu;
    std::memset(&pu, 'x', sizeof pu);
    parse_url(c.url, pu);
    EXPECT_EQ(c.protocol, pu.protocol);
    EXPECT_STREQ(c.user, pu.user);
    EXPECT_STREQ(c.password, pu.password);
    EXPECT_STREQ(c.host, pu.host);
    EXPECT_EQ(c.port, pu.port);
    EXPECT_STREQ(c.file, pu.file);
  }

  // A long URL is cut to 255 characters after the scheme.
  const std::string long_url = "http://" + std::string(300, 'h') + "/f";
  PARSED_URL pu;
  parse_url(long_url.c_str(), pu);
  EXPECT_EQ(std::string(255, 'h'), pu.host);
  EXPECT_STREQ("", pu.file);
}

TEST(Url, ValidMasterUrl) {
  struct Case {
    const char* url;
    bool want;
  };
  const Case cases[] = {
      {"http://kavri.example.org/", true},
      {"https://kavri.example.org/project/", true},
      {"http://a.b/", true},
      {"ftp://kavri.example.org/", false},
      {"kavri.example.org/", false},
      {"http://kavri.example.org", false},  // no trailing "/"
      {"http://.example.org/", false},      // "." first after the scheme
      {"http://kavri./", false},            // "/" directly after the "."
      {"http://localhost/", false},         // no "."
      {"http://kavri.example.org/x", false},
      {"http://", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, valid_master_url(c.url)) << c.url;
}

TEST(Url, CanonicalizeMasterUrl) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {"kavri.example.org", "http://kavri.example.org/"},
      {"http://kavri.example.org/", "http://kavri.example.org/"},
      {"https://kavri.example.org//a///b", "https://kavri.example.org/a/b/"},
      {"HTTPS://x.org", "https://x.org/"},  // any five-letter scheme is secure
      {"ftp://x.org/", "http://x.org/"},
      {"", "http:///"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    char buf[URL_BUF_LEN];
    bounded_copy(buf, c.in);
    canonicalize_master_url(buf, sizeof buf);
    EXPECT_STREQ(c.want, buf);
    std::string s = c.in;
    canonicalize_master_url(s);
    EXPECT_EQ(c.want, s);
  }

  // The result is cut to the caller's buffer.
  char small[12];
  std::memset(small, '#', sizeof small);
  bounded_copy(small, 10, "x.org");
  canonicalize_master_url(small, 10);
  EXPECT_STREQ("http://x.", small);
  EXPECT_EQ('#', small[10]);

  // A text of 1022 characters or more gets no "/" appended; the string
  // form's result is cut to 1023 characters.
  static char big[2 * URL_BUF_LEN];
  std::snprintf(big, sizeof big, "http://%s", std::string(1022, 'a').c_str());
  canonicalize_master_url(big, sizeof big);
  EXPECT_EQ("http://" + std::string(1022, 'a'), big);
  std::snprintf(big, sizeof big, "http://%s", std::string(1021, 'a').c_str());
  canonicalize_master_url(big, sizeof big);
  EXPECT_EQ("http://" + std::string(1021, 'a') + "/", big);
  std::string long_url = big;
  canonicalize_master_url(long_url);
  EXPECT_EQ(static_cast<size_t>(URL_BUF_LEN - 1), long_url.size());
}

TEST(Url, EscapeReadableAndProjectDir) {
  struct Case {
    const char* in;
    const char* readable;
    const char* project;
  };
  const Case cases[] = {
      {"http://kavri.example.org/my_proj/", "kavri.example.org_my_proj_",
       "kavri.example.org_my_proj"},
      {"https://a-b.org:8080/~x y/z", "a-b.org_8080__x_y_z", "a-b.org_8080__x_y_z"},
      {"no.scheme/", "no.scheme_", "no.scheme"},
      {"http://", "", ""},
      {"x\xe9/__", "x____", "x___"},  // only one trailing "_" goes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    char out[128];
    escape_url_readable(c.in, out);
    EXPECT_STREQ(c.readable, out);
    escape_project_url(c.in, out);
    EXPECT_STREQ(c.project, out);
  }
  char dir[URL_BUF_LEN];
  url_to_project_dir("http://kavri.example.org/my_proj/", dir);
  EXPECT_STREQ("projects/kavri.example.org_my_proj", dir);
  const std::string huge = "http://" + std::string(3000, 'a');
  url_to_project_dir(huge.c_str(), dir);
  EXPECT_EQ("projects/" + std::string(URL_BUF_LEN - 10, 'a'), dir);
}

TEST(Url, EscapeUrl) {
  char out[64];
  escape_url("a b\xe9z09", out, sizeof out);
  EXPECT_STREQ("a%20b%E9z09", out);
  escape_url("-._~/%", out, sizeof out);
  EXPECT_STREQ("%2D%2E%5F%7E%2F%25", out);

  // Output stops before it could overflow; a whole "%XX" or nothing.
  struct Case {
    int len;
    const char* want;
  };
  const Case cases[] = {{0, "#"}, {1, ""}, {3, ""}, {4, "%20"}, {6, "%20"}, {7, "%20%20"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.len);
    std::memset(out, '#', sizeof out);
    out[1] = '\0';
    escape_url("   ", out, c.len);
    EXPECT_STREQ(c.want, out);
    for (int i = c.len; i < 16; i++) ASSERT_TRUE(out[i] == '#' || (i == 1 && out[i] == '\0')) << i;
  }
  std::memset(out, '#', sizeof out);
  escape_url("abcdef", out, 5);
  EXPECT_STREQ("ab", out);  // written while fewer than len - 3 are out

  std::string s = "x y";
  escape_url(s);
  EXPECT_EQ("x%20y", s);
  s = std::string(2000, ' ');
  escape_url(s);
  EXPECT_EQ(1023u, s.size());
}

TEST(Url, UnescapeUrl) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {"a%20b", "a b"},
      {"%e9%E9%41",
       "\xe9\xe9"
       "A"},
      {"a+b", "a+b"},
      // A "%" without two hex digits after it is kept and decoding goes on.
      {"%", "%"},
      {"100%", "100%"},
      {"%4", "%4"},
      {"%zz", "%zz"},
      {"%4g%41", "%4gA"},
      {"%%41", "%A"},
      {"%2541", "%41"},  // decoded bytes are not decoded again
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    char buf[64];
    bounded_copy(buf, c.in);
    unescape_url(buf, sizeof buf);
    EXPECT_STREQ(c.want, buf);
    std::string s = c.in;
    unescape_url(s);
    EXPECT_EQ(c.want, s);
  }

  // A buffer without a NUL: decoding stops at its last byte, which takes
  // the terminator, and an escape cut by the end stays as it is.
  struct Bounded {
    const char* bytes;
    int len;
    const char* want;
  };
  const Bounded bounded[] = {
      {"abcde", 5, "abcd"}, {"ab%41", 5, "ab%4"}, {"a%41b", 5, "aA"}, {"x", 1, ""}};
  for (const Bounded& b : bounded) {
    SCOPED_TRACE(b.bytes);
    auto buf = std::make_unique<char[]>(static_cast<size_t>(b.len));
    std::memcpy(buf.get(), b.bytes, static_cast<size_t>(b.len));
    unescape_url(buf.get(), b.len);
    EXPECT_STREQ(b.want, buf.get());
  }
}

TEST(Url, EscapeUnescapeRoundTrip) {
  std::string all;
  for (int c = 1; c < 256; c++) all += static_cast<char>(c);
  const std::string texts[] = {"", "plain", "a b/c?d=e&f", all};
  for (const std::string& t : texts) {
    char escaped[URL_BUF_LEN];
    escape_url(t.c_str(), escaped, sizeof escaped);
    unescape_url(escaped, sizeof escaped);
    EXPECT_EQ(t, escaped);
  }
}

TEST(Url, C2x) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case cases[] = {{"0", "00"},   {"10", "0A"},  {"65", "41"}, {"255", "FF"},
                        {"256", "00"}, {"300", "2C"}, {"-1", "FF"}};
  for (const Case& c : cases) {
    char buf[8];
    bounded_copy(buf, c.in);
    c2x(buf);
    EXPECT_STREQ(c.want, buf) << c.in;
  }
}

}  // namespace
