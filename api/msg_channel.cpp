// api/msg_channel.cpp - one-message mailboxes of the shared client segment.
#include "api/msg_channel.h"

#include <atomic>
#include <cstring>

namespace {

// The other process sees `full` through the same memory; the orders below
// make the text visible before the flag that announces it.
unsigned char load_full(const MSG_CHANNEL& ch) noexcept {
  return std::atomic_ref<const unsigned char>(ch.full).load(std::memory_order_acquire);
}

void store_full(MSG_CHANNEL& ch, unsigned char value) noexcept {
  std::atomic_ref<unsigned char>(ch.full).store(value, std::memory_order_release);
}

void put_text(MSG_CHANNEL& ch, const char* text) noexcept {
  std::size_t n = strnlen(text, MSG_CHANNEL_MAX_TEXT);
  std::memcpy(ch.buf, text, n);
  ch.buf[n] = '\0';
}

}  // namespace

bool MSG_CHANNEL::get_msg(char* out) noexcept {
  if (!load_full(*this)) return false;
  // The writer may have filled all 1023 bytes without a NUL: copy no more
  // than the buffer and terminate the copy ourselves.
  std::size_t n = strnlen(buf, MSG_CHANNEL_MAX_TEXT);
  std::memcpy(out, buf, n);
  out[n] = '\0';
  store_full(*this, 0);
  return true;
}

bool MSG_CHANNEL::send_msg(const char* text) noexcept {
  if (load_full(*this)) return false;
  put_text(*this, text);
  store_full(*this, 1);
  return true;
}

int MSG_CHANNEL::send_msg_overwrite(const char* text) noexcept {
  put_text(*this, text);
  store_full(*this, 1);
  return static_cast<int>(std::strlen(text));
}

bool MSG_CHANNEL::has_msg() const noexcept { return load_full(*this) != 0; }
