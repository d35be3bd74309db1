// regexp/regexp_match.cpp - runs a compiled program over a text.
//
// The matcher is a backtracking interpreter. Instead of recursing once per
// choice, group boundary and repeat (whose depth would grow with the length
// of the text under a loop such as "(ab)*"), it keeps its choice points on an
// explicit stack that grows on the heap, so no pattern and no text can
// exhaust the thread's stack. The search order is exactly that of the
// recursive formulation: at a choice the alternatives are tried in order,
// each with everything that follows it; a repeat of a simple node is counted
// in one sweep and tried from the longest count down.
//
// Group offsets: the recursive formulation stores a group's offsets while
// unwinding from success, and only into entries still unset, so the last
// time a group took part on the successful path is the one kept. Here each
// open and close node reached appends an event to a trail (cut back on
// backtracking), and on success the trail is applied from its end with the
// same "only if unset" rule.
//
// Every zero-width loop is refused by the compiler (a * or + operand must
// have width), so each pass through a loop consumes a character and every
// search ends; its running time can still grow exponentially with nested
// loops, as in any backtracking matcher.
#include <cstdlib>
#include <cstring>

#include "regexp/regexp.h"
#include "regexp/regexp_program.h"

namespace {

constexpr int RESULT_FAIL = 0;
constexpr int RESULT_MATCH = 1;

// A stack of trivially copyable entries: a few on the C stack, then the heap.
template <class T, size_t N>
struct grow_stack {
  T local[N];
  T* data = local;
  size_t len = 0;
  size_t cap = N;

  grow_stack() = default;
  grow_stack(const grow_stack&) = delete;
  grow_stack& operator=(const grow_stack&) = delete;
  ~grow_stack() {
    if (data != local) std::free(data);
  }
  bool push(const T& v) {
    if (len == cap) {
      const size_t ncap = cap * 2;
      T* bigger = static_cast<T*>(std::malloc(ncap * sizeof(T)));
      if (bigger == nullptr) return false;
      std::memcpy(bigger, data, len * sizeof(T));
      if (data != local) std::free(data);
      data = bigger;
      cap = ncap;
    }
    data[len++] = v;
    return true;
  }
};

enum class choice_kind : unsigned char { alternative, repeat };

// A point to come back to when the current path fails.
struct choice {
  choice_kind kind;
  unsigned char next_char;  // repeat: literal that must follow, or 0
  int node;                 // alternative: its branch node; repeat: the node after the repeat
  const char* pos;          // alternative: text position; repeat: where the repeat began
  size_t count;             // repeat: largest count still to try
  size_t min;               // repeat: 0 for star, 1 for plus
  size_t trail_len;         // trail length when the choice was made
};

// An open or close node reached on the current path.
struct group_event {
  int group;
  bool close;
  const char* pos;
};

struct exec {
  const char* prog;
  int prog_len;
  const char* bol;    // beginning of the text
  const char* input;  // current position; at success, the end of the match
  regmatch* matches;
  int nmatch;
  long long steps;
  long long max_steps;  // 0: no bound
  grow_stack<choice, 32> choices;
  grow_stack<group_event, 32> trail;
};

bool valid_node(const exec* e, int node) { return node > 0 && node + RE_NODE_LEN <= e->prog_len; }

int corrupted(const char* message) {
  re_report(message);
  return RE_ERR_INTERNAL;
}

int out_of_memory() {
  re_report("out of space");
  return RE_ERR_NOMEM;
}

// How many times the simple node at 'p' matches in a row from 'in'.
size_t regrepeat(const exec* e, int p, const char* in) {
  const unsigned char op = re_op(e->prog, p);
  const char* opnd = e->prog + re_operand(p);
  const char* scan = in;
  switch (op) {
    case NODE_ANY:
      return std::strlen(in);
    case NODE_EXACT:
      if (*opnd == '\0') break;
      while (*scan == *opnd) scan++;
      return static_cast<size_t>(scan - in);
    case NODE_ANY_OF:
      while (*scan != '\0' && std::strchr(opnd, *scan) != nullptr) scan++;
      return static_cast<size_t>(scan - in);
    case NODE_ANY_BUT:
      while (*scan != '\0' && std::strchr(opnd, *scan) == nullptr) scan++;
      return static_cast<size_t>(scan - in);
    case NODE_CLASS: {
      // The operand may carry the negation bit: then the run is of the
      // characters failing the class test.
      const unsigned char cls = static_cast<unsigned char>(*opnd);
      while (re_class_accepts(cls, static_cast<unsigned char>(*scan))) scan++;
      return static_cast<size_t>(scan - in);
    }
    default:
      break;
  }
  re_report("internal error: bad call of regrepeat");
  return 0;
}

// Takes the largest count from 'count' down to 'min' after which the text
// holds the required next character; records the remaining counts as a
// choice. False when no count is left.
bool take_repeat(exec* e, int next, const char* base, size_t count, size_t min,
                 unsigned char next_char, int* scan, bool* nomem) {
  for (;; count--) {
    if (count < min) return false;
    if (next_char == 0 || static_cast<unsigned char>(base[count]) == next_char) break;
    if (count == 0) return false;
  }
  if (count > min) {
    const choice c{choice_kind::repeat, next_char, next, base, count - 1, min, e->trail.len};
    if (!e->choices.push(c)) {
      *nomem = true;
      return false;
    }
  }
  e->input = base + count;
  *scan = next;
  return true;
}

// Runs the program from node 'start' at e->input. Returns RESULT_MATCH
// (e->input then at the end of the match), RESULT_FAIL, or a negative code.
int regmatch_(exec* e, int start) {
  const char* prog = e->prog;
  int scan = start;
  e->choices.len = 0;
  e->trail.len = 0;
  for (;;) {
    if (!valid_node(e, scan)) return corrupted("corrupted pointers");
    if (e->max_steps != 0 && ++e->steps > e->max_steps) return RE_EXEC_STEP_LIMIT;
    const unsigned char op = re_op(prog, scan);
    const int next = re_node_next(prog, scan);
    const char* in = e->input;
    const unsigned char ch = static_cast<unsigned char>(*in);
    bool ok = true;
    switch (op) {
      case NODE_END:
        return RESULT_MATCH;
      case NODE_LINE_START:
        ok = in == e->bol;
        break;
      case NODE_LINE_END:
        ok = ch == 0;
        break;
      case NODE_ANY:
        ok = ch != 0;
        if (ok) e->input++;
        break;
      case NODE_EXACT: {
        const char* lit = prog + re_operand(scan);
        if (*lit != *in) {
          ok = false;
          break;
        }
        const size_t len = std::strlen(lit);
        ok = std::strncmp(lit, in, len) == 0;
        if (ok) e->input += len;
        break;
      }
      case NODE_ANY_OF:
        ok = ch != 0 && std::strchr(prog + re_operand(scan), ch) != nullptr;
        if (ok) e->input++;
        break;
      case NODE_ANY_BUT:
        ok = ch != 0 && std::strchr(prog + re_operand(scan), ch) == nullptr;
        if (ok) e->input++;
        break;
      case NODE_CLASS:
        ok = re_class_accepts(static_cast<unsigned char>(prog[re_operand(scan)]), ch);
        if (ok) e->input++;
        break;
      case NODE_WORD_START:
        ok = isword_f(ch) && (in == e->bol || !isword_f(static_cast<unsigned char>(in[-1])));
        break;
      case NODE_WORD_END:
        ok = ch == 0 || !isword_f(ch);
        break;
      case NODE_EMPTY:
      case NODE_BACK:
        break;
      case NODE_BRANCH:
        // A lone branch node just continues into its alternative; a chain
        // of them is a choice whose later alternatives wait on the stack.
        if (next != 0 && valid_node(e, next) && re_op(prog, next) == NODE_BRANCH) {
          const choice c{choice_kind::alternative, 0, next, in, 0, 0, e->trail.len};
          if (!e->choices.push(c)) return out_of_memory();
        }
        scan = re_operand(scan);
        continue;
      case NODE_STAR:
      case NODE_PLUS: {
        const int operand = re_operand(scan);
        if (!valid_node(e, operand)) return corrupted("corrupted pointers");
        const size_t min = op == NODE_STAR ? 0 : 1;
        const size_t count = regrepeat(e, operand, in);
        unsigned char next_char = 0;
        if (valid_node(e, next) && re_op(prog, next) == NODE_EXACT) {
          next_char = static_cast<unsigned char>(prog[re_operand(next)]);
        }
        bool nomem = false;
        if (take_repeat(e, next, in, count, min, next_char, &scan, &nomem)) continue;
        if (nomem) return out_of_memory();
        ok = false;
        break;
      }
      default: {
        int group;
        bool close;
        if (op >= NODE_OPEN + 1 && op <= NODE_OPEN + RE_GROUPS_IN_OPCODE) {
          group = op - NODE_OPEN;
          close = false;
        } else if (op >= NODE_CLOSE + 1 && op <= NODE_CLOSE + RE_GROUPS_IN_OPCODE) {
          group = op - NODE_CLOSE;
          close = true;
        } else if (re_group_has_operand(op)) {
          group = static_cast<unsigned char>(prog[re_operand(scan)]);
          close = op == NODE_CLOSE;
        } else {
          return corrupted("regexp corruption");
        }
        if (group < e->nmatch && !e->trail.push(group_event{group, close, in}))
          return out_of_memory();
        break;
      }
    }
    if (ok) {
      if (next == 0) return corrupted("corrupted pointers");
      scan = next;
      continue;
    }
    // Backtrack to the most recent choice that still has something to try.
    for (;;) {
      if (e->choices.len == 0) return RESULT_FAIL;
      const choice c = e->choices.data[--e->choices.len];
      e->trail.len = c.trail_len;
      if (c.kind == choice_kind::alternative) {
        if (!valid_node(e, c.node)) return corrupted("corrupted pointers");
        const int after = re_node_next(prog, c.node);
        if (after != 0 && valid_node(e, after) && re_op(prog, after) == NODE_BRANCH) {
          const choice more{choice_kind::alternative, 0, after, c.pos, 0, 0, c.trail_len};
          if (!e->choices.push(more)) return out_of_memory();
        }
        e->input = c.pos;
        scan = re_operand(c.node);
        break;
      }
      bool nomem = false;
      if (take_repeat(e, c.node, c.pos, c.count, c.min, c.next_char, &scan, &nomem)) break;
      if (nomem) return out_of_memory();
    }
  }
}

// One attempt at position 'start'.
int regtry(exec* e, const char* start) {
  for (int i = 0; i < e->nmatch; i++) e->matches[i] = regmatch{-1, -1};
  e->input = start;
  const int rc = regmatch_(e, 1);
  if (rc != RESULT_MATCH) return rc;
  for (size_t i = e->trail.len; i-- > 0;) {
    const group_event& ev = e->trail.data[i];
    regmatch& m = e->matches[ev.group];
    int& slot = ev.close ? m.end_offset : m.start_offset;
    if (slot == -1) slot = static_cast<int>(ev.pos - e->bol);
  }
  if (e->nmatch >= 1) {
    e->matches[0].start_offset = static_cast<int>(start - e->bol);
    e->matches[0].end_offset = static_cast<int>(e->input - e->bol);
  }
  return RESULT_MATCH;
}

}  // namespace

int re_exec_limited(const regexp* prog, const char* text, int nmatch, regmatch* matches,
                    long long max_steps) noexcept {
  if (prog == nullptr || text == nullptr) {
    re_report("NULL argument to regexec");
    return RE_ERR_ARG;
  }
  if (prog->program == nullptr || prog->prog_len < 1 ||
      static_cast<unsigned char>(prog->program[0]) != RE_MAGIC) {
    re_report("corrupted regexp");
    return RE_ERR_ARG;
  }
  if (matches == nullptr || nmatch < 0) nmatch = 0;
  for (int i = 0; i < nmatch; i++) matches[i] = regmatch{-1, -1};

  if (prog->must_text != nullptr && std::strstr(text, prog->must_text) == nullptr)
    return RESULT_FAIL;

  exec e;
  e.prog = prog->program;
  e.prog_len = prog->prog_len;
  e.bol = text;
  e.input = text;
  e.matches = matches;
  e.nmatch = nmatch;
  e.steps = 0;
  e.max_steps = max_steps;

  if (prog->anchored) return regtry(&e, text);

  if (prog->first_char != 0) {
    // Only positions holding the first character can start a match. A
    // corrupted attempt here counts as a failed one.
    for (const char* s = text; (s = std::strchr(s, prog->first_char)) != nullptr; s++) {
      const int rc = regtry(&e, s);
      if (rc == RESULT_MATCH) return rc;
      if (rc == RE_ERR_NOMEM || rc == RE_EXEC_STEP_LIMIT) return rc;
    }
    return RESULT_FAIL;
  }

  // Every position, the terminating NUL included (an empty match at the end).
  const char* s = text;
  do {
    const int rc = regtry(&e, s);
    if (rc != RESULT_FAIL) return rc;
  } while (*s++ != '\0');
  return RESULT_FAIL;
}

int re_exec_w(const regexp* prog, const char* text, int nmatch, regmatch* matches) noexcept {
  return re_exec_limited(prog, text, nmatch, matches, 0);
}
