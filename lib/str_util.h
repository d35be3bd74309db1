// lib/str_util.h - bounded copies, whitespace trimming and overlapping copies
// of C strings.
//
// Whitespace here means the six ASCII whitespace characters (space, tab,
// line feed, vertical tab, form feed, carriage return). A byte of 0x80 or
// above is never whitespace, whatever the locale says.
#pragma once

#include <cstddef>
#include <string>

/// True for the six ASCII whitespace characters; 'c' is a byte value or -1.
inline bool is_ascii_space(int c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }

/// Removes whitespace from both ends of 'text' in place: the remaining text
/// moves to the front and trailing whitespace is overwritten with NULs. A
/// byte of 0x80 or above stops the removal on either side.
void strip_whitespace(char* text) noexcept;

/// The same on an owning string.
void strip_whitespace(std::string& text) noexcept;

/// Copies 'src' with its terminating NUL to 'dst' one byte at a time from
/// the front. Meant for 'dst' lying before 'src' in the same buffer, where
/// strcpy may not be used.
void strcpy_overlap(char* dst, const char* src) noexcept;

/// Copies 'src' into 'dst' of 'dst_len' bytes, always NUL-terminated (a
/// 'dst_len' of 0 writes nothing; a null 'src' is copied as ""; the two
/// may overlap, as when a name is rewritten in place). Returns 0,
/// or ERR_BUFFER_OVERFLOW when 'src' was cut; 'dst' then holds its leading
/// dst_len - 1 bytes. This is the one copy into the fixed-size text fields
/// of plain records.
int bounded_copy(char* dst, std::size_t dst_len, const char* src) noexcept;

/// The same from an owning string (which may hold NULs: the copy ends at
/// the first).
inline int bounded_copy(char* dst, std::size_t dst_len, const std::string& src) noexcept {
  return bounded_copy(dst, dst_len, src.c_str());
}

/// The same into an array, whose size is the capacity.
template <std::size_t N>
int bounded_copy(char (&dst)[N], const char* src) noexcept {
  return bounded_copy(dst, N, src);
}
template <std::size_t N>
int bounded_copy(char (&dst)[N], const std::string& src) noexcept {
  return bounded_copy(dst, N, src.c_str());
}
