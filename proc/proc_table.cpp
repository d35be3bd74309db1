// proc/proc_table.cpp - a process's identity checked against the table.
#include "proc/proc_table.h"

// Reads a fresh record for each identity check, and sends a signal only once the recorded start
// time still matches.
bool ProcessTable::id_of(int pid, PROC_ID& out) noexcept {
  PROC_STAT st;
  if (!read(pid, st) || st.ended()) return false;
  out = st.id();
  return true;
}

bool ProcessTable::alive(const PROC_ID& id) noexcept {
  PROC_STAT st;
  return read(id.pid, st) && st.start_time == id.start_time && !st.ended();
}

bool ProcessTable::exists(const PROC_ID& id) noexcept {
  PROC_STAT st;
  return read(id.pid, st) && st.start_time == id.start_time;
}

int ProcessTable::signal_process(const PROC_ID& id, int sig) noexcept {
  return alive(id) ? send_signal(id.pid, sig) : -1;
}

int ProcessTable::signal_group(const PROC_ID& leader, int sig) noexcept {
  // The start time 0 of a default PROC_ID is refused before the lookup. An ended leader is
  // accepted while its record can be read.
  if (leader.pid <= 1 || leader.start_time == 0 || !exists(leader)) return -1;
  return send_signal(-leader.pid, sig);
}
