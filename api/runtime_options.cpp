// api/runtime_options.cpp - the runtime's copy of the start-up options.
#include "api/runtime_options.h"

namespace {

// One copy per process: after fork, supervisor and worker each change their own.
KAVRI_OPTIONS g_options;

}  // namespace

const KAVRI_OPTIONS& runtime_options() noexcept { return g_options; }

void set_runtime_options(const KAVRI_OPTIONS& options) noexcept { g_options = options; }

// Only builds a value; the options in force change when it is passed to set_runtime_options.
KAVRI_OPTIONS kavri_default_options() noexcept {
  KAVRI_OPTIONS o;
  o.main_process = 1;
  o.watch_client = 1;
  o.trickle_up_enabled = 1;
  o.trickle_down_enabled = 1;
  o.process_control_enabled = 1;
  o.auto_status_reports = 1;
  o.act_directly = 1;
  return o;
}
