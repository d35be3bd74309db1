// kavri/proxy_info.h - how the host reaches the network: HTTP and SOCKS proxy
// servers, their credentials, and the hosts reached without a proxy.
//
// The user names and passwords are secrets. They are written only into the
// files whose format carries them (the "proxy_info" element); no program
// of the project prints them to a log, a terminal or an error message, and
// nothing here prints anything at all.
//
// A record that applications see in the init data. Its reading and
// writing are the runtime's own; applications use the members.
#pragma once

#include <type_traits>

class MIOFILE;
class XML_PARSER;

/// Size of the text members.
inline constexpr int PROXY_TEXT_LEN = 256;
/// Port of a cleared record.
inline constexpr int PROXY_DEFAULT_PORT = 80;

struct PROXY_INFO {
  bool present;  // a proxy server name is set
  bool use_http_proxy;
  bool use_http_auth;
  char http_server_name[PROXY_TEXT_LEN];
  int http_server_port;
  char http_user_name[PROXY_TEXT_LEN];    // secret
  char http_user_passwd[PROXY_TEXT_LEN];  // secret
  bool use_socks_proxy;
  char socks_server_name[PROXY_TEXT_LEN];
  int socks_server_port;
  char socks5_user_name[PROXY_TEXT_LEN];    // secret
  char socks5_user_passwd[PROXY_TEXT_LEN];  // secret
  char no_proxy[PROXY_TEXT_LEN];            // hosts reached without a proxy
  int autodetect_protocol;
  char autodetect_server_name[PROXY_TEXT_LEN];
  int autodetect_port;
  bool need_autodetect;
  bool have_autodetect;

  /// A cleared record.
  PROXY_INFO() noexcept { clear(); }
  /// Every member false, 0 or empty, except the three ports: 80.
  void clear() noexcept;
  /// Sets every member to zero (the ports too), then reads the elements
  /// until "/proxy_info"; 'present' is then set when either server name is
  /// not empty. Texts are cut to their fields. Returns 0, or KAVRI_ERR_XML_PARSE
  /// when the input ends first.
  int parse(XML_PARSER& xp) noexcept;
  /// parse(), then switches on use_http_proxy when an HTTP server is named,
  /// use_socks_proxy when a SOCKS server is named and use_http_auth when an
  /// HTTP user name is set. Returns as parse().
  int parse_config(XML_PARSER& xp) noexcept;
  /// Writes the "proxy_info" element, texts XML-escaped; the autodetection
  /// lines only when autodetect_server_name is set. Returns 0.
  int write(MIOFILE& out) const noexcept;
};

static_assert(std::is_trivially_copyable_v<PROXY_INFO>);
