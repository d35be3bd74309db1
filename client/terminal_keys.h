// client/terminal_keys.h - single keys from the terminal, read without
// waiting, while a session runs.
#pragma once

#include <termios.h>

/// The terminal's settings while keys are read one at a time: no line
/// buffering and no echo, Ctrl-C still a signal.
struct TERMINAL_KEYS {
  bool active = false;  // keys are being read
  termios saved{};      // the settings to restore

  /// Switches the terminal on standard input to single keys; nothing when
  /// standard input is no terminal.
  void start();
  /// Restores the terminal's settings (also when never started).
  void stop();
  /// The next key pressed, or -1 when none is waiting or keys are not read.
  int read_key();
};
