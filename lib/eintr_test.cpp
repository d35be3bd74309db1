// lib/eintr_test.cpp - writes that signals interrupt are carried on.
#include "lib/eintr.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <thread>
#include <vector>

namespace {

void ignore_signal(int) {}

}  // namespace

TEST(Eintr, WriteFullyGoesOnThroughSignalsAndShortWrites) {
  // A signal handler installed without SA_RESTART makes a write blocked on
  // a full pipe return early: -1 with EINTR, or the bytes written so far.
  struct sigaction sa {};
  sa.sa_handler = ignore_signal;
  struct sigaction old {};
  ASSERT_EQ(0, ::sigaction(SIGUSR1, &sa, &old));
  int fds[2];
  ASSERT_EQ(0, ::pipe(fds));
  ::fcntl(fds[1], F_SETPIPE_SZ, 4096);  // small, so that the write blocks often

  std::vector<char> data(256 * 1024);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 4096);
  const pthread_t writer = ::pthread_self();
  std::vector<char> got;
  std::thread reader([&] {
    char piece[1024];
    while (got.size() < data.size()) {
      ::pthread_kill(writer, SIGUSR1);  // lands while the writer waits, mostly
      const ssize_t n = retry_on_eintr([&] { return ::read(fds[0], piece, sizeof piece); });
      if (n <= 0) break;
      got.insert(got.end(), piece, piece + n);
    }
  });
  EXPECT_TRUE(write_fully(fds[1], data.data(), data.size()));
  ::close(fds[1]);  // the reader sees the end, however much arrived
  reader.join();
  ::close(fds[0]);
  EXPECT_TRUE(got == data);
  ::sigaction(SIGUSR1, &old, nullptr);
}

TEST(Eintr, WriteFullyStopsAtAFailedWrite) {
  int fds[2];
  ASSERT_EQ(0, ::pipe(fds));
  ::close(fds[0]);  // no reader is left
  ::signal(SIGPIPE, SIG_IGN);
  EXPECT_FALSE(write_fully(fds[1], "x", 1));
  EXPECT_EQ(EPIPE, errno);
  ::signal(SIGPIPE, SIG_DFL);
  ::close(fds[1]);
}
