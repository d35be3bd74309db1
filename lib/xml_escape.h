// lib/xml_escape.h - escaping XML text and small in-place text edits.
#pragma once

#include <string>

/// Escapes 'in' for XML text into 'out' of 'len' bytes: "&" -> "&amp;",
/// "<" -> "&lt;", tab, line feed, carriage return and bytes of 0x80 or above
/// -> "&#N;"; other bytes below 0x20 are dropped; the rest is copied. The
/// output is cut short (always NUL-terminated) once it gets within 8 bytes of
/// 'len'; with 'len' below 8 it is empty.
void xml_escape(const char* in, char* out, int len) noexcept;

/// As xml_escape, but only bytes of 0x80 or above are replaced by "&#N;".
void non_ascii_escape(const char* in, char* out, int len) noexcept;

/// Decodes in place the five named entities and decimal character
/// references ("&#N;", low 8 bits of N); any other "&" is kept. The result
/// is never longer than the input; a reference to 0 ends the text.
void xml_unescape(char* text) noexcept;

/// The same on an owning string (decoding stops at an embedded NUL).
void xml_unescape(std::string& text) noexcept;

/// Replaces the first occurrence of 'old_text' in 'text' by 'new_text'.
/// Returns 1, or 0 when there is none. The caller's buffer must have room
/// for the result.
int str_replace(char* text, const char* old_text, const char* new_text) noexcept;

/// Removes from 'text' the first 'start' and the first 'end' after it,
/// with everything between them. Returns 1, or 0 when either is missing.
int remove_element(char* text, const char* start, const char* end) noexcept;
