// lib/mfile_test.cpp - the in-memory output file.
#include "lib/mfile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "lib/error_numbers.h"
#include "test_support/test_util.h"

namespace {

// Drives MFILE through its public calls and compares the return values as well as the public
// buffer, size and stream fields. Content collects in memory until flush or close moves it to a
// real file, so the file cases read the path back afterwards. The failure cases look at what
// becomes of pending content: it is kept while no stream is open and dropped when a write fails.
// Outgrowing the int range ends the process, so that case runs as a death test.
TEST(Mfile, AppendsKeepContentTerminated) {
  MFILE mf;
  EXPECT_EQ(0, mf.size);
  EXPECT_EQ(3, mf.puts("abc"));
  // The byte comes back as a signed char, so 0xE9 is expected as -23 and not as 233.
  EXPECT_EQ(static_cast<int>(static_cast<signed char>('\xe9')), mf._putchar('\xe9'));
  // The result counts items, here two, while the size grows by four bytes.
  EXPECT_EQ(2ul, mf.write("x\0y\0", 2, 2));
  EXPECT_EQ(6, mf.printf("[%4d]", 42));
  // 3 + 1 + 4 + 6 bytes. The explicit length below carries the comparison past the embedded NULs.
  ASSERT_EQ(14, mf.size);
  EXPECT_EQ(std::string("abc\xe9x\0y\0[  42]", 14), std::string(mf.buffer, 14));
  EXPECT_EQ('\0', mf.buffer[mf.size]);

  // Growth past the first block keeps everything.
  std::string line(1000, 'z');
  for (int i = 0; i < 200; i++) mf.puts(line.c_str());
  EXPECT_EQ(14 + 200000, mf.size);
  EXPECT_EQ('z', mf.buffer[mf.size - 1]);
  EXPECT_EQ('\0', mf.buffer[mf.size]);
}

TEST(Mfile, PrintfLimit) {
  MFILE mf;
  mf.puts("keep");
  std::string largest(MFILE_PRINTF_LIMIT - 1, 'p');
  EXPECT_EQ(MFILE_PRINTF_LIMIT - 1, mf.printf("%s", largest.c_str()));
  EXPECT_EQ(4 + MFILE_PRINTF_LIMIT - 1, mf.size);

  std::string too_big(MFILE_PRINTF_LIMIT, 'p');
  EXPECT_EQ(2, mf.printf("%s!", "x"));
  testing::internal::CaptureStderr();
  EXPECT_EQ(-1, mf.printf("%s", too_big.c_str()));
  EXPECT_EQ(
      "ERROR: buffer too small in MFILE::vprintf()\n"
      "ERROR: format: %s\n"
      "ERROR: k=100000, BUFSIZE=100000\n",
      testing::internal::GetCapturedStderr());
  // The rejected text added nothing: 4 + 99999 + 2 = 100005 bytes.
  EXPECT_EQ(4 + MFILE_PRINTF_LIMIT - 1 + 2, mf.size);
  EXPECT_EQ('\0', mf.buffer[mf.size]);
}

TEST(Mfile, FlushCloseAndTell) {
  kavri_test::ScopedTempDir dir;
  std::string path = dir.file("out.xml");
  MFILE mf;
  EXPECT_EQ(-1, mf.tell());
  EXPECT_EQ(ERR_FOPEN, mf.open(dir.file("missing/out.xml").c_str(), "w"));
  ASSERT_EQ(0, mf.open(path.c_str(), "w"));
  mf.puts("first ");
  EXPECT_EQ(0, mf.tell());  // unflushed bytes do not count
  EXPECT_EQ(0, mf.flush());
  EXPECT_EQ(0, mf.size);
  EXPECT_EQ(6, mf.tell());
  mf.printf("second %d\n", 2);
  EXPECT_EQ(0, mf.close());
  EXPECT_EQ(nullptr, mf.stream);
  EXPECT_EQ(nullptr, mf.buffer);
  EXPECT_EQ("first second 2\n", kavri_test::read_file(path));

  // Reuse after close: a new buffer, a new file.
  mf.puts("again");
  EXPECT_STREQ("again", mf.buffer);
  // Text put in before open stays pending, and close flushes it behind what append mode preserved.
  ASSERT_EQ(0, mf.open(path.c_str(), "a"));
  EXPECT_EQ(0, mf.close());
  EXPECT_EQ("first second 2\nagain", kavri_test::read_file(path));
}

TEST(Mfile, FlushFailureDiscardsContent) {
  MFILE mf;
  mf.puts("pending");
  EXPECT_EQ(ERR_NULL, mf.flush());  // not open: content kept
  EXPECT_EQ(7, mf.size);
  ASSERT_EQ(0, mf.open("/dev/full", "w"));
  // Without stdio buffering the failure shows in the write itself; a buffered stream would accept
  // seven bytes and fail only at fflush.
  setvbuf(mf.stream, nullptr, _IONBF, 0);
  EXPECT_EQ(ERR_FWRITE, mf.flush());
  EXPECT_EQ(0, mf.size);
  mf.close();
}

TEST(Mfile, CloseWithoutOpenAndGetBuf) {
  MFILE never;
  never.puts("x");
  EXPECT_EQ(0, never.close());
  EXPECT_EQ(nullptr, never.buffer);

  MFILE mf;
  mf.puts("content");
  char* buf = nullptr;
  int size = -1;
  mf.get_buf(buf, size);
  EXPECT_EQ(7, size);
  EXPECT_STREQ("content", buf);
  free(buf);
  EXPECT_EQ(nullptr, mf.buffer);
  EXPECT_EQ(0, mf.size);
  mf.get_buf(buf, size);  // no buffer: an empty one is handed out
  EXPECT_STREQ("", buf);
  EXPECT_EQ(0, size);
  free(buf);
  EXPECT_EQ('y', mf._putchar('y'));
  EXPECT_STREQ("y", mf.buffer);
}

TEST(MfileDeathTest, ContentBeyondIntIsFatal) {
  EXPECT_EXIT(
      {
        MFILE mf;
        mf.write("x", 1, 1);
        mf.write("x", static_cast<size_t>(1) << 31, 1);
      },
      testing::ExitedWithCode(1),
      "ERROR: realloc\\(\\) failed in MFILE::write\\(\\); len 1 size 2147483648 nitems 1");
}

}  // namespace
