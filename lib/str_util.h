// lib/str_util.h - whitespace trimming and overlapping copies of C strings.
//
// Whitespace here means the six ASCII whitespace characters (space, tab,
// line feed, vertical tab, form feed, carriage return). A byte of 0x80 or
// above is never whitespace, whatever the locale says.
#pragma once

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
