// lib/msg_prefix_test.cpp - the log-line prefix and log lines.
#include "lib/msg_prefix.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// True when 'text' is "HH:MM:SS (pid):" with this process's id.
bool is_prefix(const std::string& text) {
  const std::string tail = " (" + std::to_string(getpid()) + "):";
  if (text.size() != 8 + tail.size() || text.compare(8, std::string::npos, tail) != 0) return false;
  for (int i = 0; i < 8; ++i) {
    const bool colon = i == 2 || i == 5;
    if (colon ? text[i] != ':' : !std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

// Runs 'body' with standard error sent to a temporary file; returns what
// it wrote.
template <typename Body>
std::string captured_stderr(Body body) {
  std::fflush(stderr);
  FILE* tmp = std::tmpfile();
  const int saved = dup(2);
  dup2(fileno(tmp), 2);
  body();
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  std::string out;
  std::rewind(tmp);
  char buf[1024];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, tmp)) > 0) out.append(buf, n);
  std::fclose(tmp);
  return out;
}

}  // namespace

TEST(MsgPrefix, TimeAndPid) {
  char buf[KAVRI_MSG_PREFIX_LEN];
  EXPECT_EQ(buf, kavri_msg_prefix(buf, sizeof buf));
  EXPECT_TRUE(is_prefix(buf)) << buf;
  // A short buffer gets a cut, terminated prefix.
  char small[6];
  std::memset(small, 'z', sizeof small);
  kavri_msg_prefix(small, sizeof small);
  EXPECT_EQ(5u, std::strlen(small));
  EXPECT_EQ(std::string(buf, 5), small);
}

TEST(MsgPrefix, LogLineIsPrefixBlankAndText) {
  const std::string out = captured_stderr([] { log_line("task %s ended: %d\n", "worker", 3); });
  const std::size_t blank = out.find(' ', out.find(')'));
  ASSERT_NE(std::string::npos, blank);
  EXPECT_TRUE(is_prefix(out.substr(0, blank))) << out;
  EXPECT_EQ(" task worker ended: 3\n", out.substr(blank));
  // A line longer than the one-write buffer arrives whole as well.
  const std::string long_text(10000, 'x');
  const std::string long_out = captured_stderr([&] { log_line("%s\n", long_text.c_str()); });
  EXPECT_EQ(" " + long_text + "\n", long_out.substr(long_out.find(' ', long_out.find(')'))));
}
