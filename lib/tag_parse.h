// lib/tag_parse.h - values found by searching for tags in plain text.
//
// Short messages, soft-link files and older line files are not tokenized:
// a value is found by looking for its start tag anywhere in a buffer and
// converting what follows. The first occurrence wins wherever it stands, so
// callers pass tags with their angle brackets.
//
// match_tag, parse_str, parse_int and parse_double take the complete search
// text ("<wss>"); parse_bool, parse_attr, dup_element and extract_venue take
// a bare name; copy_element_contents and replace_element_contents take the
// end tag (or start and end texts) as complete texts.
#pragma once

#include <cstdio>
#include <string>

#include "lib/miofile.h"

/// Line buffer of the line-reading functions.
inline constexpr int TAG_PARSE_LINE_LEN = 256;
/// Local buffer of the string form of parse_str.
inline constexpr int TAG_PARSE_STR_LEN = 1024;

/// True if 'tag' occurs anywhere in 'buf'.
bool match_tag(const char* buf, const char* tag) noexcept;

/// The text after the first ">" at or after 'tag' and before the next "<",
/// into 'dest' of 'destlen' bytes (cut to destlen - 1), stripped of
/// surrounding whitespace and entity-decoded. False (dest unchanged) when
/// the tag, the ">" or the "<" is missing.
bool parse_str(const char* buf, const char* tag, char* dest, int destlen) noexcept;
/// The same through a 1024-byte buffer; 'out' changes only on success.
bool parse_str(const char* buf, const char* tag, std::string& out) noexcept;

/// The integer (base 0, signed) right after 'tag'. False when the tag is
/// missing, no number follows or it does not fit an int.
bool parse_int(const char* buf, const char* tag, int& x) noexcept;

/// The finite number right after 'tag'. False when the tag is missing, no
/// number follows, it overflows or underflows, or it is not finite.
bool parse_double(const char* buf, const char* tag, double& x) noexcept;

/// Flag element 'name': "<name/>" or "<name />" anywhere gives true;
/// otherwise the integer after "<name>" (non-zero: true). False when neither
/// is present or no number follows the start tag.
bool parse_bool(const char* buf, const char* name, bool& b) noexcept;

/// The text between the first two double quotes after 'name' into 'dest' of
/// 'len' bytes (cut to len - 1); empty when there are none.
void parse_attr(const char* buf, const char* name, char* dest, int len) noexcept;

/// Copies the line at 'in' (without its line feed, cut to len - 1 bytes)
/// into 'buf' and advances 'in' past the line feed. Null when no line feed
/// follows: a last line without one is not returned.
char* sgets(char* buf, int len, const char*& in) noexcept;
char* sgets(char* buf, int len, char*& in) noexcept;

/// Appends the lines read from 'in' (256-byte pieces) to 'out' until a
/// piece contains 'end_tag' (not copied). Returns 0, or ERR_XML_PARSE at end
/// of input after writing "copy_element_contents(): no end tag" to standard
/// error.
int copy_element_contents(MIOFILE& in, const char* end_tag, std::string& out) noexcept;
/// The same into 'dest' of 'len' bytes, without a message. ERR_XML_PARSE
/// also when a line does not fit the room left (dest keeps what fitted).
int copy_element_contents(MIOFILE& in, const char* end_tag, char* dest, int len) noexcept;
/// Reads characters from 'in' into 'out' up to 'end_tag' (removed from
/// out); nothing after it is read. Returns 0, or ERR_XML_PARSE at end of
/// file.
int copy_element_contents(FILE* in, const char* end_tag, std::string& out) noexcept;

/// Copies element 'name', whose start tag was just read from 'in', as a new
/// heap string "<name>\n", the following lines, "</name>\n" into *out (the
/// caller frees it). Returns 0, ERR_MALLOC, or ERR_XML_PARSE at end of file.
int dup_element(FILE* in, const char* name, char** out) noexcept;

/// Appends 'text' to the heap string 'p' (null counts as empty),
/// reallocating it. Returns 0, or ERR_MALLOC ('p' unchanged).
int strcatdup(char*& p, const char* text) noexcept;

/// Replaces what lies between the first 'start' and the next 'end' in
/// 'buf' by 'replacement'; nothing when either is missing. At most 4095
/// bytes of the text from 'end' on are kept. The caller's buffer must have
/// room for the result.
void replace_element_contents(char* buf, const char* start, const char* end,
                              const char* replacement) noexcept;

/// The preferences of venue 'venue_name' from 'in' into 'out': the text of
/// its section when present, else 'in' with every venue section removed.
/// 'out' must be as large as 'in'.
void extract_venue(const char* in, const char* venue_name, char* out) noexcept;

/// Copies the open file 'in' to 'out' in 1024-byte pieces until a short
/// read. Returns 0, or ERR_FWRITE on a short write.
int copy_stream(FILE* in, FILE* out) noexcept;
