// lib/miofile_test.cpp - character I/O over memory, files and MFILEs.
#include "lib/miofile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

TEST(Miofile, MemoryGetcUngetc) {
  MIOFILE m;
  m.init_buf_read("a\xff");
  EXPECT_EQ(-1, m._ungetc(-1));  // nothing read: nothing to step back over
  EXPECT_EQ('a', m._getc());
  EXPECT_EQ('a', m._ungetc('a'));
  EXPECT_EQ('a', m._getc());
  EXPECT_EQ(0xff, m._getc());  // a byte 0xFF is not end of input
  EXPECT_EQ(-1, m._getc());
  EXPECT_EQ(-1, m._getc());  // stays on the terminating NUL
  EXPECT_TRUE(m.eof());
}

TEST(Miofile, MemoryFgets) {
  MIOFILE m;
  m.init_buf_read("short\na much longer line\n\nlast without newline");
  char buf[8];
  ASSERT_NE(nullptr, m.fgets(buf, sizeof buf));
  EXPECT_STREQ("short\n", buf);
  ASSERT_NE(nullptr, m.fgets(buf, sizeof buf));
  EXPECT_STREQ("a much ", buf);  // cut to len - 1; the rest is skipped
  ASSERT_NE(nullptr, m.fgets(buf, sizeof buf));
  EXPECT_STREQ("\n", buf);
  EXPECT_EQ(nullptr, m.fgets(buf, sizeof buf));
  EXPECT_EQ(nullptr, m.fgets(buf, sizeof buf));
  EXPECT_EQ('l', m._getc());  // the last line is still there, unread
}

TEST(Miofile, FileReadAndWrite) {
  char* data = nullptr;
  size_t len = 0;
  FILE* f = open_memstream(&data, &len);
  ASSERT_NE(nullptr, f);
  MIOFILE w;
  w.init_file(f);
  EXPECT_EQ(9, w.printf("<a>%d</a>", 12));
  fclose(f);
  EXPECT_STREQ("<a>12</a>", data);

  std::string text = std::string("x\n") + '\xff';
  FILE* r = fmemopen(text.data(), text.size(), "r");
  ASSERT_NE(nullptr, r);
  MIOFILE in;
  in.init_file(r);
  EXPECT_FALSE(in.eof());
  char buf[8];
  ASSERT_NE(nullptr, in.fgets(buf, sizeof buf));
  EXPECT_STREQ("x\n", buf);
  EXPECT_EQ(0xff, in._getc());
  EXPECT_EQ(0xff, in._ungetc(0xff));
  EXPECT_EQ(0xff, in._getc());
  EXPECT_EQ(-1, in._getc());
  EXPECT_TRUE(in.eof());
  fclose(r);
  free(data);
}

TEST(Miofile, BufferWriteTruncates) {
  char buf[10] = "garbage";
  MIOFILE w;
  w.init_buf_write(buf, sizeof buf);
  EXPECT_STREQ("", buf);
  EXPECT_EQ(4, w.printf("abcd"));
  EXPECT_EQ(8, w.printf("%s", "efghijkl"));  // the formatter's count
  EXPECT_STREQ("abcdefghi", buf);
  w.printf("more");
  EXPECT_STREQ("abcdefghi", buf);

  MIOFILE none;
  EXPECT_EQ(-1, none.printf("x"));
}

TEST(Miofile, MfileOutputWins) {
  MFILE mf;
  char buf[16];
  MIOFILE w;
  w.init_buf_write(buf, sizeof buf);
  w.init_mfile(&mf);
  EXPECT_EQ(5, w.printf("%05d", 7));
  EXPECT_STREQ("00007", mf.buffer);
  EXPECT_STREQ("", buf);
}

}  // namespace
