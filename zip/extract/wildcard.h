// zip/extract/wildcard.h - shell-style name patterns for archive and member
// names: "*" any run of characters, "?" one character, "[...]" one of a set
// (ranges "a-z", negation with "!" or "^"), backslash escapes the next
// character.
#pragma once

/// True when 'name' contains an unescaped "*", "?" or "[".
bool wildcard_has_pattern(const char* name) noexcept;

/// True when the whole of 'name' matches 'pattern'. A set that is never
/// closed matches the "[" character itself.
bool wildcard_match(const char* pattern, const char* name) noexcept;
