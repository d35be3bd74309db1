// lib/xml_parser.h - the pull tokenizer through which XML files are read.
//
// Not a conforming XML parser: it returns one token at a time, a tag (the
// text between "<" and ">", attributes split off) or the text up to the
// next "<". Callers read a token with get_tag, compare it with match_tag and
// hand it to one of the parse operations, which read the element's content
// and its end tag. Every buffer has a fixed size; the limits are part of
// the behaviour.
#pragma once

#include <string>

#include "lib/miofile.h"

/// Size of XML_PARSER::tag_text.
inline constexpr int XML_TAG_TEXT_LEN = 4096;
/// get_tag cuts a longer token to this many characters.
inline constexpr int XML_TAG_CUT_LEN = 246;
/// Local token buffers of the parse operations.
inline constexpr int XML_LOCAL_LEN = 256;
/// Temporary content buffer of parse_string.
inline constexpr int XML_STRING_LEN = 262144;
/// Content buffer of copy_element.
inline constexpr int XML_COPY_ELEMENT_LEN = 1024;
/// Deepest nesting that skip_unexpected follows inside a skipped element.
inline constexpr int XML_MAX_NESTING = 1000;

class XML_PARSER {
 public:
  char tag_text[XML_TAG_TEXT_LEN];  // the current token; starts empty
  bool is_tag;                      // current token is a tag; starts false
  MIOFILE* input;                   // the source, not owned
  int tag_line = 0;                 // line (from 1) on which the token last read by
                                    // get or get_tag begins; 0 before the first

  explicit XML_PARSER(MIOFILE* in) noexcept;

  /// Reads the root start tag, skipping one XML declaration before it.
  /// True if that tag is 'name'. tag_text is not changed.
  bool parse_start(const char* name) noexcept;
  /// Reads the next token into tag_text and sets is_tag; attributes of a
  /// tag go to 'attr_buf' (of 'attr_len' bytes, cut silently) when given.
  /// A token longer than 246 characters is cut to 246. True means end of
  /// input or a token of 4096 characters or more: the caller's end.
  bool get_tag(char* attr_buf = nullptr, int attr_len = 0) noexcept;
  /// tag_text equals 'name' exactly (is_tag is not consulted).
  bool match_tag(const char* name) const noexcept;

  // The parse operations are called right after get_tag returned a start
  // tag. They return false at once, reading nothing, when tag_text is not
  // 'name'. True: the end tag has been consumed, the value stored, is_tag is
  // true. False after reading: the value is unchanged (parse_str may have
  // written into buf) and the input stands after what was read.

  /// String content into 'buf' of 'len' bytes (at most len - 1 characters),
  /// stripped of surrounding whitespace; entities are decoded in text, not
  /// in CDATA. A self-closing element ("name/") is the empty string.
  bool parse_str(const char* name, char* buf, int len) noexcept;
  /// The same through a 262144-byte temporary; 'out' changes only on
  /// success.
  bool parse_string(const char* name, std::string& out) noexcept;
  /// Numeric content, base 0 for the integers ("0x" hexadecimal, leading 0
  /// octal); the whole content must convert and fit. An empty element is 0;
  /// the self-closing form is rejected.
  bool parse_int(const char* name, int& x) noexcept;
  bool parse_ulong(const char* name, unsigned long& x) noexcept;
  bool parse_ulonglong(const char* name, unsigned long long& x) noexcept;
  bool parse_double(const char* name, double& x) noexcept;
  /// Flag element: self-closing is true; otherwise the content must be an
  /// integer, non-zero meaning true. An empty element is rejected.
  bool parse_bool(const char* name, bool& b) noexcept;
  /// Skips the rest of an element the caller does not know, nested elements
  /// included. With 'verbose' writes "Unrecognized XML tag '<tag>' in where;
  /// skipping" to standard error. Returns at once for an end tag or a
  /// self-closing tag, and silently at end of input. Elements nested more
  /// than XML_MAX_NESTING deep inside it are taken as a hostile input:
  /// "XML elements nested deeper than <n> levels in <where>; input not read
  /// further" goes to standard error, and the rest of the input is
  /// consumed, so that the caller meets its end.
  void skip_unexpected(const char* tag, bool verbose, const char* where) noexcept;
  /// Copies the current element, start and end tags included (attributes
  /// are not reproduced), into 'out'; the content is copied raw and stripped
  /// of surrounding whitespace. Returns 0, or ERR_XML_PARSE when tag_text is
  /// an end tag, the input ends, or content and end tag exceed 1023 bytes
  /// ('out' then holds the start tag only).
  int copy_element(std::string& out) noexcept;
  /// Reads one token into 'buf' of 'len' bytes. True at end of input or
  /// overflow (is_tag_out unchanged); otherwise sets is_tag_out and returns
  /// false.
  bool get(char* buf, int len, bool& is_tag_out, char* attr_buf = nullptr,
           int attr_len = 0) noexcept;
  /// Line (from 1) of the read position: one more than the line feeds read
  /// so far.
  int line() const noexcept { return line_; }
  /// The text content that the last numeric or flag operation read, before
  /// any conversion, stripped; empty when it read no text (an empty or
  /// self-closing element, or a tag where the content should be). For
  /// messages about a value that did not convert.
  const char* value_text() const noexcept { return value_text_; }
  /// True when the token that get or get_tag read last is a tag that ends
  /// with "/>" (spaces allowed between). Its tag_text ends in "/" then, but
  /// so does that of a start tag with a "/" in an attribute value
  /// ("<venue name=\"home/office\">"), which this tells apart.
  bool self_closing() const noexcept { return self_closing_; }

 private:
  int line_ = 1;                       // line of the read position
  int token_line_ = 0;                 // line on which the token being scanned began
  bool scanned_self_closing_ = false;  // the tag scanned last ended with "/>"
  bool self_closing_ = false;          // ... and it was the token get read last
  char value_text_[XML_LOCAL_LEN] = {};

  // Results of the scanning steps.
  static constexpr int TOKEN_COMMENT = 1;   // a comment was read and discarded
  static constexpr int TOKEN_END = 2;       // end of input, or a NUL byte
  static constexpr int TOKEN_CDATA = 3;     // CDATA content is in the buffer
  static constexpr int TOKEN_TAG = 4;       // a tag's name part is in the buffer
  static constexpr int TOKEN_TEXT = 5;      // text up to the next "<"
  static constexpr int TOKEN_OVERFLOW = 6;  // the token did not fit

  /// The input's next character, counting lines; put_back undoes it.
  int next_char() noexcept;
  void put_back(int c) noexcept;

  // Scanning steps behind get(); each returns one of the TOKEN_ values.

  /// The next token, comments skipped; tags, CDATA and text are stripped of
  /// surrounding whitespace.
  int get_aux(char* buf, int len, char* attr_buf, int attr_len) noexcept;
  /// Skips whitespace; TOKEN_END, or 0 with the first other character in c.
  int scan_nonws(int& c) noexcept;
  /// Reads a tag after its "<" (comments and CDATA sections included).
  int scan_tag(char* buf, int len, char* attr_buf = nullptr, int attr_len = 0) noexcept;
  /// Reads text up to the next "<", which is pushed back.
  int copy_until_tag(char* buf, int len) noexcept;
  /// Reads up to and including "-->".
  int scan_comment() noexcept;
  /// Reads CDATA content up to "]]>" into 'buf' (capacity 'len').
  int scan_cdata(char* buf, int len) noexcept;
  /// Content and end tag of element 'name' into 'buf'.
  bool parse_str_aux(const char* name, char* buf, int len) noexcept;

  // Reads the element's single value token and its end tag for the
  // numeric operations; 'buf' receives the content. 0: content read,
  // 1: empty element, -1: failure.
  int numeric_content(const char* name, char* buf) noexcept;
  // The numeric operations: content, conversion and end tag (T is int,
  // unsigned long, unsigned long long or double).
  template <typename T>
  bool parse_number(const char* name, T& x) noexcept;
  bool end_tag_follows(const char* name) noexcept;
  // Reads the next token into buf; true when it is a tag (is_tag is then
  // true). Text or CDATA clears is_tag; end of input or an overflow leaves
  // it as it was.
  bool read_tag_token(char* buf, int len) noexcept;
};

/// Line-oriented skip of an unknown element in older one-element-per-line
/// files, 'line' being the line that opened it. Returns 0 when the element
/// closes on that line (a second "<", or a self-closing tag) or a later line
/// read from 'in' holds "</name>"; ERR_XML_PARSE when 'line' holds no tag or
/// the input ends first.
int skip_unrecognized(const char* line, MIOFILE& in) noexcept;
