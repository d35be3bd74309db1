// regexp/regexp_compile.cpp - turns a pattern into a byte program.
//
// The pattern is parsed twice by the same recursive-descent routines: reg
// (an expression or a group), regbranch (an alternative), regpiece (an atom
// and its quantifier) and regatom. The first pass writes nothing and only
// adds up the size of the program, so that the second pass can write into a
// block allocated once and exactly. Node handles are byte offsets into the
// program; 0 (the magic byte) is never a node and signals failure. While
// sizing, the emitters return the dummy handle 1 and the linkers do nothing.
//
// Recursion: reg -> regbranch -> regpiece -> regatom -> reg happens once per
// nesting level of parentheses, and every parenthesis opens a numbered
// group, of which at most RE_MAX_GROUPS (127) are accepted. So the compiler
// never nests deeper than 128 levels, whatever the pattern.
#include <cstdlib>
#include <cstring>
#include <new>

#include "regexp/regexp.h"
#include "regexp/regexp_program.h"
#include "regexp/regexp_start.h"

namespace {

// Properties each parse routine reports about what it parsed.
constexpr int WORST = 0;     // none of the below
constexpr int HASWIDTH = 1;  // can match only non-empty text
constexpr int SIMPLE = 2;    // one simple node (consumes exactly one character)
constexpr int SPSTART = 4;   // starts with a repeat (* or +)

struct comp {
  const char* parse;  // read position in the pattern
  int npar;           // next group number
  char* code;         // program being written; null while sizing
  long long cap;      // bytes allocated for code
  long long pos;      // bytes emitted so far (sizing and writing alike)
  int err;            // first error code, 0 while all is well
};

int fail(comp* c, const char* message, int code) {
  re_report(message);
  c->err = code;
  return 0;
}

bool is_quantifier(char ch) { return ch == '*' || ch == '+' || ch == '?'; }

void regc(comp* c, char b) {
  if (c->code != nullptr) {
    // Both passes emit the same bytes, so this cannot overflow; the check
    // only keeps a logic error from writing past the block.
    if (c->pos >= c->cap) {
      c->err = RE_ERR_INTERNAL;
      return;
    }
    c->code[c->pos] = b;
  }
  c->pos++;
}

int regnode(comp* c, unsigned char op) {
  const long long at = c->pos;
  regc(c, static_cast<char>(op));
  regc(c, 0);
  regc(c, 0);
  return c->code != nullptr ? static_cast<int>(at) : 1;
}

// Inserts a node without operand in front of the operand at 'opnd',
// moving everything emitted since then three bytes on.
void reginsert(comp* c, unsigned char op, int opnd) {
  if (c->code == nullptr) {
    c->pos += RE_NODE_LEN;
    return;
  }
  if (c->pos + RE_NODE_LEN > c->cap) {
    c->err = RE_ERR_INTERNAL;
    return;
  }
  std::memmove(c->code + opnd + RE_NODE_LEN, c->code + opnd, static_cast<size_t>(c->pos - opnd));
  c->code[opnd] = static_cast<char>(op);
  c->code[opnd + 1] = 0;
  c->code[opnd + 2] = 0;
  c->pos += RE_NODE_LEN;
}

// Sets the link of the last node of the chain starting at 'p' to 'val'.
void regtail(comp* c, int p, int val) {
  if (c->code == nullptr) return;
  int scan = p;
  for (;;) {
    const int next = re_node_next(c->code, scan);
    if (next == 0) break;
    scan = next;
  }
  const int offset = re_op(c->code, scan) == NODE_BACK ? scan - val : val - scan;
  c->code[scan + 1] = static_cast<char>((offset >> 8) & 0x7f);
  c->code[scan + 2] = static_cast<char>(offset & 0xff);
}

// regtail on the operand of a branch node; nothing for other nodes.
void regoptail(comp* c, int p, int val) {
  if (c->code == nullptr || re_op(c->code, p) != NODE_BRANCH) return;
  regtail(c, re_operand(p), val);
}

int group_node(comp* c, unsigned char base, int parno) {
  if (parno <= RE_GROUPS_IN_OPCODE) return regnode(c, static_cast<unsigned char>(base + parno));
  const int ret = regnode(c, base);
  regc(c, static_cast<char>(parno));
  return ret;
}

int reg(comp* c, bool paren, int* flagp);

// A bracket set; the opening bracket has been read.
int regset(comp* c) {
  int ret;
  if (*c->parse == '^') {
    ret = regnode(c, NODE_ANY_BUT);
    c->parse++;
  } else {
    ret = regnode(c, NODE_ANY_OF);
  }
  if (*c->parse == ']' || *c->parse == '-') regc(c, *c->parse++);
  while (*c->parse != '\0' && *c->parse != ']') {
    if (*c->parse != '-') {
      regc(c, *c->parse++);
      continue;
    }
    c->parse++;
    if (*c->parse == ']' || *c->parse == '\0') {
      regc(c, '-');
      continue;
    }
    // The range starts at the character before the hyphen, already a member.
    const unsigned start = static_cast<unsigned char>(c->parse[-2]);
    const unsigned end = static_cast<unsigned char>(c->parse[0]);
    if (end < start) return fail(c, "invalid [] range", RE_ERR_RANGE);
    for (unsigned ch = start + 1; ch <= end; ch++) regc(c, static_cast<char>(ch));
    c->parse++;
  }
  regc(c, '\0');
  if (*c->parse != ']') return fail(c, "unmatched []", RE_ERR_BRACKET);
  c->parse++;
  return ret;
}

// A backslash escape; the backslash has been read.
int regescape(comp* c, int* flagp) {
  if (*c->parse == '\0') return fail(c, "trailing \\", RE_ERR_ESCAPE);
  const char ch = *c->parse++;
  if (const char* letter = std::strchr(RE_CLASS_LETTERS, ch)) {
    const int ret = regnode(c, NODE_CLASS);
    regc(c, static_cast<char>(letter - RE_CLASS_LETTERS));
    *flagp |= HASWIDTH | SIMPLE;
    return ret;
  }
  // The upper-case form of a class letter is the negated class: one
  // character outside it (never the end of the text).
  if (ch >= 'A' && ch <= 'Z') {
    if (const char* letter = std::strchr(RE_CLASS_LETTERS, ch - 'A' + 'a')) {
      const int ret = regnode(c, NODE_CLASS);
      regc(c, static_cast<char>((letter - RE_CLASS_LETTERS) | RE_CLASS_NEGATED));
      *flagp |= HASWIDTH | SIMPLE;
      return ret;
    }
  }
  // The word assertions match the empty string, so they are given no
  // width: a * or + on them (or on a group of nothing else) would loop
  // without consuming text, and is refused as an operand that could be empty.
  if (ch == '<') return regnode(c, NODE_WORD_START);
  if (ch == '>') return regnode(c, NODE_WORD_END);
  const int ret = regnode(c, NODE_EXACT);
  regc(c, ch);
  regc(c, '\0');
  *flagp |= HASWIDTH | SIMPLE;
  return ret;
}

int regatom(comp* c, int* flagp) {
  *flagp = WORST;
  const char ch = *c->parse;
  switch (ch) {
    case '^':
      c->parse++;
      return regnode(c, NODE_LINE_START);
    case '$':
      c->parse++;
      return regnode(c, NODE_LINE_END);
    case '.':
      c->parse++;
      *flagp |= HASWIDTH | SIMPLE;
      return regnode(c, NODE_ANY);
    case '[': {
      c->parse++;
      *flagp |= HASWIDTH | SIMPLE;
      return regset(c);
    }
    case '(': {
      c->parse++;
      int flags;
      const int ret = reg(c, true, &flags);
      if (ret == 0) return 0;
      *flagp |= flags & (HASWIDTH | SPSTART);
      return ret;
    }
    case '\0':
    case '|':
    case ')':
      // regbranch stops at these, so this means a logic error.
      return fail(c, "internal error: \\0|) unexpected", RE_ERR_INTERNAL);
    case '?':
    case '+':
    case '*':
      return fail(c, "?+* follows nothing", RE_ERR_QUANT);
    case '\\':
      c->parse++;
      return regescape(c, flagp);
    default:
      break;
  }
  size_t len = std::strcspn(c->parse, RE_META);
  if (len == 0) return fail(c, "internal error: strcspn 0", RE_ERR_INTERNAL);
  // A quantifier after a run applies to its last character alone.
  if (len > 1 && is_quantifier(c->parse[len])) len--;
  *flagp |= HASWIDTH;
  if (len == 1) *flagp |= SIMPLE;
  const int ret = regnode(c, NODE_EXACT);
  while (len-- > 0) regc(c, *c->parse++);
  regc(c, '\0');
  return ret;
}

int regpiece(comp* c, int* flagp) {
  int flags;
  const int ret = regatom(c, &flags);
  if (ret == 0) return 0;
  const char op = *c->parse;
  if (!is_quantifier(op)) {
    *flagp = flags;
    return ret;
  }
  if (!(flags & HASWIDTH) && op != '?') return fail(c, "*+ operand could be empty", RE_ERR_QUANT);
  *flagp = op == '+' ? (HASWIDTH | SPSTART) : op == '*' ? SPSTART : WORST;

  if (op == '*' && (flags & SIMPLE)) {
    reginsert(c, NODE_STAR, ret);
  } else if (op == '*') {
    // x* is a choice: (x, then back to the choice) or empty.
    reginsert(c, NODE_BRANCH, ret);
    regoptail(c, ret, regnode(c, NODE_BACK));
    regoptail(c, ret, ret);
    regtail(c, ret, regnode(c, NODE_BRANCH));
    regtail(c, ret, regnode(c, NODE_EMPTY));
  } else if (op == '+' && (flags & SIMPLE)) {
    reginsert(c, NODE_PLUS, ret);
  } else if (op == '+') {
    // x+ is x followed by a choice: (back to x) or empty.
    const int next = regnode(c, NODE_BRANCH);
    regtail(c, ret, next);
    regtail(c, regnode(c, NODE_BACK), ret);
    regtail(c, next, regnode(c, NODE_BRANCH));
    regtail(c, ret, regnode(c, NODE_EMPTY));
  } else {
    // x? is a choice: x or empty.
    reginsert(c, NODE_BRANCH, ret);
    regtail(c, ret, regnode(c, NODE_BRANCH));
    const int next = regnode(c, NODE_EMPTY);
    regtail(c, ret, next);
    regoptail(c, ret, next);
  }
  c->parse++;
  if (is_quantifier(*c->parse)) return fail(c, "nested *?+", RE_ERR_QUANT);
  return c->err == 0 ? ret : 0;
}

int regbranch(comp* c, int* flagp) {
  *flagp = WORST;
  const int ret = regnode(c, NODE_BRANCH);
  int chain = 0;
  while (*c->parse != '\0' && *c->parse != '|' && *c->parse != ')') {
    int flags;
    const int latest = regpiece(c, &flags);
    if (latest == 0) return 0;
    *flagp |= flags & HASWIDTH;
    if (chain == 0) {
      *flagp |= flags & SPSTART;
    } else {
      regtail(c, chain, latest);
    }
    chain = latest;
  }
  if (chain == 0) regnode(c, NODE_EMPTY);
  return ret;
}

int reg(comp* c, bool paren, int* flagp) {
  *flagp = HASWIDTH;
  int ret = 0;
  int parno = 0;
  if (paren) {
    if (c->npar > RE_MAX_GROUPS) return fail(c, "Too many ()", RE_ERR_INTERNAL);
    parno = c->npar++;
    ret = group_node(c, NODE_OPEN, parno);
  }
  for (bool first = true;; first = false) {
    if (!first) c->parse++;  // the '|'
    int flags;
    const int br = regbranch(c, &flags);
    if (br == 0) return 0;
    if (ret != 0) {
      regtail(c, ret, br);
    } else {
      ret = br;
    }
    if (!(flags & HASWIDTH)) *flagp &= ~HASWIDTH;
    *flagp |= flags & SPSTART;
    if (*c->parse != '|') break;
  }
  const int ender = paren ? group_node(c, NODE_CLOSE, parno) : regnode(c, NODE_END);
  regtail(c, ret, ender);
  if (c->code != nullptr) {
    for (int br = ret; br != 0; br = re_node_next(c->code, br)) regoptail(c, br, ender);
  }
  if (paren) {
    if (*c->parse != ')') return fail(c, "unterminated ()", RE_ERR_PAREN);
    c->parse++;
  } else if (*c->parse != '\0') {
    if (*c->parse == ')') return fail(c, "unmatched ()", RE_ERR_PAREN);
    return fail(c, "internal error: junk on end", RE_ERR_INTERNAL);
  }
  return c->err == 0 ? ret : 0;
}

// One pass over the whole pattern; returns 0 or the error code.
int run_pass(comp* c, const char* pattern, int* flagp) {
  c->parse = pattern;
  c->npar = 1;
  c->pos = 0;
  c->err = 0;
  regc(c, static_cast<char>(RE_MAGIC));
  if (reg(c, false, flagp) == 0 && c->err == 0) c->err = RE_ERR_INTERNAL;
  return c->err;
}

// first_char, anchored and must_text, from the single top-level alternative.
void optimise(regexp* r, int flags) {
  const char* prog = r->program;
  const int first_branch = 1;
  const int after = re_node_next(prog, first_branch);
  if (re_op(prog, after) != NODE_END) return;  // more than one alternative
  int scan = re_operand(first_branch);
  if (re_op(prog, scan) == NODE_EXACT) {
    r->first_char = prog[re_operand(scan)];
  } else if (re_op(prog, scan) == NODE_LINE_START) {
    r->anchored = 1;
  }
  // With a leading repeat each attempt is costly; a literal that every match
  // must contain lets a text without it be rejected at once.
  if (!(flags & SPSTART)) return;
  const char* longest = nullptr;
  size_t len = 0;
  for (; scan != 0; scan = re_node_next(prog, scan)) {
    if (re_op(prog, scan) != NODE_EXACT) continue;
    const char* lit = prog + re_operand(scan);
    const size_t n = std::strlen(lit);
    if (n >= len) {
      longest = lit;
      len = n;
    }
  }
  r->must_text = longest;
  r->must_len = static_cast<int>(len);
}

}  // namespace

int re_comp_w(regexp** out, const char* pattern) noexcept {
  if (out == nullptr) {
    re_report("Invalid out regexp pointer");
    return RE_ERR_ARG;
  }
  if (pattern == nullptr) {
    re_report("Invalid expression");
    return RE_ERR_ARG;
  }
  comp c{};
  int flags = 0;
  if (int rc = run_pass(&c, pattern, &flags); rc != 0) return rc;
  if (c.pos > RE_MAX_PROGRAM) {
    re_report("regexp too big");
    return RE_ERR_TOO_BIG;
  }
  const long long size = c.pos;
  // The record, the program, and behind it the start facts.
  void* block = re_malloc(sizeof(regexp) + static_cast<size_t>(size) + sizeof(RE_START));
  if (block == nullptr) {
    re_report("out of space");
    return RE_ERR_NOMEM;
  }
  regexp* r = static_cast<regexp*>(block);
  r->nsubexp = 0;
  r->first_char = 0;
  r->anchored = 0;
  r->must_text = nullptr;
  r->must_len = 0;
  r->prog_len = static_cast<int>(size);
  r->program = reinterpret_cast<char*>(r + 1);

  c.code = r->program;
  c.cap = size;
  if (int rc = run_pass(&c, pattern, &flags); rc != 0 || c.pos != size) {
    re_cfree(block);
    if (rc == 0) re_report("internal error: junk on end");
    return rc != 0 ? rc : RE_ERR_INTERNAL;
  }
  r->nsubexp = c.npar;
  optimise(r, flags);
  RE_START* start = new (r->program + size) RE_START{};
  if (r->anchored || r->first_char != 0) {
    start->kind = RE_START_EVERY;  // the matcher has better to go by
  } else {
    re_start_find(r->program, r->prog_len, start);
  }
  *out = r;
  return RE_OK;
}
