// zip/env_words.h - the words of the environment variables that add options
// to the archive writer ("ZIPOPT", "ZIP") and the extractor ("UNZIP",
// "UNZIPOPT").
#pragma once

#include <string>
#include <vector>

/// Splits an environment value of extra options into words at white space
/// (the six ASCII white-space characters). A word that starts with a
/// double quote runs to the next unescaped double quote (or the end of the
/// value) and may hold white space; inside it a backslash takes the next
/// character literally. Characters right after the closing quote begin the
/// next word. A null value has no words.
std::vector<std::string> split_env_words(const char* value) noexcept;

/// The words of the variable 'first', or when it is unset or holds only
/// white space those of 'second', or none.
std::vector<std::string> env_option_words(const char* first, const char* second) noexcept;
