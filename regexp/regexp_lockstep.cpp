// regexp/regexp_lockstep.cpp - runs a program breadth first: every path
// through it advances over the text together, one character at a time.
//
// A thread is a path that waits at a node consuming the next character,
// with the group offsets it has recorded and the offset it started at. The
// threads at one text offset form a list in the order the backtracker would
// try them. For each thread in turn, the character is tested; a thread that
// passes is followed through every node that consumes nothing (choices in
// their order, assertions, group nodes, repeats entered) up to the nodes
// that consume the next character, and each of those becomes a thread of
// the next list. The first path to reach a node at an offset is the one the
// backtracker would have tried first, and whatever follows from there is
// the same for later arrivals, so they are dropped: each list holds each
// node at most once, and the work per character is bounded by the program.
//
// A thread reaching NODE_END is a match. The backtracker would take it
// before anything after it in the list, so the rest of the list is dropped;
// threads before it are still tried, since the backtracker would have tried
// them first, and a match they reach later replaces it. An attempt from a
// new start offset comes after every thread that started earlier, and none
// is made once a match is known: the leftmost start wins, as in the
// backtracker. Group nodes overwrite the thread's offsets, so a thread
// carries the last time each group took part, which is what the
// backtracker's rule of keeping the last occurrence gives.
//
// Ids. A list marks which ids it has reached: a node by its own offset, the
// loop state of a repeat (one more repetition, or the rest) by the offset
// of the repeat's link (no node starts there), and the thread that takes
// one repetition by the offset of the repeat's operand node (which nothing
// links to in a well-formed program). Literals of several characters are
// followed one character per thread, by index.
//
// Memory: two lists, each with room for one thread per node that consumes
// and per character of literals, and the stack of the closure walk; all
// taken in one block at the start, sized by the program alone.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "regexp/regexp.h"
#include "regexp/regexp_program.h"
#include "regexp/regexp_search.h"
#include "regexp/regexp_walk.h"

namespace {

enum class thread_kind : unsigned char {
  end,     // at NODE_END: a match
  one,     // at a node consuming one character
  exact,   // at character 'index' of a literal
  repeat,  // taking one more repetition of a repeat node
};

struct thread {
  thread_kind kind;
  int node;
  int index;
};

// One text offset's threads in priority order, and the ids reached there.
struct thread_list {
  thread* threads;
  int* caps;  // 'width' entries per thread
  int count;
  int* dense;   // ids reached, in order
  int* sparse;  // per id: its index in dense, if reached
  int reached;

  bool reach(int id) {
    const int i = sparse[id];
    if (i < reached && dense[i] == id) return false;
    sparse[id] = reached;
    dense[reached++] = id;
    return true;
  }
  void clear() {
    count = 0;
    reached = 0;
  }
};

enum class step_kind : unsigned char { visit, loop, restore };

// Work on the closure stack: visit a node, visit a repeat's loop state, or
// put a group offset back.
struct step {
  step_kind kind;
  int id;     // node, repeat node, or slot of caps
  int value;  // restore: the offset to put back
};

struct lockstep {
  const char* prog;
  const char* text;
  int width;  // caps per thread: start offset, then start and end of groups 1 .. slots - 1
  int slots;  // match entries recorded: groups below this
  step* stack;
  int depth;
};

// Whether the simple node at 'node' accepts 'c' (never the NUL).
bool node_accepts(const char* prog, int node, unsigned char c) {
  const char* opnd = prog + re_operand(node);
  switch (re_op(prog, node)) {
    case NODE_ANY:
      return c != 0;
    case NODE_ANY_OF:
      return c != 0 && std::strchr(opnd, c) != nullptr;
    case NODE_ANY_BUT:
      return c != 0 && std::strchr(opnd, c) == nullptr;
    case NODE_EXACT:
      return c == static_cast<unsigned char>(*opnd);  // a repeat counts its first character
    default:
      return re_class_accepts(static_cast<unsigned char>(*opnd), c);
  }
}

int group_of(const char* prog, int node, bool* close) {
  const unsigned char op = re_op(prog, node);
  *close = op >= NODE_CLOSE;
  if (re_group_has_operand(op)) return static_cast<unsigned char>(prog[re_operand(node)]);
  return *close ? op - NODE_CLOSE : op - NODE_OPEN;
}

void add_thread(lockstep* s, thread_list* l, thread t, const int* caps) {
  std::memcpy(l->caps + static_cast<size_t>(l->count) * s->width, caps,
              static_cast<size_t>(s->width) * sizeof(int));
  l->threads[l->count++] = t;
}

// Follows everything that consumes nothing from 'node' at text offset
// 'pos' (from its loop state when 'loop'), adding the threads it leads to
// to 'l' in priority order. 'caps' is the path's offsets; it is changed on
// the way and restored before returning.
void follow_threads(lockstep* s, thread_list* l, int node, bool loop, int pos, int* caps) {
  const char* prog = s->prog;
  const unsigned char ch = static_cast<unsigned char>(s->text[pos]);
  s->stack[s->depth++] = step{loop ? step_kind::loop : step_kind::visit, node, 0};
  while (s->depth > 0) {
    const step st = s->stack[--s->depth];
    if (st.kind == step_kind::restore) {
      caps[st.id] = st.value;
      continue;
    }
    const int n = st.id;
    const int next = re_node_next(prog, n);
    if (st.kind == step_kind::loop) {
      // One more repetition first, then the rest of the program.
      if (!l->reach(n + 1)) continue;
      s->stack[s->depth++] = step{step_kind::visit, next, 0};
      if (l->reach(re_operand(n))) add_thread(s, l, thread{thread_kind::repeat, n, 0}, caps);
      continue;
    }
    if (!l->reach(n)) continue;
    const unsigned char op = re_op(prog, n);
    bool go_on = true;  // continue at 'next'
    switch (op) {
      case NODE_END:
        add_thread(s, l, thread{thread_kind::end, n, 0}, caps);
        go_on = false;
        break;
      case NODE_ANY:
      case NODE_ANY_OF:
      case NODE_ANY_BUT:
      case NODE_CLASS:
        add_thread(s, l, thread{thread_kind::one, n, 0}, caps);
        go_on = false;
        break;
      case NODE_EXACT:
        add_thread(s, l, thread{thread_kind::exact, n, 0}, caps);
        go_on = false;
        break;
      case NODE_BRANCH:
        // The later alternatives of a choice wait below the first.
        if (re_op(prog, next) == NODE_BRANCH)
          s->stack[s->depth++] = step{step_kind::visit, next, 0};
        s->stack[s->depth++] = step{step_kind::visit, re_operand(n), 0};
        go_on = false;
        break;
      case NODE_STAR:
        s->stack[s->depth++] = step{step_kind::loop, n, 0};
        go_on = false;
        break;
      case NODE_PLUS:
        if (l->reach(re_operand(n))) add_thread(s, l, thread{thread_kind::repeat, n, 0}, caps);
        go_on = false;
        break;
      case NODE_LINE_START:
        go_on = pos == 0;
        break;
      case NODE_LINE_END:
        go_on = ch == 0;
        break;
      case NODE_WORD_START:
        go_on =
            isword_f(ch) && (pos == 0 || !isword_f(static_cast<unsigned char>(s->text[pos - 1])));
        break;
      case NODE_WORD_END:
        go_on = ch == 0 || !isword_f(ch);
        break;
      case NODE_EMPTY:
      case NODE_BACK:
        break;
      default: {
        bool close;
        const int group = group_of(prog, n, &close);
        if (group >= 1 && group < s->slots) {
          const int slot = 2 * group - 1 + (close ? 1 : 0);
          s->stack[s->depth++] = step{step_kind::restore, slot, caps[slot]};
          caps[slot] = pos;
        }
        break;
      }
    }
    if (go_on) s->stack[s->depth++] = step{step_kind::visit, next, 0};
  }
}

bool may_start(const regexp* prog, const char* text, int pos) {
  if (prog->anchored) return pos == 0;
  if (prog->first_char != 0) return text[pos] == prog->first_char;
  return true;
}

}  // namespace

int re_exec_lockstep(const regexp* prog, const char* text, int nmatch, regmatch* matches) noexcept {
  if (matches == nullptr || nmatch < 0) nmatch = 0;
  for (int i = 0; i < nmatch; i++) matches[i] = regmatch{-1, -1};
  const char* code = prog->program;
  const int len = prog->prog_len;

  // Threads a list can hold: one per id that a thread can have.
  uint16_t* rows = static_cast<uint16_t*>(std::malloc(static_cast<size_t>(len) * sizeof(uint16_t)));
  if (rows == nullptr) {
    re_report("out of space");
    return RE_ERR_NOMEM;
  }
  const RE_WALK w = re_walk(code, len, rows);
  int max_threads = 0;
  for (int n = 1; w.well_formed && n < len; n++) {
    if (rows[n] == RE_NO_NODE) continue;
    // A literal takes a thread per character, unless it is a repeat's
    // operand (a repeat is three bytes, so its operand starts three on).
    const bool operand =
        n > RE_NODE_LEN && rows[n - RE_NODE_LEN] != RE_NO_NODE &&
        (re_op(code, n - RE_NODE_LEN) == NODE_STAR || re_op(code, n - RE_NODE_LEN) == NODE_PLUS);
    if (re_op(code, n) == NODE_EXACT && !operand) {
      max_threads += static_cast<int>(std::strlen(code + re_operand(n)));
    } else {
      max_threads++;
    }
  }
  std::free(rows);
  if (!w.well_formed) {
    re_report("regexp corruption");
    return RE_ERR_INTERNAL;
  }

  lockstep s;
  s.prog = code;
  s.text = text;
  s.slots = nmatch < w.max_group + 1 ? nmatch : w.max_group + 1;
  if (s.slots < 1) s.slots = 1;
  s.width = 2 * s.slots - 1;
  s.depth = 0;

  // Each id reached pushes at most two steps, and ids are program offsets.
  const size_t nthreads = static_cast<size_t>(max_threads);
  const size_t nids = static_cast<size_t>(len);
  const size_t width = static_cast<size_t>(s.width);
  const size_t stack_len = 2 * nids + 2;
  const size_t bytes =
      stack_len * sizeof(step) +
      2 * (nthreads * sizeof(thread) + nthreads * width * sizeof(int) + 2 * nids * sizeof(int)) +
      2 * width * sizeof(int);
  char* block = static_cast<char*>(std::malloc(bytes));
  if (block == nullptr) {
    re_report("out of space");
    return RE_ERR_NOMEM;
  }
  char* next = block;
  auto take = [&next](size_t n) {
    char* p = next;
    next += n;
    return p;
  };
  s.stack = reinterpret_cast<step*>(take(stack_len * sizeof(step)));
  thread_list lists[2];
  for (thread_list& l : lists) {
    l.threads = reinterpret_cast<thread*>(take(nthreads * sizeof(thread)));
    l.caps = reinterpret_cast<int*>(take(nthreads * width * sizeof(int)));
    l.dense = reinterpret_cast<int*>(take(nids * sizeof(int)));
    l.sparse = reinterpret_cast<int*>(take(nids * sizeof(int)));
    // The sparse array may hold anything: an id counts as reached only if
    // its entry points back to it below 'reached'. Filled all the same, so
    // that no read of it is of unset memory.
    std::memset(l.sparse, 0, nids * sizeof(int));
    l.clear();
  }
  int* caps = reinterpret_cast<int*>(take(width * sizeof(int)));
  int* best = reinterpret_cast<int*>(take(width * sizeof(int)));

  thread_list* cur = &lists[0];
  thread_list* nxt = &lists[1];
  bool matched = false;
  int best_end = -1;
  int pos = 0;
  for (;;) {
    if (!matched && may_start(prog, text, pos)) {
      for (int i = 0; i < s.width; i++) caps[i] = -1;
      caps[0] = pos;
      follow_threads(&s, cur, 1, false, pos, caps);
    }
    const unsigned char ch = static_cast<unsigned char>(text[pos]);
    if (cur->count == 0) {
      if (matched || ch == 0 || prog->anchored) break;
      // Nothing under way: go to the next offset an attempt can start at.
      if (prog->first_char != 0) {
        const char* at = std::strchr(text + pos + 1, prog->first_char);
        if (at == nullptr) break;
        pos = static_cast<int>(at - text);
      } else {
        pos++;
      }
      cur->clear();
      continue;
    }
    nxt->clear();
    for (int i = 0; i < cur->count; i++) {
      const thread t = cur->threads[i];
      int* tcaps = cur->caps + static_cast<size_t>(i) * width;
      if (t.kind == thread_kind::end) {
        std::memcpy(best, tcaps, width * sizeof(int));
        best_end = pos;
        matched = true;
        break;  // what comes after it would be tried only if it failed
      }
      if (t.kind == thread_kind::exact) {
        const char* lit = code + re_operand(t.node);
        if (static_cast<unsigned char>(lit[t.index]) != ch) continue;
        if (lit[t.index + 1] != '\0') {
          add_thread(&s, nxt, thread{thread_kind::exact, t.node, t.index + 1}, tcaps);
        } else {
          follow_threads(&s, nxt, re_node_next(code, t.node), false, pos + 1, tcaps);
        }
      } else if (t.kind == thread_kind::one) {
        if (node_accepts(code, t.node, ch))
          follow_threads(&s, nxt, re_node_next(code, t.node), false, pos + 1, tcaps);
      } else if (node_accepts(code, re_operand(t.node), ch)) {
        follow_threads(&s, nxt, t.node, true, pos + 1, tcaps);
      }
    }
    thread_list* done = cur;
    cur = nxt;
    nxt = done;
    if (ch == 0) break;
    pos++;
  }

  if (matched && nmatch >= 1) {
    matches[0] = regmatch{best[0], best_end};
    for (int g = 1; g < s.slots; g++) matches[g] = regmatch{best[2 * g - 1], best[2 * g]};
  }
  std::free(block);
  return matched ? 1 : 0;
}
