// Splitting task command lines into words: quoting rules, empty words, and
// the limit on the number of words.
#include "wrapper/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> split(const std::string& line, int max_words = TASK_MAX_WORDS,
                               int* count_out = nullptr) {
  std::vector<char> buf(line.begin(), line.end());
  buf.push_back('\0');
  std::vector<char*> argv(static_cast<std::size_t>(max_words) + 1, nullptr);
  int n = parse_command_line(buf.data(), argv.data(), max_words);
  if (count_out != nullptr) *count_out = n;
  std::vector<std::string> words;
  for (int i = 0; argv[static_cast<std::size_t>(i)] != nullptr; ++i) {
    words.emplace_back(argv[static_cast<std::size_t>(i)]);
  }
  return words;
}

TEST(ParseCommandLine, Words) {
  struct Case {
    const char* line;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"", {}},
      {" \t\r\n\v\f", {}},
      {"a 'b c' \"d e\" f", {"a", "b c", "d e", "f"}},
      {"ab\"c d\"", {"ab\"c", "d\""}},  // quotes inside a word are plain
      {"\"ab\"cd", {"ab", "cd"}},       // a closing quote ends the word
      {"x \"\" y", {"x", "", "y"}},     // an empty pair is an empty word
      {"x ''", {"x", ""}},
      {"a 'b  c\td", {"a", "b  c\td"}},  // unterminated: the rest of the line
      {"\"it's\" 'say \"hi\"'", {"it's", "say \"hi\""}},
      {"  lead\ttab\nnl  ", {"lead", "tab", "nl"}},
      {"back\\ slash", {"back\\", "slash"}},  // no escapes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    int n = -1;
    EXPECT_EQ(c.words, split(c.line, TASK_MAX_WORDS, &n));
    EXPECT_EQ(static_cast<int>(c.words.size()), n);
  }
}

// The vector holds 254 words; a longer list is cut there and the result
// tells the caller so.
TEST(ParseCommandLine, WordLimit) {
  std::string exact;
  for (int i = 0; i < TASK_MAX_WORDS; ++i) exact += "w" + std::to_string(i) + " ";
  int n = 0;
  std::vector<std::string> words = split(exact, TASK_MAX_WORDS, &n);
  EXPECT_EQ(TASK_MAX_WORDS, n);
  ASSERT_EQ(static_cast<std::size_t>(TASK_MAX_WORDS), words.size());
  EXPECT_EQ("w253", words.back());

  words = split(exact + "extra more", TASK_MAX_WORDS, &n);
  EXPECT_EQ(TASK_MAX_WORDS + 1, n);
  EXPECT_EQ(static_cast<std::size_t>(TASK_MAX_WORDS), words.size());

  words = split("a b c", 2, &n);
  EXPECT_EQ(3, n);
  EXPECT_EQ((std::vector<std::string>{"a", "b"}), words);
}

}  // namespace
