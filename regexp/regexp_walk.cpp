// regexp/regexp_walk.cpp - numbers and checks the nodes of a program.
//
// First pass: step from node to node by their sizes (three bytes, plus the
// operand: a NUL-terminated list or literal, or one byte of class or group
// number), numbering each. Second pass, once the nodes are known to cover
// the program: check every link and every repeat operand.
#include "regexp/regexp_walk.h"

#include <cstring>

#include "regexp/regexp_program.h"

namespace {

bool is_group_node(unsigned char op) {
  return (op >= NODE_OPEN && op <= NODE_OPEN + RE_GROUPS_IN_OPCODE) ||
         (op >= NODE_CLOSE && op <= NODE_CLOSE + RE_GROUPS_IN_OPCODE);
}

bool is_simple(unsigned char op) {
  return op == NODE_ANY || op == NODE_ANY_OF || op == NODE_ANY_BUT || op == NODE_EXACT ||
         op == NODE_CLASS;
}

bool is_repeat(unsigned char op) { return op == NODE_STAR || op == NODE_PLUS; }

// Bytes of the node at 'node', or 0 when it is unknown or runs past the end.
int node_size(const char* prog, int prog_len, int node) {
  if (node + RE_NODE_LEN > prog_len) return 0;
  const unsigned char op = re_op(prog, node);
  const int opnd = re_operand(node);
  switch (op) {
    case NODE_ANY_OF:
    case NODE_ANY_BUT:
    case NODE_EXACT: {
      const void* nul = std::memchr(prog + opnd, 0, static_cast<size_t>(prog_len - opnd));
      if (nul == nullptr) return 0;
      const int len = static_cast<int>(static_cast<const char*>(nul) - (prog + opnd));
      if (op == NODE_EXACT && len == 0) return 0;
      return RE_NODE_LEN + len + 1;
    }
    case NODE_CLASS:
    case NODE_OPEN:
    case NODE_CLOSE:
      return opnd < prog_len ? RE_NODE_LEN + 1 : 0;
    default:
      if (op <= NODE_WORD_END || is_group_node(op)) return RE_NODE_LEN;
      return 0;
  }
}

}  // namespace

RE_WALK re_walk(const char* prog, int prog_len, uint16_t* row_out) noexcept {
  RE_WALK w{0, 0, false};
  for (int o = 0; o < prog_len; o++) row_out[o] = RE_NO_NODE;
  int node = 1;
  while (node < prog_len) {
    const int size = node_size(prog, prog_len, node);
    if (size == 0 || w.node_count == RE_NO_NODE) return w;
    row_out[node] = static_cast<uint16_t>(w.node_count++);
    const unsigned char op = re_op(prog, node);
    if (is_group_node(op)) {
      const int group = re_group_has_operand(op) ? static_cast<unsigned char>(prog[node + 3])
                        : op > NODE_CLOSE        ? op - NODE_CLOSE
                                                 : op - NODE_OPEN;
      if (group > w.max_group) w.max_group = group;
    }
    node += size;
  }
  if (node != prog_len) return w;

  // A repeat is three bytes, so a node is a repeat's operand exactly when a
  // repeat starts three bytes before it.
  auto is_operand = [&](int n) {
    return n > RE_NODE_LEN && row_out[n - RE_NODE_LEN] != RE_NO_NODE &&
           is_repeat(re_op(prog, n - RE_NODE_LEN));
  };
  auto is_node = [&](int n) { return n > 0 && n < prog_len && row_out[n] != RE_NO_NODE; };
  for (node = 1; node < prog_len; node += node_size(prog, prog_len, node)) {
    const unsigned char op = re_op(prog, node);
    if (op == NODE_END || is_operand(node)) continue;
    const int next = re_node_next(prog, node);
    if (!is_node(next) || is_operand(next)) return w;
    if (op == NODE_BRANCH && !is_node(re_operand(node))) return w;
    if (is_repeat(op) &&
        (!is_node(re_operand(node)) || !is_simple(re_op(prog, re_operand(node))))) {
      return w;
    }
  }
  w.well_formed = true;
  return w;
}
