// api/msg_channel_test.cpp - mailbox behaviour and the segment layout.
#include "api/msg_channel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "api/app_client_shm.h"

TEST(MsgChannel, SendGetAndFullChannel) {
  MSG_CHANNEL ch{};
  char out[MSG_CHANNEL_BUF_LEN];
  EXPECT_FALSE(ch.get_msg(out));  // empty channel
  EXPECT_TRUE(ch.send_msg("<quit/>"));
  EXPECT_TRUE(ch.has_msg());
  EXPECT_FALSE(ch.send_msg("<abort/>"));  // full: refused, text unchanged
  ASSERT_TRUE(ch.get_msg(out));
  EXPECT_STREQ("<quit/>", out);
  EXPECT_FALSE(ch.has_msg());
  EXPECT_FALSE(ch.get_msg(out));

  EXPECT_TRUE(ch.send_msg("one"));
  EXPECT_EQ(3, ch.send_msg_overwrite("two"));  // replaces the waiting text
  ASSERT_TRUE(ch.get_msg(out));
  EXPECT_STREQ("two", out);
}

TEST(MsgChannel, LongTextsAreCut) {
  MSG_CHANNEL ch{};
  std::string long_text(2000, 'x');
  ASSERT_TRUE(ch.send_msg(long_text.c_str()));
  char out[MSG_CHANNEL_BUF_LEN];
  ASSERT_TRUE(ch.get_msg(out));
  EXPECT_EQ(std::string(1022, 'x'), out);
  EXPECT_EQ(2000, ch.send_msg_overwrite(long_text.c_str()));
  ASSERT_TRUE(ch.get_msg(out));
  EXPECT_EQ(1022u, std::strlen(out));
}

TEST(MsgChannel, UnterminatedBufferIsReadWithinTheChannel) {
  // A client may fill all 1023 bytes without a NUL; the reader must stop
  // at the channel's end (under ASan a read past it would be caught,
  // because the channel ends the allocation).
  auto* ch = new MSG_CHANNEL;
  ch->full = 1;
  std::memset(ch->buf, 'y', sizeof ch->buf);
  char out[MSG_CHANNEL_BUF_LEN];
  ASSERT_TRUE(ch->get_msg(out));
  EXPECT_EQ(std::string(1022, 'y'), out);
  delete ch;
}

TEST(MsgChannel, MessagesPassBetweenThreadsInOrder) {
  // One writer, one reader, ordered only by the full byte.
  MSG_CHANNEL ch{};
  const int n = 2000;
  std::thread writer([&] {
    for (int i = 0; i < n; i++) {
      std::string text = "<n>" + std::to_string(i) + "</n>";
      while (!ch.send_msg(text.c_str())) std::this_thread::yield();
    }
  });
  char out[MSG_CHANNEL_BUF_LEN];
  for (int i = 0; i < n; i++) {
    while (!ch.get_msg(out)) std::this_thread::yield();
    ASSERT_EQ("<n>" + std::to_string(i) + "</n>", std::string(out));
  }
  writer.join();
}

TEST(AppClientShm, ResetEmptiesEveryChannel) {
  SHARED_MEM mem;
  std::memset(&mem, 0xff, sizeof mem);
  APP_CLIENT_SHM handle;
  handle.shm = &mem;
  handle.reset_msgs();
  const MSG_CHANNEL* channels[] = {&mem.control_in,     &mem.control_out,    &mem.graphics_in,
                                   &mem.graphics_out,   &mem.heartbeat_in,   &mem.status_out,
                                   &mem.trickle_up_out, &mem.trickle_down_in};
  for (const MSG_CHANNEL* ch : channels) EXPECT_FALSE(ch->has_msg());
  const auto* bytes = reinterpret_cast<const unsigned char*>(&mem);
  for (std::size_t i = 0; i < sizeof mem; i++) ASSERT_EQ(0, bytes[i]) << i;
}

TEST(AppClientShm, DecodeGraphicsMsg) {
  struct Case {
    const char* text;
    int mode;
  };
  const Case cases[] = {
      {"<mode_window/><mode_fullscreen/>", MODE_FULLSCREEN},
      {"<mode_fullscreen/><mode_window/>", MODE_FULLSCREEN},  // order in the text does not matter
      {"nothing here", MODE_UNSUPPORTED},
      {"<mode_quit/>", MODE_QUIT},
      {"<reread_prefs/>", MODE_REREAD_PREFS},
  };
  APP_CLIENT_SHM handle;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    GRAPHICS_MSG msg;
    msg.mode = 5;
    EXPECT_EQ(0, handle.decode_graphics_msg(c.text, msg));
    EXPECT_EQ(c.mode, msg.mode);
  }
  GRAPHICS_MSG msg;
  std::snprintf(msg.desktop, sizeof msg.desktop, "kept");
  handle.decode_graphics_msg(
      "<mode_window/><window_station>ws0</window_station><display>:0.0</display>", msg);
  EXPECT_EQ(MODE_WINDOW, msg.mode);
  EXPECT_STREQ("ws0", msg.window_station);
  EXPECT_STREQ("kept", msg.desktop);  // absent element: unchanged
  EXPECT_STREQ(":0.0", msg.display);
}
