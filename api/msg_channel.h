// api/msg_channel.h - one-message mailboxes of the shared client segment.
//
// A channel is 1024 bytes shared between two processes: a `full` byte and a
// 1023-byte text buffer. Each channel has one writer and one reader. The
// writer stores the text, then sets `full` with release ordering; the reader
// loads `full` with acquire ordering, copies the text, then clears `full`
// with release ordering. There are no locks: the `full` byte is the only
// synchronisation between the processes.
#pragma once

#include <cstddef>

inline constexpr std::size_t MSG_CHANNEL_SIZE = 1024;
inline constexpr std::size_t MSG_CHANNEL_BUF_LEN = MSG_CHANNEL_SIZE - 1;
// Longest text a channel carries; the last byte of `buf` is its NUL.
inline constexpr std::size_t MSG_CHANNEL_MAX_TEXT = MSG_CHANNEL_BUF_LEN - 1;

struct MSG_CHANNEL {
  unsigned char full;  // 0: empty; non-zero: a message is waiting
  char buf[MSG_CHANNEL_BUF_LEN];

  /// Takes the waiting message into 'out' (at least MSG_CHANNEL_BUF_LEN
  /// bytes, always NUL-terminated, at most MSG_CHANNEL_MAX_TEXT characters
  /// even when the writer left no NUL) and empties the channel. Returns
  /// false, with 'out' untouched, when the channel is empty.
  bool get_msg(char* out) noexcept;
  /// Puts 'text' (cut to MSG_CHANNEL_MAX_TEXT characters) into an empty
  /// channel. Returns false and changes nothing when a message is waiting.
  bool send_msg(const char* text) noexcept;
  /// Puts 'text' into the channel whatever its state, replacing a waiting
  /// message. Returns strlen(text), the length of the text given.
  int send_msg_overwrite(const char* text) noexcept;
  /// True while a message is waiting.
  bool has_msg() const noexcept;
};

static_assert(sizeof(MSG_CHANNEL) == MSG_CHANNEL_SIZE);
static_assert(offsetof(MSG_CHANNEL, buf) == 1);
