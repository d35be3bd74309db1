// wrapper/command_line.h - splitting a task's command line into words.
#pragma once

/// Size of the text buffer that holds a copy of a task's command line on
/// the way to exec; a task with a longer line is not started.
inline constexpr int TASK_ARG_TEXT_LEN = 4096;
/// Entries of a task's argument vector: the program path, at most 254
/// words and the closing null entry.
inline constexpr int TASK_ARGV_LEN = 256;
/// Most words a task's command line may hold.
inline constexpr int TASK_MAX_WORDS = TASK_ARGV_LEN - 2;

/// Splits 'line' in place into words and stores a pointer to each word in
/// argv[0], argv[1], ... followed by a null entry. Words are separated by
/// white space (space, tab, line feed, vertical tab, form feed, carriage
/// return). A word that begins with a double or single quote runs to the
/// next quote of the same kind, which is overwritten with NUL; an
/// unterminated quoted word runs to the end of the line. Quotes inside an
/// unquoted word are plain characters and text right after a closing quote
/// starts a new word. There are no escapes.
///
/// 'argv' holds 'max_words' + 1 entries. Returns the number of words; when
/// the line holds more than 'max_words' words, only the first 'max_words'
/// are stored (argv[max_words] is null) and the result is max_words + 1,
/// so the caller can tell that the list was cut.
int parse_command_line(char* line, char** argv, int max_words) noexcept;
