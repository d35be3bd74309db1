// lib/proxy_info_xml_test.cpp - the proxy settings: clearing and reading,
// switching on what a configuration names, exact writing, read-back of
// credentials that need escaping, and silence about them.
#include "lib/proxy_info_xml.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "lib/error_numbers.h"
#include "test_support/record_compare.h"

namespace {

// Reads 'doc' (starting with the "proxy_info" start tag); standard error
// goes to 'err'.
int parse_proxy(const std::string& doc, PROXY_INFO& p, bool config = false,
                std::string* err = nullptr) {
  MIOFILE in;
  in.init_buf_read(doc.c_str());
  XML_PARSER xp(&in);
  // The capture has to be fetched again on every path, so nothing between here and
  // GetCapturedStderr() may return early.
  testing::internal::CaptureStderr();
  // This value remains when not even a first tag can be read, so a caller that expects 0 fails.
  int rc = -1;
  // The start tag is consumed here because both readers begin after it.
  if (!xp.get_tag()) rc = config ? p.parse_config(xp) : p.parse(xp);
  std::string captured = testing::internal::GetCapturedStderr();
  if (err) *err = captured;
  return rc;
}

std::string write_proxy(const PROXY_INFO& p) {
  // The buffer is shared by all calls, but the return builds a std::string from it, so an earlier
  // result does not change when a later call overwrites the buffer.
  static char buf[1 << 16];
  MIOFILE out;
  out.init_buf_write(buf, sizeof buf);
  EXPECT_EQ(0, p.write(out));
  return buf;
}

}  // namespace

TEST(ProxyInfo, ClearedPortsAre80ParsedOnesStartAt0) {
  // No clear() is called before the checks: a newly made record must already have the default
  // ports and empty texts.
  PROXY_INFO p;
  EXPECT_EQ(80, p.http_server_port);
  EXPECT_EQ(80, p.socks_server_port);
  EXPECT_EQ(80, p.autodetect_port);
  EXPECT_FALSE(p.present);
  EXPECT_STREQ("", p.http_server_name);
  // Leftover text, to show that parse() wipes what the record held before and does not merge into
  // it.
  std::snprintf(p.no_proxy, sizeof p.no_proxy, "old");
  ASSERT_EQ(0, parse_proxy("<proxy_info><use_socks_proxy/></proxy_info>", p));
  EXPECT_EQ(0, p.http_server_port);
  EXPECT_EQ(0, p.socks_server_port);
  EXPECT_EQ(0, p.autodetect_port);
  EXPECT_STREQ("", p.no_proxy);
  EXPECT_TRUE(p.use_socks_proxy);
  EXPECT_FALSE(p.present);  // no server named
  p.clear();
  EXPECT_EQ(80, p.http_server_port);
  EXPECT_FALSE(p.use_socks_proxy);
}

TEST(ProxyInfo, ParseAndParseConfig) {
  const std::string doc =
      "<proxy_info>\n<socks_server_name>socks.lan</socks_server_name>\n"
      "<socks_server_port>1080</socks_server_port>\n"
      "<http_server_name>proxy.lan</http_server_name>\n"
      "<http_server_port>3128</http_server_port>\n<http_user_name>ann</http_user_name>\n"
      "<autodetect_server_name>wpad</autodetect_server_name>\n"
      "<unknown><no_proxy>inside.lan</no_proxy></unknown>\n</proxy_info>";
  PROXY_INFO p;
  // The same document is read twice. parse() alone must leave the three flags off although servers
  // and a user are named; parse_config() must then turn them on.
  ASSERT_EQ(0, parse_proxy(doc, p));
  EXPECT_TRUE(p.present);
  EXPECT_STREQ("socks.lan", p.socks_server_name);
  EXPECT_EQ(1080, p.socks_server_port);
  // The two ports differ, so a mix-up of the HTTP and SOCKS fields would show.
  EXPECT_EQ(3128, p.http_server_port);
  EXPECT_STREQ("inside.lan", p.no_proxy);      // tags are passed over one by one
  EXPECT_STREQ("", p.autodetect_server_name);  // not read
  EXPECT_FALSE(p.use_http_proxy);
  EXPECT_FALSE(p.use_socks_proxy);
  EXPECT_FALSE(p.use_http_auth);
  ASSERT_EQ(0, parse_proxy(doc, p, true));
  EXPECT_TRUE(p.use_http_proxy);
  EXPECT_TRUE(p.use_socks_proxy);
  EXPECT_TRUE(p.use_http_auth);
  // Only what is named is switched on.
  ASSERT_EQ(
      0, parse_proxy("<proxy_info><http_server_name>h</http_server_name></proxy_info>", p, true));
  EXPECT_TRUE(p.use_http_proxy);
  EXPECT_FALSE(p.use_socks_proxy);
  EXPECT_FALSE(p.use_http_auth);

  // The server name is complete, but without the end tag the reading still counts as failed.
  EXPECT_EQ(ERR_XML_PARSE, parse_proxy("<proxy_info><http_server_name>h</http_server_name>", p));
  // parse_config() must hand on the error of parse() unchanged.
  EXPECT_EQ(ERR_XML_PARSE, parse_proxy("<proxy_info>", p, true));
}

TEST(ProxyInfo, WriteExactlyAndReadBack) {
  PROXY_INFO p;
  // In a fresh record the empty texts are still written as empty elements, while the unset flags
  // and the autodetection group are absent.
  EXPECT_EQ(
      "<proxy_info>\n"
      "    <socks_server_name></socks_server_name>\n"
      "    <socks_server_port>80</socks_server_port>\n"
      "    <http_server_name></http_server_name>\n"
      "    <http_server_port>80</http_server_port>\n"
      "    <socks5_user_name></socks5_user_name>\n"
      "    <socks5_user_passwd></socks5_user_passwd>\n"
      "    <http_user_name></http_user_name>\n"
      "    <http_user_passwd></http_user_passwd>\n"
      "    <no_proxy></no_proxy>\n"
      "</proxy_info>\n",
      write_proxy(p));

  p.use_http_proxy = p.use_socks_proxy = p.use_http_auth = true;
  std::snprintf(p.http_server_name, sizeof p.http_server_name, "proxy.lan");
  p.http_server_port = 3128;
  std::snprintf(p.http_user_name, sizeof p.http_user_name, "ann <admin>");
  // The value already contains "&amp;" as plain text. It must be written as "&amp;amp;", or
  // reading it back would give a bare "&". Only "&" and "<" are escaped; ">" and the quotes stay
  // as they are.
  std::snprintf(p.http_user_passwd, sizeof p.http_user_passwd, "p&ss<w>rd \"quoted\" &amp;");
  std::snprintf(p.socks_server_name, sizeof p.socks_server_name, "socks.lan");
  p.socks_server_port = 1080;
  std::snprintf(p.socks5_user_name, sizeof p.socks5_user_name, "bob");
  std::snprintf(p.socks5_user_passwd, sizeof p.socks5_user_passwd, "s3cr&t");
  std::snprintf(p.no_proxy, sizeof p.no_proxy, "localhost,.lan");
  p.autodetect_protocol = 2;
  // Naming this server is what makes the three autodetection lines appear in the text expected
  // below.
  std::snprintf(p.autodetect_server_name, sizeof p.autodetect_server_name, "wpad.lan");
  p.autodetect_port = 8080;
  std::string text = write_proxy(p);
  EXPECT_EQ(
      "<proxy_info>\n"
      "    <use_http_proxy/>\n"
      "    <use_socks_proxy/>\n"
      "    <use_http_auth/>\n"
      "    <socks_server_name>socks.lan</socks_server_name>\n"
      "    <socks_server_port>1080</socks_server_port>\n"
      "    <http_server_name>proxy.lan</http_server_name>\n"
      "    <http_server_port>3128</http_server_port>\n"
      "    <socks5_user_name>bob</socks5_user_name>\n"
      "    <socks5_user_passwd>s3cr&amp;t</socks5_user_passwd>\n"
      "    <http_user_name>ann &lt;admin></http_user_name>\n"
      "    <http_user_passwd>p&amp;ss&lt;w>rd \"quoted\" &amp;amp;</http_user_passwd>\n"
      "    <no_proxy>localhost,.lan</no_proxy>\n"
      "    <autodetect_protocol>2</autodetect_protocol>\n"
      "    <autodetect_server_name>wpad.lan</autodetect_server_name>\n"
      "    <autodetect_port>8080</autodetect_port>\n"
      "</proxy_info>\n",
      text);

  PROXY_INFO back;
  std::string err;
  // Reading the exact text just checked ties both directions together: each escaped credential has
  // to come back as it was set.
  ASSERT_EQ(0, parse_proxy(text, back, false, &err));
  EXPECT_EQ("", err);
  // The autodetection settings are written for the client but not read.
  PROXY_INFO want = p;
  // This field is not part of the written text; parse() sets it because server names were found.
  want.present = true;
  // The three autodetection fields are expected as zeros, not as the defaults of a new record:
  // parse() clears everything, the port included, and skips these tags.
  want.autodetect_protocol = 0;
  want.autodetect_server_name[0] = '\0';
  want.autodetect_port = 0;
  EXPECT_EQ("", kavri_test::diff_proxy_info(want, back));
}

TEST(ProxyInfo, HostileInputIsReadSilently) {
  // Credentials in shapes the reader does not accept, cut, or spread over
  // nested tags: nothing reaches standard error.
  const std::string secret = "Sup3rS3cret";
  // The shapes are, in order: a tag inside the text, the text inside a tag, a text too long for
  // its field, loose text with an element and the document left open, and the secret used as a tag
  // name.
  const std::string docs[] = {
      "<proxy_info><http_user_passwd>" + secret + "<b/></http_user_passwd></proxy_info>",
      "<proxy_info><http_user_passwd><b>" + secret + "</b></http_user_passwd></proxy_info>",
      "<proxy_info><socks5_user_passwd>" + secret + std::string(5000, 'x') +
          "</socks5_user_passwd></proxy_info>",
      "<proxy_info>" + secret + "<http_user_name>" + secret,
      "<proxy_info><" + secret + ">" + secret + "</" + secret + "></proxy_info>",
  };
  for (const std::string& doc : docs) {
    PROXY_INFO p;
    std::string err;
    // The result is ignored on purpose, since some of these documents are refused, such as the one
    // with no end tag. What counts is that standard error stays empty either way.
    parse_proxy(doc, p, true, &err);
    EXPECT_EQ("", err);
  }
  // A cut credential keeps its leading part.
  PROXY_INFO p;
  // The third document holds the secret followed by 5000 filler characters, far more than the
  // field takes, yet the reading succeeds.
  ASSERT_EQ(0, parse_proxy(docs[2], p));
  // The expected text is built at its final length, PROXY_TEXT_LEN - 1 with one byte left for the
  // terminator. Replacing as many characters as the secret has keeps that length.
  EXPECT_EQ(std::string(PROXY_TEXT_LEN - 1, 'x').replace(0, secret.size(), secret),
            p.socks5_user_passwd);
}
