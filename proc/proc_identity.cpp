// proc/proc_identity.cpp - a recorded process identity checked against the
// table.
#include "proc/proc_identity.h"

// Ties a pid to its start time and signals only after a fresh read of the table confirms both, so
// a reused pid is refused.
bool proc_id_of(ProcessTable& table, int pid, PROC_ID& out) noexcept {
  PROC_STAT st;
  if (!table.read(pid, st) || st.ended()) return false;
  out = st.id();
  return true;
}

bool proc_alive(ProcessTable& table, const PROC_ID& id) noexcept {
  PROC_STAT st;
  return table.read(id.pid, st) && st.start_time == id.start_time && !st.ended();
}

bool proc_exists(ProcessTable& table, const PROC_ID& id) noexcept {
  PROC_STAT st;
  return table.read(id.pid, st) && st.start_time == id.start_time;
}

int signal_process(ProcessTable& table, const PROC_ID& id, int sig) noexcept {
  return proc_alive(table, id) ? table.send_signal(id.pid, sig) : -1;
}

int signal_group(ProcessTable& table, const PROC_ID& leader, int sig) noexcept {
  // An ended, unreaped leader passes, so surviving members can still be signalled. Leader 500
  // gives target -500; pid 1 would give -1, every process.
  if (leader.pid <= 1 || leader.start_time == 0 || !proc_exists(table, leader)) return -1;
  return table.send_signal(-leader.pid, sig);
}
