// lib/url.h - splitting, checking, normalising and escaping URLs, and the
// directory name of a project.
//
// Functions that take an output buffer without a length write at most
// the number of bytes named in their comment, always NUL-terminated.
#pragma once

#include <string>

/// Size of the text fields of PARSED_URL and of parse_url's work buffer.
inline constexpr int URL_FIELD_LEN = 256;
/// Size of the work buffers of the string forms and of canonicalisation.
inline constexpr int URL_BUF_LEN = 1024;

/// The parts of a URL as parse_url finds them.
struct PARSED_URL {
  int protocol;                  // 0 none recognised, 1 "http://", 2 "https://", 3 "socks://"
  char user[URL_FIELD_LEN];      // empty without a user@ prefix
  char password[URL_FIELD_LEN];  // empty without user:password@
  char host[URL_FIELD_LEN];
  int port;                  // 443 for https and 80 otherwise when absent
  char file[URL_FIELD_LEN];  // the path after the host without its "/"
};

inline constexpr int URL_PROTOCOL_NONE = 0;
inline constexpr int URL_PROTOCOL_HTTP = 1;
inline constexpr int URL_PROTOCOL_HTTPS = 2;
inline constexpr int URL_PROTOCOL_SOCKS = 3;

/// Splits 'url' (after its scheme, cut to 255 characters) into 'pu'.
void parse_url(const char* url, PARSED_URL& pu) noexcept;

/// True when 'url' starts with "http://" or "https://", has a "." after
/// the scheme that is not its first character, a "/" after that "." that
/// does not follow it directly, and ends with "/".
bool valid_master_url(const char* url) noexcept;

/// Rewrites 'url' (buffer of 'len' bytes) as "http://..." or
/// "https://..." with doubled slashes collapsed and a trailing "/"; the
/// part after the scheme is cut to 1023 characters and the result to
/// len - 1. The secure form is kept when "://" follows a five-letter
/// scheme.
void canonicalize_master_url(char* url, int len) noexcept;

/// The same on an owning string (at most 1023 characters result).
void canonicalize_master_url(std::string& url) noexcept;

/// Copies 'in' without its scheme ("...://") into 'out', every byte other
/// than an ASCII letter, a digit, "-" or "." becoming "_". 'out' must hold
/// strlen(in) + 1 bytes.
void escape_url_readable(const char* in, char* out) noexcept;

/// escape_url_readable without one trailing "_". 'out' as above.
void escape_project_url(const char* in, char* out) noexcept;

/// 'dir' (URL_BUF_LEN bytes) = "projects/" + escape_project_url(url), cut
/// to URL_BUF_LEN - 1 bytes.
void url_to_project_dir(const char* url, char* dir) noexcept;

/// Percent-encodes 'in' into 'out' (capacity 'len'): ASCII letters and
/// digits stay, every other byte becomes "%XX" in upper-case hex. Stops
/// before the output could overflow; 'out' is empty when len < 4.
void escape_url(const char* in, char* out, int len) noexcept;

/// The same on an owning string (result cut to 1023 characters).
void escape_url(std::string& url) noexcept;

/// Decodes "%XX" escapes (hex digits of either case) in place in 'buf'
/// (capacity 'len'); "+" and every other byte stay. A "%" without two hex
/// digits after it is kept as it is. Reads no further than a NUL or the
/// first len - 1 bytes and always terminates the result.
void unescape_url(char* buf, int len) noexcept;

/// The same on an owning string, through a 1024-byte buffer (the text is
/// cut to 1023 characters).
void unescape_url(std::string& url) noexcept;

/// Replaces the decimal number in 'text' by the two upper-case hex digits
/// of its low 8 bits; 'text' must hold at least 3 bytes.
void c2x(char* text) noexcept;
