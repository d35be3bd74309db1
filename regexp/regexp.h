// regexp/regexp.h - a small regular-expression engine: compile, match,
// substitute, error texts.
//
// A pattern is compiled into a compact byte program (regexp_program.h) held
// in one heap block; a backtracking matcher runs that program over a
// NUL-terminated text. Matching is case-sensitive, works on bytes, and finds
// the leftmost position at which the program succeeds, taking at that
// position the first success in priority order (greedy quantifiers, earlier
// alternatives first), not the longest match. The matcher remembers which
// (node, text position) pairs it has explored, so every search takes time
// proportional to program size times text length, whatever the pattern.
//
// The library keeps no global or static state: a compiled expression is only
// read while matching, so one expression may be matched from several threads
// at once. Every function prints its own diagnostics as
// "REGEXP ERROR: <message>\n" on standard error (re_report).
//
// Result codes (texts from re_error):
//   RE_ERR_ARG -1, RE_ERR_TOO_BIG -2, RE_ERR_NOMEM -3, RE_ERR_PAREN -4,
//   RE_ERR_RANGE -5, RE_ERR_BRACKET -6, RE_ERR_QUANT -7, RE_ERR_ESCAPE -8,
//   RE_ERR_INTERNAL -99.
#pragma once

#include <cstddef>

inline constexpr int RE_OK = 0;
inline constexpr int RE_ERR_ARG = -1;
inline constexpr int RE_ERR_TOO_BIG = -2;
inline constexpr int RE_ERR_NOMEM = -3;
inline constexpr int RE_ERR_PAREN = -4;
inline constexpr int RE_ERR_RANGE = -5;
inline constexpr int RE_ERR_BRACKET = -6;
inline constexpr int RE_ERR_QUANT = -7;
inline constexpr int RE_ERR_ESCAPE = -8;
inline constexpr int RE_ERR_INTERNAL = -99;

/// Largest program, magic byte included, that re_comp_w accepts.
inline constexpr int RE_MAX_PROGRAM = 32766;
/// Largest number of parenthesised groups in one pattern. Group numbers from
/// 10 on are stored in one byte of the program, which holds at most 127; a
/// pattern with more groups is refused with "Too many ()" (RE_ERR_INTERNAL).
/// This also bounds the compiler's recursion: every nesting level is a group.
inline constexpr int RE_MAX_GROUPS = 127;
/// Number of match entries re_subcount_w and re_sub_w use (whole match and
/// groups 1 to 9, the entries a template can name).
inline constexpr int RE_SUB_NMATCH = 10;

/// One entry of a match array: byte offsets from the beginning of the
/// matched text, end exclusive; -1 when unset.
struct regmatch {
  int start_offset;
  int end_offset;
};

/// A compiled expression: one heap block made by re_comp_w and released by
/// re_free. Callers read nothing but may pass it to several threads.
struct regexp {
  int nsubexp;            // parenthesised groups + 1 (entry 0 is the whole match)
  char first_char;        // literal every match starts with, or 0
  char anchored;          // the match can only start at the beginning of the text
  const char* must_text;  // literal every match contains (points into program), or null
  int must_len;           // length of must_text
  int prog_len;           // bytes in program
  char* program;          // magic byte, then the nodes; same heap block as the record,
                          // which also holds, behind the program, where a match can begin
};

/// Compiles 'pattern' and stores a new expression in *out (release it with
/// re_free). Returns 0, or: -1 for a null 'out' or 'pattern', -2 when the
/// program would exceed RE_MAX_PROGRAM bytes, -3 when memory runs out, and
/// -4 to -8 or -99 for syntax errors (see re_error). On failure *out is left
/// untouched and nothing stays allocated.
int re_comp_w(regexp** out, const char* pattern) noexcept;

/// Matches 'prog' against the NUL-terminated 'text'. Returns 1 on a match,
/// 0 for none, -1 for a null argument or a damaged expression, -99 for
/// program corruption met while matching, -3 when the matcher's memory
/// (its backtracking stack, or what it remembers) cannot be had. When 'matches' is not null its
/// first 'nmatch' entries are reset to -1 and filled: entry 0 with the whole match, entry n with
/// group n (the last time the group took part; -1 if it took none).
int re_exec_w(const regexp* prog, const char* text, int nmatch, regmatch* matches) noexcept;

/// Matches with RE_SUB_NMATCH entries in 'matches' (which must hold that many)
/// and returns the size of the text 'tmpl' would produce, terminating NUL
/// included; 0 for no match; -1 for a null argument or damaged expression,
/// or the matcher's negative code.
int re_subcount_w(const regexp* prog, const char* text, const char* tmpl,
                  regmatch* matches) noexcept;

/// Writes the text 'tmpl' produces for an existing match ('matches' holds
/// RE_SUB_NMATCH entries found in 'text') into 'out', which must hold the
/// size re_subcount_w returned. In the template "&" and "\0" copy the whole
/// match, "\1" to "\9" a group, "\\" and "\&" give the second character.
/// Returns 1; -1 for a null argument; -99 when an entry lies beyond the end
/// of 'text' (the text changed after the match).
int re_dosub_w(const char* text, const char* tmpl, const regmatch* matches, char* out) noexcept;

/// Matches and substitutes in one step. Sets *result to null first; returns
/// 1 with a new NUL-terminated text in *result (free it with re_cfree), 0 for
/// no match, -1 for a null argument or damaged expression, -3 when the
/// result cannot be allocated, or another negative code of the match or the
/// write (the result then stays null).
int re_sub_w(const regexp* prog, const char* text, const char* tmpl, char** result) noexcept;

/// The expression's nsubexp; -1 for a null or damaged expression.
int re_nsubexp(const regexp* prog) noexcept;

/// Releases an expression made by re_comp_w; null is allowed.
void re_free(regexp* prog) noexcept;

/// Copies the text of 'code' ("no errors detected" for 0 and above), cut to
/// size - 1 characters, into 'out' and NUL-terminates it; returns size - 1.
/// With size below 1 (no room even for the NUL) or a null 'out' nothing is
/// written and 0 is returned. 'prog' is not used.
int re_error(int code, const regexp* prog, char* out, int size) noexcept;

/// The library's allocation pair (the system allocator).
void* re_malloc(std::size_t size) noexcept;
void re_cfree(void* ptr) noexcept;

/// Prints "REGEXP ERROR: <message>\n" on standard error.
void re_report(const char* message) noexcept;
