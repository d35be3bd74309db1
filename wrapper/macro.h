// wrapper/macro.h - the "$PROJECT_DIR" and "$NTHREADS" macros of job texts.
#pragma once

#include <cstddef>

/// Replaces, in the NUL-terminated 'text' held in a buffer of 'text_len'
/// bytes, every occurrence of 'pattern' with 'replacement', in place. The
/// text is scanned once from the front and the scan goes on after each
/// inserted replacement, so a replacement that contains the pattern is not
/// replaced again and every call ends. An empty pattern replaces nothing.
/// Returns 0, or ERR_BUFFER_OVERFLOW when the result would not fit in
/// text_len - 1 characters; the text is then left unchanged.
int str_replace_all(char* text, std::size_t text_len, const char* pattern,
                    const char* replacement) noexcept;

/// Replaces "$PROJECT_DIR" with "." (the job file is read before the
/// project directory is known), then "$NTHREADS" with the job's nthreads
/// in decimal, in 'text' held in a buffer of JOB_TEXT_LEN (8192) bytes.
/// Returns 0, or ERR_BUFFER_OVERFLOW when the result would exceed 8191
/// characters (the text then holds the substitutions that fitted).
int macro_substitute(char* text) noexcept;
