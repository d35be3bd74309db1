// regexp/regexp_start.cpp - the bytes a match can begin with.
//
// An attempt at a text position succeeds only if some path the matcher can
// take from the first node gets past its first node that consumes text,
// and that node takes the byte at the position. So the set is the union,
// over the nodes reachable from the first one through nodes that consume
// nothing, of what each consuming node takes first. The walk follows the
// links as the matcher does: a choice into each of its alternatives, a
// star both into its operand and past it, a plus into its operand, groups
// and empty nodes straight on. It stops where no set can be given: at the
// end node (the empty text matches), at "^" (it depends on the position,
// not the byte), and at anything it does not know. Each node is walked
// once, so loops through nodes that consume nothing cannot hold it up.
#include "regexp/regexp_start.h"

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "regexp/regexp_program.h"

namespace {

// A set of bytes, bit c % 64 of word c / 64.
struct byte_set {
  uint64_t w[4];
};

constexpr byte_set class_set(int index, bool negated) {
  byte_set s{};
  for (int c = 1; c < 256; c++) {
    const unsigned char op = static_cast<unsigned char>(index | (negated ? RE_CLASS_NEGATED : 0));
    if (re_class_accepts(op, static_cast<unsigned char>(c))) s.w[c / 64] |= uint64_t{1} << (c % 64);
  }
  return s;
}

struct class_sets {
  byte_set sets[2][RE_CLASS_COUNT];  // [negated][index]
};

constexpr class_sets make_class_sets() {
  class_sets t{};
  for (int i = 0; i < RE_CLASS_COUNT; i++) {
    t.sets[0][i] = class_set(i, false);
    t.sets[1][i] = class_set(i, true);
  }
  return t;
}

// The bytes of each class, worked out by the compiler of this file.
constexpr class_sets CLASS_SETS = make_class_sets();
constexpr byte_set WORD_SET = class_set(12, false);

// Programs up to this size are walked with the buffers on the stack: a node
// is at least three bytes, so no more than this / 3 nodes wait at once.
constexpr int STACK_PROGRAM = 768;

struct walk {
  const char* prog;
  int prog_len;
  byte_set set;
  uint8_t* seen;  // a bit per program offset
  int* todo;      // nodes still to walk
  int ntodo;
  int todo_cap;
  bool every;  // no set can be given
};

bool is_node(const walk* w, int n) { return n > 0 && n + RE_NODE_LEN <= w->prog_len; }

void add_byte(walk* w, unsigned char c) { w->set.w[c / 64] |= uint64_t{1} << (c % 64); }

void add_set(walk* w, const byte_set& s) {
  for (int i = 0; i < 4; i++) w->set.w[i] |= s.w[i];
}

void push(walk* w, int n) {
  if (!is_node(w, n)) {
    w->every = true;
    return;
  }
  if (w->seen[n / 8] & (1u << (n % 8))) return;
  if (w->ntodo == w->todo_cap) {
    w->every = true;  // more than a program of that size can hold
    return;
  }
  w->seen[n / 8] |= static_cast<uint8_t>(1u << (n % 8));
  w->todo[w->ntodo++] = n;
}

// The NUL-terminated operand of node 'n', or null when it runs past the end.
const char* operand_list(const walk* w, int n) {
  const int at = re_operand(n);
  if (at >= w->prog_len) return nullptr;
  if (std::memchr(w->prog + at, 0, static_cast<size_t>(w->prog_len - at)) == nullptr)
    return nullptr;
  return w->prog + at;
}

// Adds what the single-character node 'n' (or a literal) takes first.
void add_first(walk* w, int n) {
  const unsigned char op = re_op(w->prog, n);
  switch (op) {
    case NODE_ANY:
      add_set(w, byte_set{{~uint64_t{1}, ~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0}}});
      return;
    case NODE_EXACT: {
      const char* lit = operand_list(w, n);
      if (lit == nullptr || *lit == '\0') break;
      add_byte(w, static_cast<unsigned char>(*lit));
      return;
    }
    case NODE_ANY_OF: {
      const char* list = operand_list(w, n);
      if (list == nullptr) break;
      for (; *list != '\0'; list++) add_byte(w, static_cast<unsigned char>(*list));
      return;
    }
    case NODE_ANY_BUT: {
      const char* list = operand_list(w, n);
      if (list == nullptr) break;
      byte_set but{{~uint64_t{1}, ~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0}}};
      for (; *list != '\0'; list++) {
        const unsigned char c = static_cast<unsigned char>(*list);
        but.w[c / 64] &= ~(uint64_t{1} << (c % 64));
      }
      add_set(w, but);
      return;
    }
    case NODE_CLASS: {
      if (re_operand(n) >= w->prog_len) break;
      const unsigned char cls = static_cast<unsigned char>(w->prog[re_operand(n)]);
      const int index = cls & ~RE_CLASS_NEGATED & 0xff;
      if (index >= RE_CLASS_COUNT) return;  // a class that takes nothing
      add_set(w, CLASS_SETS.sets[(cls & RE_CLASS_NEGATED) ? 1 : 0][index]);
      return;
    }
    default:
      break;
  }
  w->every = true;
}

bool is_group(unsigned char op) {
  return (op >= NODE_OPEN && op <= NODE_OPEN + RE_GROUPS_IN_OPCODE) ||
         (op >= NODE_CLOSE && op <= NODE_CLOSE + RE_GROUPS_IN_OPCODE);
}

void walk_node(walk* w, int n) {
  const unsigned char op = re_op(w->prog, n);
  const int next = re_node_next(w->prog, n);
  switch (op) {
    case NODE_LINE_END:
      add_byte(w, 0);
      return;
    case NODE_ANY:
    case NODE_ANY_OF:
    case NODE_ANY_BUT:
    case NODE_EXACT:
    case NODE_CLASS:
      add_first(w, n);
      return;
    case NODE_WORD_START:
      // It passes only before a word character.
      add_set(w, WORD_SET);
      return;
    case NODE_WORD_END:
    case NODE_EMPTY:
    case NODE_BACK:
      push(w, next);
      return;
    case NODE_BRANCH:
      // As the matcher reads it: the alternative, and when the next node is
      // a branch too, that one as the next alternative.
      push(w, re_operand(n));
      if (is_node(w, next) && re_op(w->prog, next) == NODE_BRANCH) push(w, next);
      return;
    case NODE_STAR:
    case NODE_PLUS:
      if (!is_node(w, re_operand(n))) break;
      add_first(w, re_operand(n));
      if (op == NODE_STAR) push(w, next);
      return;
    default:
      if (!is_group(op)) break;
      push(w, next);
      return;
  }
  w->every = true;  // the end node, "^", or something unknown
}

// Whether the single alternative of the program begins, after group
// openings (each with its lone alternative), with a repeat of ".".
bool leading_any_repeat(const char* prog, int prog_len) {
  auto is_node = [prog_len](int n) { return n > 0 && n + RE_NODE_LEN <= prog_len; };
  if (!is_node(1) || re_op(prog, 1) != NODE_BRANCH) return false;
  const int after = re_node_next(prog, 1);
  if (!is_node(after) || re_op(prog, after) != NODE_END) return false;
  int n = re_operand(1);
  for (int steps = 0; is_node(n) && steps <= 2 * RE_MAX_GROUPS; steps++) {
    const unsigned char op = re_op(prog, n);
    if (op == NODE_STAR || op == NODE_PLUS) {
      return is_node(re_operand(n)) && re_op(prog, re_operand(n)) == NODE_ANY;
    }
    if (op == NODE_BRANCH) {
      // A group's lone alternative.
      const int next = re_node_next(prog, n);
      if (is_node(next) && re_op(prog, next) == NODE_BRANCH) return false;
      n = re_operand(n);
      continue;
    }
    if (!(op >= NODE_OPEN && op <= NODE_OPEN + RE_GROUPS_IN_OPCODE)) return false;
    n = re_node_next(prog, n);
  }
  return false;
}

}  // namespace

void re_start_find(const char* prog, int prog_len, RE_START* out) noexcept {
  std::memset(out, 0, sizeof *out);
  out->kind = RE_START_EVERY;
  if (leading_any_repeat(prog, prog_len)) {
    out->kind = RE_START_FIRST_ONLY;
    return;
  }
  uint8_t seen_local[STACK_PROGRAM / 8 + 1];
  int todo_local[STACK_PROGRAM / RE_NODE_LEN + 1];
  const size_t seen_len = static_cast<size_t>(prog_len) / 8 + 1;
  const size_t todo_len = static_cast<size_t>(prog_len) / RE_NODE_LEN + 1;
  walk w{prog, prog_len, {}, seen_local, todo_local, 0, static_cast<int>(todo_len), false};
  void* heap = nullptr;
  if (prog_len > STACK_PROGRAM) {
    heap = std::malloc(todo_len * sizeof(int) + seen_len);
    if (heap == nullptr) return;
    w.todo = static_cast<int*>(heap);
    w.seen = reinterpret_cast<uint8_t*>(w.todo + todo_len);
  }
  std::memset(w.seen, 0, seen_len);
  push(&w, 1);
  while (w.ntodo > 0 && !w.every) walk_node(&w, w.todo[--w.ntodo]);
  std::free(heap);
  if (w.every) return;
  out->kind = RE_START_SET;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(out->set, w.set.w, sizeof out->set);  // the same bit order
  } else {
    for (int i = 0; i < 32; i++)
      out->set[i] = static_cast<unsigned char>(w.set.w[i / 8] >> (i % 8 * 8));
  }
}
