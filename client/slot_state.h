// client/slot_state.h - the client's own record of the job in a slot.
//
// A client remembers a job between its starts: whether the slot was set up
// (its files linked, so that inputs are not linked and unpacked again), and
// the CPU and elapsed time at the last checkpoint the application reported,
// which a restart hands to the application in init_data.xml. kavri-slot
// keeps this record in the slot itself, in "kavri_slot_state.xml", so that
// "kavri-slot --slot SLOT" started again by hand restarts the job as a
// client restarts it. The file is made before the application's first
// start: the wrapper counts it among the slot's files of that moment and
// never packs it into an output archive.
#pragma once

#include <string>

inline constexpr const char* SLOT_STATE_FILE = "kavri_slot_state.xml";

struct SLOT_STATE {
  std::string job_dir;                 // the job the slot was set up for
  int starts = 0;                      // starts of the application in the slot
  double checkpoint_cpu_time = 0;      // CPU seconds at the last reported checkpoint
  double checkpoint_elapsed_time = 0;  // running seconds at that checkpoint
  double elapsed_time = 0;             // running seconds of every start so far
  bool finished = false;               // the last start ended with the finish marker
};

/// Reads the record of 'slot' into 'out'. Returns 1 when it was read, 0
/// when the slot has none, -1 with a message in 'err' when it exists but
/// cannot be read or holds no job directory.
int read_slot_state(const std::string& slot, SLOT_STATE& out, std::string& err);

/// Replaces the record of 'slot' (written aside, then renamed). False with a
/// message in 'err' when it cannot be written.
bool write_slot_state(const std::string& slot, const SLOT_STATE& state, std::string& err);
