// client/terminal_keys.cpp - the terminal in single-key mode.
#include "client/terminal_keys.h"

#include <poll.h>
#include <unistd.h>

// Switches standard input to single-key mode and back; active is set only once the new settings
// are accepted, and reading and restoring both depend on it.
void TERMINAL_KEYS::start() {
  if (!isatty(0) || tcgetattr(0, &saved) != 0) return;
  termios raw = saved;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);  // Ctrl-C still works
  // With both at 0, read() returns at once.
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(0, TCSANOW, &raw) == 0) active = true;
}

void TERMINAL_KEYS::stop() {
  if (active) tcsetattr(0, TCSANOW, &saved);
  active = false;
}

int TERMINAL_KEYS::read_key() {
  if (!active) return -1;
  struct pollfd p = {0, POLLIN, 0};
  if (poll(&p, 1, 0) <= 0) return -1;
  unsigned char c;
  return read(0, &c, 1) == 1 ? c : -1;
}
