// regexp/regexp_program.h - layout of a compiled program, shared by the
// compiler and the matcher.
//
// A program is the magic byte, then nodes. Each node is one opcode byte, a
// two-byte link to the next node (high byte first, 15 bits, 0 = none) and,
// for some opcodes, an operand. A link is a forward distance from the node's
// first byte, except for NODE_BACK whose link is a backward distance.
#pragma once

#include "regexp/regexp.h"

inline constexpr unsigned char RE_MAGIC = 0234;

// Opcodes.
inline constexpr unsigned char NODE_END = 0;         // success
inline constexpr unsigned char NODE_LINE_START = 1;  // empty, at text start only
inline constexpr unsigned char NODE_LINE_END = 2;    // empty, at text end only
inline constexpr unsigned char NODE_ANY = 3;         // any one character
inline constexpr unsigned char NODE_ANY_OF = 4;      // operand: NUL-terminated members
inline constexpr unsigned char NODE_ANY_BUT = 5;     // operand: NUL-terminated non-members
inline constexpr unsigned char NODE_BRANCH = 6;      // operand: the alternative's first node
inline constexpr unsigned char NODE_BACK = 7;        // loops back (backward link)
inline constexpr unsigned char NODE_EXACT = 8;       // operand: NUL-terminated literal
inline constexpr unsigned char NODE_EMPTY = 9;       // the empty string
inline constexpr unsigned char NODE_STAR = 10;       // operand: one simple node, 0 or more
inline constexpr unsigned char NODE_PLUS = 11;       // operand: one simple node, 1 or more
inline constexpr unsigned char NODE_CLASS = 12;      // operand: one class byte
inline constexpr unsigned char NODE_WORD_START = 13;
inline constexpr unsigned char NODE_WORD_END = 14;
inline constexpr unsigned char NODE_OPEN = 20;   // 20: operand byte = group; 21-29: group 1-9
inline constexpr unsigned char NODE_CLOSE = 30;  // 30: operand byte = group; 31-39: group 1-9

/// Bytes of a node without operand (opcode and link).
inline constexpr int RE_NODE_LEN = 3;
/// Highest group number encoded in the opcode itself.
inline constexpr int RE_GROUPS_IN_OPCODE = 9;

/// The class letters after a backslash; a letter's index is its position.
inline constexpr char RE_CLASS_LETTERS[] = "mabcdglpnsuxw";
inline constexpr int RE_CLASS_COUNT = 13;
/// Set in a class operand byte when the class is negated (the upper-case
/// form of the letter): the node then matches one character outside it.
inline constexpr unsigned char RE_CLASS_NEGATED = 0x80;

/// Characters with a special meaning outside bracket sets.
inline constexpr char RE_META[] = "^$.[()|?+*\\";

/// Whether byte 'c' belongs to class 'index' (0 to 12) as the POSIX locale
/// classifies it: bytes from 128 up belong to no class. Written out rather
/// than taken from <cctype> so that the process locale cannot change it.
constexpr bool re_class_test(int index, unsigned char c) noexcept {
  const bool upper = c >= 'A' && c <= 'Z';
  const bool lower = c >= 'a' && c <= 'z';
  const bool digit = c >= '0' && c <= '9';
  const bool alpha = upper || lower;
  const bool alnum = alpha || digit;
  const bool graph = c >= 0x21 && c <= 0x7e;
  switch (index) {
    case 0:
      return alnum;
    case 1:
      return alpha;
    case 2:
      return c == ' ' || c == '\t';
    case 3:
      return c < 0x20 || c == 0x7f;
    case 4:
      return digit;
    case 5:
      return graph;
    case 6:
      return lower;
    case 7:
      return graph || c == ' ';
    case 8:
      return graph && !alnum;
    case 9:
      return c == ' ' || (c >= '\t' && c <= '\r');
    case 10:
      return upper;
    case 11:
      return digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    case 12:
      return alnum || c == '_';
    default:
      return false;
  }
}

/// The word-character test of the word assertions and of class 'w'.
constexpr bool isword_f(unsigned char c) noexcept { return re_class_test(12, c); }

/// Whether a class operand byte (index, maybe with RE_CLASS_NEGATED) accepts
/// byte 'c'. The end of the text (NUL) is never accepted.
constexpr bool re_class_accepts(unsigned char operand, unsigned char c) noexcept {
  if (c == 0) return false;
  const bool in = re_class_test(operand & ~RE_CLASS_NEGATED & 0xff, c);
  return (operand & RE_CLASS_NEGATED) ? !in : in;
}

/// Node accessors over a program of 'len' bytes. re_node_next returns the
/// offset of the next node, or 0 when the link is 0.
inline unsigned char re_op(const char* prog, int node) noexcept {
  return static_cast<unsigned char>(prog[node]);
}
inline int re_link(const char* prog, int node) noexcept {
  return ((static_cast<unsigned char>(prog[node + 1]) & 0x7f) << 8) |
         static_cast<unsigned char>(prog[node + 2]);
}
inline int re_node_next(const char* prog, int node) noexcept {
  const int d = re_link(prog, node);
  if (d == 0) return 0;
  return re_op(prog, node) == NODE_BACK ? node - d : node + d;
}
/// Offset of a node's operand.
inline int re_operand(int node) noexcept { return node + RE_NODE_LEN; }

/// Whether 'op' is an open or close node with its group in an operand byte.
inline bool re_group_has_operand(unsigned char op) noexcept {
  return op == NODE_OPEN || op == NODE_CLOSE;
}
