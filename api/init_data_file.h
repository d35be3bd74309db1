// api/init_data_file.h - the init data the client writes into the slot.
//
// "init_data.xml" describes the application, project, user, resource
// limits, the host (with its coprocessors), the computing preferences, the
// proxy settings, the segment key and the client's process id. The runtime
// reads it once at start-up into its own record; applications take a copy
// with kavri_get_init_data.
#pragma once

#include <cstdio>

#include "kavri/app_init_data.h"

inline constexpr int AID_ESCAPE_LEN = 2048;
/// Checkpoint period of the runtime's record when no file is read.
inline constexpr double AID_DEFAULT_CHECKPOINT_PERIOD = 300;

/// Reads an init data document from 'f' into 'aid' (cleared first, with
/// fraction_done_start 0 and fraction_done_end 1). The preferences are read
/// outside any venue (the venue named ""). Unknown elements are skipped
/// whole. Returns 0, or ERR_XML_PARSE when the root element is not
/// "app_init_data" or the document ends before its end tag (a message is
/// printed to standard error; 'aid' keeps what was read); the error of the
/// preference reader when it fails (a malformed day schedule, for one). A
/// host or proxy record that fails does not end the reading: what follows
/// is read on, the text runs of a failed proxy record not shown.
int parse_init_data_file(FILE* f, APP_INIT_DATA& aid) noexcept;

/// Writes 'aid' to 'f' in the form parse_init_data_file reads, the host
/// record (network names and coprocessors included), the proxy record and
/// the preferences last. Returns 0.
int write_init_data_file(FILE* f, const APP_INIT_DATA& aid) noexcept;

/// Reads "init_data.xml" of the working directory into the runtime's
/// record (cleared first, checkpoint period 300 when no file is read).
/// Returns 0; ERR_FOPEN when the file is missing or cannot be opened; the
/// reader's error when it cannot be parsed. Each failure prints its
/// "running in standalone mode" line.
int kavri_parse_init_data_file() noexcept;

/// Reads "init_data.xml" of the working directory into 'aid' as
/// kavri_parse_init_data_file reads it into the runtime's record, for a
/// program that needs a figure of it before the runtime starts; prints
/// nothing (the runtime reports what it finds when it reads the file) and
/// leaves the runtime's record alone. Returns 0, ERR_FOPEN when the file
/// is missing, too large or cannot be opened, or the reader's error.
int peek_init_data_file(APP_INIT_DATA& aid) noexcept;

/// The runtime's own record, read-only: kavri_parse_init_data_file fills
/// it during start-up on the main thread, before the timer thread exists.
const APP_INIT_DATA& runtime_init_data() noexcept;
