// lib/proxy_info_xml.cpp - the proxy settings: clearing, reading and writing.
#include "lib/proxy_info_xml.h"

#include <cstring>

#include "lib/coproc_text.h"
#include "lib/error_numbers.h"

// Resets, reads and writes the proxy settings, kept as a "proxy_info" element. Both clear() and
// parse() zero the whole record first, but only clear() then sets the default ports. parse() fills
// the record tag by tag until the end tag, and parse_config() runs it and then switches on what
// the file names. write() produces the same element, plus an autodetection group that parse()
// passes over.
void PROXY_INFO::clear() noexcept {
  std::memset(static_cast<void*>(this), 0, sizeof *this);
  http_server_port = PROXY_DEFAULT_PORT;
  socks_server_port = PROXY_DEFAULT_PORT;
  autodetect_port = PROXY_DEFAULT_PORT;
}

// The caller has already taken the start tag. Returns 0 only at the end tag; when the input ends
// sooner the result is ERR_XML_PARSE, and the fields read until then stay filled.
int PROXY_INFO::parse(XML_PARSER& xp) noexcept {
  // Ports too start at 0: a file that names no port gets none.
  std::memset(static_cast<void*>(this), 0, sizeof *this);
  // The loop below passes PROXY_TEXT_LEN as the size of every destination, so an array added here
  // must hold at least that many bytes.
  const struct {
    const char* name;
    char* dest;
  } texts[] = {
      {"socks_server_name", socks_server_name},
      {"http_server_name", http_server_name},
      {"socks5_user_name", socks5_user_name},
      {"socks5_user_passwd", socks5_user_passwd},
      {"http_user_name", http_user_name},
      {"http_user_passwd", http_user_passwd},
      {"no_proxy", no_proxy},
  };
  while (!xp.get_tag()) {
    if (!xp.is_tag) continue;
    if (xp.match_tag("/proxy_info")) {
      // Worked out from the server names, not read: a file with only "use_socks_proxy" leaves it
      // false.
      present = socks_server_name[0] || http_server_name[0];
      return 0;
    }
    if (xp.parse_bool("use_http_proxy", use_http_proxy)) continue;
    if (xp.parse_bool("use_socks_proxy", use_socks_proxy)) continue;
    if (xp.parse_bool("use_http_auth", use_http_auth)) continue;
    if (xp.parse_int("socks_server_port", socks_server_port)) continue;
    if (xp.parse_int("http_server_port", http_server_port)) continue;
    for (const auto& t : texts) {
      if (coproc_parse_text(xp, t.name, t.dest, PROXY_TEXT_LEN)) break;
    }
    // Other tags are passed over one at a time.
  }
  return ERR_XML_PARSE;
}

// The flags are only ever switched on here, so one that the file sets itself stays set even when
// no server is named. After a failed parse() they are left as read.
int PROXY_INFO::parse_config(XML_PARSER& xp) noexcept {
  int rc = parse(xp);
  if (rc) return rc;
  if (http_server_name[0]) use_http_proxy = true;
  if (socks_server_name[0]) use_socks_proxy = true;
  if (http_user_name[0]) use_http_auth = true;
  return 0;
}

int PROXY_INFO::write(MIOFILE& out) const noexcept {
  out.printf("<proxy_info>\n");
  // A flag is written only when set; a missing one reads back as false because parse() starts from
  // zeros.
  if (use_http_proxy) out.printf("    <use_http_proxy/>\n");
  if (use_socks_proxy) out.printf("    <use_socks_proxy/>\n");
  if (use_http_auth) out.printf("    <use_http_auth/>\n");
  coproc_write_text(out, 4, "socks_server_name", socks_server_name);
  out.printf("    <socks_server_port>%d</socks_server_port>\n", socks_server_port);
  coproc_write_text(out, 4, "http_server_name", http_server_name);
  out.printf("    <http_server_port>%d</http_server_port>\n", http_server_port);
  coproc_write_text(out, 4, "socks5_user_name", socks5_user_name);
  coproc_write_text(out, 4, "socks5_user_passwd", socks5_user_passwd);
  coproc_write_text(out, 4, "http_user_name", http_user_name);
  coproc_write_text(out, 4, "http_user_passwd", http_user_passwd);
  coproc_write_text(out, 4, "no_proxy", no_proxy);
  // The server name decides for the whole group: without it the protocol and port are left out
  // too.
  if (autodetect_server_name[0]) {
    out.printf("    <autodetect_protocol>%d</autodetect_protocol>\n", autodetect_protocol);
    coproc_write_text(out, 4, "autodetect_server_name", autodetect_server_name);
    out.printf("    <autodetect_port>%d</autodetect_port>\n", autodetect_port);
  }
  out.printf("</proxy_info>\n");
  return 0;
}
