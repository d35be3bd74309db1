// fuzz/client_msg_fuzz.cpp - the heartbeat and process-control handlers on
// whatever a client may put into a channel.
//
// The input fills one channel's buffer (up to all 1023 bytes, with or
// without a terminator); the channel is allocated on its own, so a read
// past its end is caught. The text taken from it goes to the heartbeat
// handler and to the control handler, the latter with the runtime only
// recording requests and with it acting on them (nothing is carried out:
// the handler returns the exit status it would end with).
#include <cstdint>
#include <cstring>
#include <memory>

#include "api/client_messages.h"
#include "api/msg_channel.h"
#include "api/runtime_options.h"
#include "api/runtime_test_hooks.h"
#include "kavri/kavri_api.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte chooses the mode and the critical-section depth.
  const uint8_t mode = data[0];
  data++;
  size--;
  runtime_reset_for_test();
  KAVRI_OPTIONS options;
  options.process_control_enabled = 1;
  options.watch_client = 1;
  // Acting directly on an abort prints a backtrace; keep that path to a
  // small share of the runs.
  options.act_directly = (mode & 0x0f) == 1;
  set_runtime_options(options);
  for (int i = 0; i < ((mode >> 4) & 3); i++) kavri_begin_critical_section();

  auto channel = std::make_unique<MSG_CHANNEL>();
  std::memset(channel->buf, 0, sizeof channel->buf);
  std::memcpy(channel->buf, data, size < sizeof channel->buf ? size : sizeof channel->buf);
  channel->full = 1;
  char text[MSG_CHANNEL_BUF_LEN];
  if (!channel->get_msg(text)) return 0;
  handle_heartbeat_text(text, 0);
  handle_control_text(text);
  handle_control_text(nullptr);
  return 0;
}
