// regexp/regexp_match.cpp - runs a compiled program over a text by
// backtracking, remembering what has failed.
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
// Passing over what must fail. Besides the required literal, the first
// character and the anchor, the search takes the start facts the compiler
// left behind the program (regexp_start.h): it makes no attempt at a
// position whose byte no path can begin with, and after a leading ".*" or
// ".+" none after the first. A repeat tries no count after which the next
// node fails at once on the character there: a literal whose first
// character differs, or a simple node, or a repeat of one, that does not
// take it. Each skipped attempt or count is one the search would make and
// see fail without trying anything else, so the result is the same.
//
// Group offsets: the recursive formulation stores a group's offsets while
// unwinding from success, and only into entries still unset, so the last
// time a group took part on the successful path is the one kept. Here each
// open and close node reached appends an event to a trail (cut back on
// backtracking), and on success the trail is applied from its end with the
// same "only if unset" rule.
//
// Remembering failures. Whether the program can succeed from node N at text
// offset q depends on N, q and the text alone: what follows a node is fixed
// by its links (a loop is a backward link, there is no return stack), the
// language has no back-references, the assertions look only at the text
// around q and at its beginning, and open and close nodes record offsets
// but never decide success. The search is depth first and ends at the first
// success, so when it reaches (N, q) a second time, the search from the
// first visit is over and has failed: it cannot still be under way, since
// that would need a loop from N back to N that consumes nothing, and the
// compiler refuses every loop whose body can match the empty text. Skipping
// the pair again therefore removes only paths that fail; the first path
// that succeeds is the same as without skipping, so are the offsets its
// group events give, and so is the match. The same holds across start
// positions: a pair that failed in the attempt at one start fails in every
// later one, because neither the start nor the groups recorded on the way
// enter into it (entry 0's start is the attempt's own, set by regtry). So
// one bit per (node, offset) is kept for the whole call, and no pair is
// explored twice, whatever the number of starts.
//
// A repeat of a simple node x from offset p is the loop "at q: x then the
// loop at q + 1, else the rest at q" for q = p, p + 1, ... (a plus takes x
// once before). The sweep that counts the run marks each of these loop
// states in the repeat node's row, word by word, and stops early at one
// already marked: the rest from beyond it has been tried. The counts left
// are then tried from the highest down, as always.
//
// Cost: every (node, offset) is explored at most once and every visit that
// is skipped is paid by the one visit that led to it, so a search takes time
// proportional to the number of nodes times the text length; sweeps add at
// most the text length per repeat node. The bits are taken only once the
// search has visited RE_MEMO_AFTER_STEPS nodes, so short searches (nearly
// all of those over file names) pay nothing for them. When they would need
// more than the allowed memory, the backtracker gives up and the
// breadth-first matcher does the search instead; a program that is not well
// formed (and so could not go there) is searched on without them.
//
// A corrupted program found in the first-character scan counts as a failed
// attempt, but that attempt was cut short: the pairs it marked are forgotten
// before the next one.
#include <bit>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "regexp/regexp.h"
#include "regexp/regexp_program.h"
#include "regexp/regexp_search.h"
#include "regexp/regexp_start.h"
#include "regexp/regexp_walk.h"

namespace {

constexpr int RESULT_FAIL = 0;
constexpr int RESULT_MATCH = 1;
// The memo would need more memory than allowed: the breadth-first matcher
// takes over.
constexpr int MEMO_TOO_BIG = -1000;
// The plain loop has used up its budget of visits: the search goes on with
// the memo.
constexpr int BUDGET_SPENT = -1001;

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
  unsigned char min;        // repeat: 0 for star, 1 for plus
  int node;                 // alternative: its branch node; repeat: the node after the repeat
  int filter;               // repeat: node that must take the next character, or 0
  const char* pos;          // alternative: text position; repeat: where the repeat began
  size_t count;             // repeat: largest count still to try
  size_t trail_len;         // trail length when the choice was made
};

// An open or close node reached on the current path.
struct group_event {
  int group;
  bool close;
  const char* pos;
};

// What the search remembers: one bit per (node, text offset) explored.
// Rows are whole words, so a repeat's sweep can read and mark 64 loop
// states at once.
struct memo {
  uint16_t* row = nullptr;   // per program offset: the node's row, or RE_NO_NODE
  uint64_t* bits = nullptr;  // row r holds words [r * stride, (r + 1) * stride)
  size_t stride;             // words per row: text length + 1 bits, rounded up
  size_t words;
  memo() = default;
  memo(const memo&) = delete;
  memo& operator=(const memo&) = delete;
  ~memo() {
    // Taken together, so one test spares the common search two calls.
    if (row != nullptr) {
      std::free(row);
      std::free(bits);
    }
  }
};

struct exec {
  const char* prog;
  // Nodes start at offsets 1 to prog_len - 3: 'node' is one exactly when
  // node - 1, taken unsigned, is below this.
  unsigned node_limit;
  int prog_len;
  const char* bol;  // beginning of the text
  // At success, the end of the match; when the plain loop has spent its
  // budget, the text position to go on from, with 'resume' the node.
  const char* input;
  int resume;
  regmatch* matches;
  int nmatch;
  // Node visits the plain loop may still make before the memo is taken.
  long long budget;
  size_t memo_max;  // bytes the memo may take
  memo m;
  grow_stack<choice, 32> choices;
  grow_stack<group_event, 32> trail;
};

inline bool valid_node(const exec* e, int node) {
  return static_cast<unsigned>(node - 1) < e->node_limit;
}

int corrupted(const char* message) {
  re_report(message);
  return RE_ERR_INTERNAL;
}

int out_of_memory() {
  re_report("out of space");
  return RE_ERR_NOMEM;
}

// How many times, up to 'limit', the simple node at 'p' matches in a row
// from 'in'.
__attribute__((always_inline)) inline size_t regrepeat(const exec* e, int p, const char* in,
                                                       size_t limit) {
  const unsigned char op = re_op(e->prog, p);
  const char* opnd = e->prog + re_operand(p);
  size_t n = 0;
  switch (op) {
    case NODE_ANY:
      return limit == SIZE_MAX ? std::strlen(in) : strnlen(in, limit);
    case NODE_EXACT:
      if (*opnd == '\0') break;
      while (n < limit && in[n] == *opnd) n++;
      return n;
    case NODE_ANY_OF:
      while (n < limit && in[n] != '\0' && std::strchr(opnd, in[n]) != nullptr) n++;
      return n;
    case NODE_ANY_BUT:
      while (n < limit && in[n] != '\0' && std::strchr(opnd, in[n]) == nullptr) n++;
      return n;
    case NODE_CLASS: {
      // The operand may carry the negation bit: then the run is of the
      // characters failing the class test.
      const unsigned char cls = static_cast<unsigned char>(*opnd);
      while (n < limit && re_class_accepts(cls, static_cast<unsigned char>(in[n]))) n++;
      return n;
    }
    default:
      break;
  }
  re_report("internal error: bad call of regrepeat");
  return 0;
}

// Called once the plain loop has used up its budget of visits: numbers the
// nodes and takes the bits. Returns 0 (go on, with or without them),
// MEMO_TOO_BIG or RE_ERR_NOMEM.
int start_memo(exec* e) {
  memo& m = e->m;
  m.row = static_cast<uint16_t*>(std::malloc(static_cast<size_t>(e->prog_len) * sizeof(uint16_t)));
  if (m.row == nullptr) return out_of_memory();
  const RE_WALK w = re_walk(e->prog, e->prog_len, m.row);
  const size_t rows = static_cast<size_t>(w.node_count);
  const size_t text_len = std::strlen(e->bol);
  m.stride = text_len / 64 + 1;
  if (rows != 0 && m.stride <= e->memo_max / sizeof(uint64_t) / rows) {
    m.words = rows * m.stride;
    m.bits = static_cast<uint64_t*>(std::calloc(m.words, sizeof(uint64_t)));
    if (m.bits != nullptr) return 0;
  }
  if (w.well_formed) return MEMO_TOO_BIG;
  e->budget = LLONG_MAX;  // a damaged program: search on without
  return 0;
}

// Whether (node, in) has been explored before; marks it explored.
inline bool memo_seen(exec* e, int node, const char* in) {
  const uint16_t r = e->m.row[node];
  if (r == RE_NO_NODE) return false;
  const size_t q = static_cast<size_t>(in - e->bol);
  uint64_t& word = e->m.bits[r * e->m.stride + q / 64];
  const uint64_t bit = uint64_t{1} << (q % 64);
  if (word & bit) return true;
  word |= bit;
  return false;
}

// The loop states of a repeat whose row is 'r' and whose simple node is
// 'operand', from offset 'first' on: marks each new one, and returns the
// highest offset at which the rest of the program is still to be tried
// (where x fails, or just before a state already marked). SIZE_MAX when the
// state at 'first' is marked already.
size_t memo_sweep(exec* e, uint16_t r, int operand, size_t first) {
  uint64_t* row = e->m.bits + r * e->m.stride;
  size_t q = first;
  for (;;) {
    const size_t w = q / 64;
    const unsigned b = q % 64;
    const uint64_t ahead = row[w] >> b;
    // States q .. q + room - 1 are unmarked and lie in this word.
    const size_t room = ahead != 0 ? static_cast<size_t>(std::countr_zero(ahead)) : 64 - b;
    if (room == 0) return q == first ? SIZE_MAX : q - 1;
    const size_t k = regrepeat(e, operand, e->bol + q, room);
    // x matches at q .. q + k - 1, so states q .. q + k are reached; the
    // last of them only if x failed within the word.
    const size_t reached = k < room ? k + 1 : room;
    row[w] |= (reached == 64 ? ~uint64_t{0} : (uint64_t{1} << reached) - 1) << b;
    if (k < room) return q + k;
    q += room;
  }
}

// Where a repeat at 'node' (a star or plus over 'operand') at 'in' starts
// counting down once the memo is kept: the count of repetitions, or
// SIZE_MAX when nothing new can follow from there (too few repetitions, or
// all of them explored before).
size_t memo_repeat_count(exec* e, int node, int operand, size_t min, const char* in) {
  const uint16_t r = e->m.row[node];
  if (r == RE_NO_NODE) return regrepeat(e, operand, in, SIZE_MAX);
  if (min == 1 && regrepeat(e, operand, in, 1) == 0) return SIZE_MAX;
  const size_t start = static_cast<size_t>(in - e->bol);
  const size_t top = memo_sweep(e, r, operand, start + min);
  return top == SIZE_MAX ? SIZE_MAX : top - start;
}

bool is_simple_op(unsigned char op) {
  return op == NODE_ANY || op == NODE_ANY_OF || op == NODE_ANY_BUT || op == NODE_CLASS;
}

// Whether the simple node or literal at 'n' takes 'c' as its first
// character, tested as the matcher's visit of it tests it.
inline bool takes_first(const char* prog, int n, unsigned char c) {
  const char* opnd = prog + re_operand(n);
  switch (re_op(prog, n)) {
    case NODE_ANY:
      return c != 0;
    case NODE_EXACT:
      return static_cast<unsigned char>(*opnd) == c;
    case NODE_ANY_OF:
      return c != 0 && std::strchr(opnd, c) != nullptr;
    case NODE_ANY_BUT:
      return c != 0 && std::strchr(opnd, c) == nullptr;
    case NODE_CLASS:
      return re_class_accepts(static_cast<unsigned char>(*opnd), c);
    default:
      return true;
  }
}

// The test a repeat applies to the character after each count it tries,
// when the node after it ('next', not a literal: that one is the
// repeat's next character) is one whose visit would fail at once on some
// characters: a simple node, or a repeat of one (a star only when what
// follows it is a simple node or a literal, so that failing there is
// certain as well). Returns that node, or 0 for no test.
inline int repeat_filter(const exec* e, int next) {
  if (!valid_node(e, next)) return 0;
  const char* prog = e->prog;
  const unsigned char op = re_op(prog, next);
  if (is_simple_op(op)) return next;
  if (op != NODE_STAR && op != NODE_PLUS) return 0;
  const int operand = re_operand(next);
  // A repeat whose operand is not simple reports it when visited.
  if (!valid_node(e, operand)) return 0;
  const unsigned char oop = re_op(prog, operand);
  if (!is_simple_op(oop) && !(oop == NODE_EXACT && prog[re_operand(operand)] != '\0')) return 0;
  if (op == NODE_STAR) {
    const int after = re_node_next(prog, next);
    if (!valid_node(e, after)) return 0;
    const unsigned char aop = re_op(prog, after);
    if (!is_simple_op(aop) && aop != NODE_EXACT) return 0;
  }
  return next;
}

// Whether the rest of the program can get past the node 'filter' (made by
// repeat_filter) at a text position holding 'c'.
bool filter_takes(const char* prog, int filter, unsigned char c) {
  const unsigned char op = re_op(prog, filter);
  if (op != NODE_STAR && op != NODE_PLUS) return takes_first(prog, filter, c);
  if (takes_first(prog, re_operand(filter), c)) return true;
  // No repetition at all: a plus fails, a star goes on to its next node.
  return op == NODE_STAR && takes_first(prog, re_node_next(prog, filter), c);
}

// Takes the largest count from 'count' down to 'min' after which the text
// holds the required next character, or one that 'filter' takes, and
// records the remaining counts as a choice. Counts passed over are those
// after which the rest of the program fails at its first node. Returns the
// text position after that count; null when no count is left, or when the
// choice could not be recorded (*nomem is then set).
__attribute__((always_inline)) inline const char* take_repeat(exec* e, int next, const char* base,
                                                              size_t count, size_t min,
                                                              unsigned char next_char, int filter,
                                                              bool* nomem) {
  if (filter == 0) [[likely]] {
    for (;; count--) {
      if (count < min) return nullptr;
      if (next_char == 0 || static_cast<unsigned char>(base[count]) == next_char) break;
      if (count == 0) return nullptr;
    }
  } else {
    for (;; count--) {
      if (count < min) return nullptr;
      if (filter_takes(e->prog, filter, static_cast<unsigned char>(base[count]))) break;
      if (count == 0) return nullptr;
    }
  }
  if (count > min) {
    const choice c{
        choice_kind::repeat, next_char,   static_cast<unsigned char>(min), next, filter, base,
        count - 1,           e->trail.len};
    if (!e->choices.push(c)) {
      *nomem = true;
      return nullptr;
    }
  }
  return base + count;
}

// Runs the program from node 'scan' at text position 'in', with the choices
// and the trail as they are. Returns RESULT_MATCH (e->input then at the end
// of the match), RESULT_FAIL, or a negative code.
//
// Two copies are made of it. The plain one (memo false) counts its visits
// in 'budget' and, when they are used up, stops before the visit with
// BUDGET_SPENT, leaving where it stood in e->resume and e->input; the
// search then goes on in the other copy, which looks up every visit in the
// memo and counts nothing. So the search without the memo, nearly every
// search of a file name, pays one decrement per visit for the guarantee.
template <bool with_memo>
__attribute__((always_inline)) inline int regmatch_loop(exec* e, int scan, const char* in,
                                                        long long& budget) {
  const char* const prog = e->prog;
  for (;;) {
    if (!valid_node(e, scan)) return corrupted("corrupted pointers");
    const unsigned char op = re_op(prog, scan);
    const int next = re_node_next(prog, scan);
    const unsigned char ch = static_cast<unsigned char>(*in);
    if constexpr (with_memo) {
      // Repeats keep their own loop states (memo_repeat_count).
      if (op != NODE_STAR && op != NODE_PLUS && memo_seen(e, scan, in)) {
        goto fail;  // explored from here before, without success
      }
    } else {
      if (--budget < 0) [[unlikely]] {
        e->resume = scan;
        e->input = in;
        return BUDGET_SPENT;
      }
    }
    switch (op) {
      case NODE_END:
        e->input = in;
        return RESULT_MATCH;
      case NODE_LINE_START:
        if (in != e->bol) goto fail;
        break;
      case NODE_LINE_END:
        if (ch != 0) goto fail;
        break;
      case NODE_ANY:
        if (ch == 0) goto fail;
        in++;
        break;
      case NODE_EXACT: {
        // Compared in place: a text that ends first differs at its NUL.
        const char* lit = prog + re_operand(scan);
        if (lit[0] != in[0]) goto fail;
        size_t i = 0;
        if (lit[0] != '\0') {
          for (i = 1; lit[i] != '\0'; i++) {
            if (lit[i] != in[i]) goto fail;
          }
        }
        in += i;
        break;
      }
      case NODE_ANY_OF:
        if (ch == 0 || std::strchr(prog + re_operand(scan), ch) == nullptr) goto fail;
        in++;
        break;
      case NODE_ANY_BUT:
        if (ch == 0 || std::strchr(prog + re_operand(scan), ch) != nullptr) goto fail;
        in++;
        break;
      case NODE_CLASS:
        if (!re_class_accepts(static_cast<unsigned char>(prog[re_operand(scan)]), ch)) goto fail;
        in++;
        break;
      case NODE_WORD_START:
        if (!isword_f(ch) || (in != e->bol && isword_f(static_cast<unsigned char>(in[-1]))))
          goto fail;
        break;
      case NODE_WORD_END:
        if (ch != 0 && isword_f(ch)) goto fail;
        break;
      case NODE_EMPTY:
      case NODE_BACK:
        break;
      case NODE_BRANCH:
        // A lone branch node just continues into its alternative; a chain
        // of them is a choice whose later alternatives wait on the stack.
        if (next != 0 && valid_node(e, next) && re_op(prog, next) == NODE_BRANCH) {
          const choice c{choice_kind::alternative, 0, 0, next, 0, in, 0, e->trail.len};
          if (!e->choices.push(c)) return out_of_memory();
        }
        scan = re_operand(scan);
        continue;
      case NODE_STAR:
      case NODE_PLUS: {
        const int operand = re_operand(scan);
        if (!valid_node(e, operand)) return corrupted("corrupted pointers");
        const size_t min = op == NODE_STAR ? 0 : 1;
        size_t count;
        if constexpr (with_memo) {
          count = memo_repeat_count(e, scan, operand, min, in);
          if (count == SIZE_MAX) goto fail;
        } else {
          count = regrepeat(e, operand, in, SIZE_MAX);
        }
        unsigned char next_char = 0;
        int filter = 0;
        const unsigned char next_op = valid_node(e, next) ? re_op(prog, next) : NODE_BACK;
        if (next_op == NODE_EXACT) {
          next_char = static_cast<unsigned char>(prog[re_operand(next)]);
        } else if (next_op == NODE_END) {
          // The longest count succeeds at once: no choice to record.
          if (count < min) goto fail;
          in += count;
          scan = next;
          continue;
        } else {
          filter = repeat_filter(e, next);
        }
        bool nomem = false;
        const char* after = take_repeat(e, next, in, count, min, next_char, filter, &nomem);
        if (after == nullptr) {
          if (nomem) return out_of_memory();
          goto fail;
        }
        in = after;
        scan = next;
        continue;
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
    if (next == 0) return corrupted("corrupted pointers");
    scan = next;
    continue;

  fail:
    // Back to the most recent choice that still has something to try.
    for (;;) {
      if (e->choices.len == 0) return RESULT_FAIL;
      const choice c = e->choices.data[--e->choices.len];
      e->trail.len = c.trail_len;
      if (c.kind == choice_kind::alternative) {
        if (!valid_node(e, c.node)) return corrupted("corrupted pointers");
        const int after = re_node_next(prog, c.node);
        if (after != 0 && valid_node(e, after) && re_op(prog, after) == NODE_BRANCH) {
          const choice more{choice_kind::alternative, 0, 0, after, 0, c.pos, 0, c.trail_len};
          if (!e->choices.push(more)) return out_of_memory();
        }
        in = c.pos;
        scan = re_operand(c.node);
        break;
      }
      bool nomem = false;
      const char* after =
          take_repeat(e, c.node, c.pos, c.count, c.min, c.next_char, c.filter, &nomem);
      if (after != nullptr) {
        in = after;
        scan = c.node;
        break;
      }
      if (nomem) return out_of_memory();
    }
  }
}

// regmatch_loop with the budget in a local of its own, so that counting
// visits costs no store to memory.
template <bool with_memo>
int regmatch_(exec* e, int scan, const char* in) {
  long long budget = e->budget;
  const int rc = regmatch_loop<with_memo>(e, scan, in, budget);
  e->budget = budget;
  return rc;
}

// The plain loop has spent its budget: takes the memo and goes on from
// where it stopped. Same results as regmatch_.
__attribute__((noinline)) int go_on_with_memo(exec* e) {
  int rc = BUDGET_SPENT;
  while (rc == BUDGET_SPENT) {
    if (const int mrc = start_memo(e); mrc != 0) return mrc;
    // Without a memo (a damaged program) the plain loop goes on, for good.
    rc = e->m.bits == nullptr ? regmatch_<false>(e, e->resume, e->input)
                              : regmatch_<true>(e, e->resume, e->input);
  }
  return rc;
}

// Runs the program from its first node at 'start'. Same results as
// regmatch_.
__attribute__((always_inline)) inline int run(exec* e, const char* start) {
  e->choices.len = 0;
  e->trail.len = 0;
  if (e->m.bits != nullptr) return regmatch_<true>(e, 1, start);
  // The plain loop is inlined here, where nearly every search runs it.
  long long budget = e->budget;
  const int rc = regmatch_loop<false>(e, 1, start, budget);
  e->budget = budget;
  if (rc == BUDGET_SPENT) [[unlikely]]
    return go_on_with_memo(e);
  return rc;
}

// One attempt at position 'start'. The match entries are all unset when it
// begins: re_exec_w resets them, and an attempt writes them only when it
// succeeds, which ends the search.
int regtry(exec* e, const char* start) {
  const int rc = run(e, start);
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

// Runs the attempts at every start position that can lead to a match.
__attribute__((always_inline)) inline int search(exec* e, const regexp* prog, const char* text) {
  if (prog->anchored) return regtry(e, text);

  if (prog->first_char != 0) {
    // Only positions holding the first character can start a match. A
    // corrupted attempt here counts as a failed one.
    for (const char* s = text; (s = std::strchr(s, prog->first_char)) != nullptr; s++) {
      const int rc = regtry(e, s);
      if (rc == RESULT_MATCH || rc == RE_ERR_NOMEM || rc == MEMO_TOO_BIG) return rc;
      if (rc != RESULT_FAIL && e->m.bits != nullptr) {
        std::memset(e->m.bits, 0, e->m.words * sizeof(uint64_t));
      }
    }
    return RESULT_FAIL;
  }

  const RE_START* facts = re_start_of(prog);
  if (facts->kind == RE_START_FIRST_ONLY) return regtry(e, text);
  if (facts->kind == RE_START_SET) {
    // Only positions whose byte can begin a match, the terminating NUL
    // among them when the set holds it.
    for (const char* s = text;; s++) {
      const unsigned char c = static_cast<unsigned char>(*s);
      if (re_start_has(facts, c)) {
        const int rc = regtry(e, s);
        if (rc != RESULT_FAIL) return rc;
      }
      if (c == 0) return RESULT_FAIL;
    }
  }

  // Every position, the terminating NUL included (an empty match at the end).
  const char* s = text;
  do {
    const int rc = regtry(e, s);
    if (rc != RESULT_FAIL) return rc;
  } while (*s++ != '\0');
  return RESULT_FAIL;
}

// The body of both entry points, inlined into each: re_exec_w is called
// once per file name, and most calls end at the checks below.
__attribute__((always_inline)) inline int exec_with_limits(const regexp* prog, const char* text,
                                                           int nmatch, regmatch* matches,
                                                           long long memo_after_steps,
                                                           size_t memo_max_bytes) {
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

  int rc;
  {
    exec e;
    e.prog = prog->program;
    e.prog_len = prog->prog_len;
    e.node_limit =
        prog->prog_len > RE_NODE_LEN ? static_cast<unsigned>(prog->prog_len - RE_NODE_LEN) : 0;
    e.bol = text;
    e.matches = matches;
    e.nmatch = nmatch;
    e.budget = memo_after_steps;
    e.memo_max = memo_max_bytes;
    rc = search(&e, prog, text);
  }
  // The backtracker's memory is given back before the other matcher runs.
  if (rc == MEMO_TOO_BIG) return re_exec_lockstep(prog, text, nmatch, matches);
  return rc;
}

}  // namespace

int re_exec_with_limits(const regexp* prog, const char* text, int nmatch, regmatch* matches,
                        long long memo_after_steps, size_t memo_max_bytes) noexcept {
  return exec_with_limits(prog, text, nmatch, matches, memo_after_steps, memo_max_bytes);
}

int re_exec_w(const regexp* prog, const char* text, int nmatch, regmatch* matches) noexcept {
  return exec_with_limits(prog, text, nmatch, matches, RE_MEMO_AFTER_STEPS, RE_MEMO_MAX_BYTES);
}
