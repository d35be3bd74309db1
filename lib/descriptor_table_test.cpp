#include "lib/descriptor_table.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace {

// The size of this process's table of open files, from /proc.
int table_size() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("FDSize:", 0) == 0) return std::stoi(line.substr(7));
  return -1;
}

// The lowest free descriptor.
int lowest_free() {
  const int fd = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) ::close(fd);
  return fd;
}

}  // namespace

// The table grows to the size asked for and keeps no descriptor open; a
// size it already has, or one the limit of open files forbids, changes
// nothing.
TEST(DescriptorTable, GrowsTheTableAndLeavesNothingOpen) {
  const int before = table_size();
  if (before < 0) GTEST_SKIP() << "no FDSize in /proc/self/status";
  const int free_before = lowest_free();
  const int want = before * 4;
  reserve_descriptor_table(want);
  EXPECT_GE(table_size(), want);
  EXPECT_EQ(free_before, lowest_free());
  const int grown = table_size();
  reserve_descriptor_table(want / 2);
  reserve_descriptor_table(1 << 30);
  reserve_descriptor_table(0);
  EXPECT_EQ(grown, table_size());
  EXPECT_EQ(free_before, lowest_free());
}
