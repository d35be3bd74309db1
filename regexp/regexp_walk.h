// regexp/regexp_walk.h - the nodes of a compiled program in layout order.
//
// The compiler lays nodes out one after another from offset 1, each node's
// operand right behind it, so one pass over the bytes finds every node.
// The matchers use the pass to number the nodes (rows of the backtracker's
// memo) and to check, before the breadth-first matcher runs, that the
// program is one the compiler could have made.
#pragma once

#include <cstdint>

/// Row number given to offsets where no node starts.
inline constexpr uint16_t RE_NO_NODE = 0xffff;

/// What re_walk found.
struct RE_WALK {
  int node_count;    // nodes numbered, in layout order from 0
  int max_group;     // highest group number of any open or close node, 0 if none
  bool well_formed;  // see re_walk
};

/// Numbers the nodes of 'prog' ('prog_len' bytes, magic byte at 0): for
/// each offset o below prog_len, row_out[o] is the node's number if a node
/// starts at o, else RE_NO_NODE. 'row_out' must hold prog_len entries.
///
/// The program is well formed when the nodes cover it exactly, every opcode
/// is known, every literal and member list ends within it, every literal has
/// at least one character, the operand of every NODE_STAR and NODE_PLUS is
/// a simple node that nothing links to, every other node but NODE_END links
/// to the start of a node, and every NODE_BRANCH is followed by a node. Matching a
/// well-formed program never meets corruption. When the pass stops at a
/// fault, the nodes before it keep their numbers.
RE_WALK re_walk(const char* prog, int prog_len, uint16_t* row_out) noexcept;
