// wrapper/command_line.cpp - the four-state word splitter of task command
// lines.
#include "wrapper/command_line.h"

namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

enum class State { between, unquoted, single_quoted, double_quoted };

}  // namespace

int parse_command_line(char* line, char** argv, int max_words) noexcept {
  int count = 0;
  State state = State::between;
  // Stores the start of a word while there is room; past the limit the
  // scan goes on only to tell the caller that words were dropped.
  auto begin_word = [&](char* start) {
    if (count < max_words) argv[count] = start;
    ++count;
  };
  for (char* p = line; *p != '\0'; ++p) {
    switch (state) {
      case State::between:
        if (is_blank(*p)) break;
        if (*p == '"') {
          begin_word(p + 1);
          state = State::double_quoted;
        } else if (*p == '\'') {
          begin_word(p + 1);
          state = State::single_quoted;
        } else {
          begin_word(p);
          state = State::unquoted;
        }
        break;
      case State::unquoted:
        if (is_blank(*p)) {
          *p = '\0';
          state = State::between;
        }
        break;
      case State::single_quoted:
        if (*p == '\'') {
          *p = '\0';
          state = State::between;
        }
        break;
      case State::double_quoted:
        if (*p == '"') {
          *p = '\0';
          state = State::between;
        }
        break;
    }
  }
  int stored = count < max_words ? count : max_words;
  argv[stored] = nullptr;
  return count > max_words ? max_words + 1 : count;
}
