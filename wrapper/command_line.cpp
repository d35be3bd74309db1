// wrapper/command_line.cpp - the four-state word splitter of task command
// lines.
#include "wrapper/command_line.h"

#include "lib/str_util.h"

namespace {

enum class SPLIT_STATE { BETWEEN, UNQUOTED, SINGLE_QUOTED, DOUBLE_QUOTED };

}  // namespace

int parse_command_line(char* line, char** argv, int max_words) noexcept {
  int count = 0;
  SPLIT_STATE state = SPLIT_STATE::BETWEEN;
  // Stores the start of a word while there is room; past the limit the
  // scan goes on only to tell the caller that words were dropped.
  auto begin_word = [&](char* start) {
    if (count < max_words) argv[count] = start;
    ++count;
  };
  for (char* p = line; *p != '\0'; ++p) {
    switch (state) {
      case SPLIT_STATE::BETWEEN:
        if (is_ascii_space(*p)) break;
        if (*p == '"') {
          begin_word(p + 1);
          state = SPLIT_STATE::DOUBLE_QUOTED;
        } else if (*p == '\'') {
          begin_word(p + 1);
          state = SPLIT_STATE::SINGLE_QUOTED;
        } else {
          begin_word(p);
          state = SPLIT_STATE::UNQUOTED;
        }
        break;
      case SPLIT_STATE::UNQUOTED:
        if (is_ascii_space(*p)) {
          *p = '\0';
          state = SPLIT_STATE::BETWEEN;
        }
        break;
      case SPLIT_STATE::SINGLE_QUOTED:
        if (*p == '\'') {
          *p = '\0';
          state = SPLIT_STATE::BETWEEN;
        }
        break;
      case SPLIT_STATE::DOUBLE_QUOTED:
        if (*p == '"') {
          *p = '\0';
          state = SPLIT_STATE::BETWEEN;
        }
        break;
    }
  }
  int stored = count < max_words ? count : max_words;
  argv[stored] = nullptr;
  return count > max_words ? max_words + 1 : count;
}
