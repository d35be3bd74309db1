// regexp/regexp_search.h - the two matchers behind re_exec_w.
//
// re_exec_w checks its arguments and the required literal, then runs the
// backtracking matcher. Once a search has done more than a little work, the
// backtracker remembers every (node, text position) it has explored, so no
// pair is explored twice and the whole search takes time proportional to
// program size times text length. That memory is a bit per pair; when it
// would exceed RE_MEMO_MAX_BYTES (very long texts), re_exec_w runs the
// breadth-first matcher instead, which keeps the same bound in time with
// memory that depends on the program alone. Both give the same result as
// the plain backtracking search: the same match and the same groups.
#pragma once

#include <cstddef>

#include "regexp/regexp.h"

/// Nodes the backtracker visits before it starts to remember them. Below
/// this, setting up the memory would cost more than it could save.
inline constexpr long long RE_MEMO_AFTER_STEPS = 4096;
/// Largest memory the backtracker takes for what it remembers; a search
/// that needs more goes to the breadth-first matcher.
inline constexpr size_t RE_MEMO_MAX_BYTES = size_t{32} << 20;

/// re_exec_w with the two limits above as arguments: the backtracker starts
/// remembering explored pairs after 'memo_after_steps' node visits, and
/// hands the search to re_exec_lockstep when that would take more than
/// 'memo_max_bytes' (or the memory cannot be had) and the program is well
/// formed (re_walk); for a program that is not, the backtracker searches on
/// without remembering. Same arguments, checks and results as re_exec_w.
int re_exec_with_limits(const regexp* prog, const char* text, int nmatch, regmatch* matches,
                        long long memo_after_steps, size_t memo_max_bytes) noexcept;

/// The breadth-first matcher, for an expression whose magic byte and
/// required literal have been checked, and a non-null text. 'matches' may
/// be null ('nmatch' is then 0). Every alternative is followed at once, one
/// text character at a time, in the order the backtracker would try them.
/// Needs a well-formed program (re_walk): returns RE_ERR_INTERNAL with
/// "regexp corruption" for one that is not. Returns 1, 0, or RE_ERR_NOMEM
/// ("out of space").
int re_exec_lockstep(const regexp* prog, const char* text, int nmatch, regmatch* matches) noexcept;
