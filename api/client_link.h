// api/client_link.h - whether the runtime has a client, and the client's
// segment.
//
// Start-up decides, on the main thread before the timer thread exists,
// between connected and standalone operation and attaches the segment;
// afterwards both only are read. The channels inside the segment carry
// their own synchronisation (msg_channel.h).
#pragma once

#include "api/app_client_shm.h"

/// The link as start-up left it. One instance, in client_link.cpp; other
/// files see it only through the functions below.
struct CLIENT_LINK {
  bool standalone = false;        // no client: no init data or no segment
  APP_CLIENT_SHM handle;          // the attached segment, when there is one
  APP_CLIENT_SHM* shm = nullptr;  // &handle once attached, else null
};

/// The attached segment, or null (standalone, or nothing attached).
APP_CLIENT_SHM* client_shm() noexcept;

/// True in standalone mode.
bool runtime_standalone() noexcept;

/// Start-up: attaches the client's segment, the mapped file
/// "kavri_mmap_file" when 'key' is -1, else the System V segment 'key'. A
/// segment smaller than the eight channels is refused, so that no channel
/// can lie past the mapping's end. True when attached.
bool attach_client_segment(int key) noexcept;

/// Start-up: switches to standalone mode.
void set_standalone() noexcept;
