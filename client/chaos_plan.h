// client/chaos_plan.h - the interruptions of one chaos run, drawn from a seed.
//
// A plan is a short list of steps, each an interruption of the kind a
// volunteer's computer brings about (a suspension and its resume, a quit,
// a kill of the application, the loss of the client) at a moment of the
// run: early (within the first seconds), when the job has done a share of
// its work, or right after a checkpoint that follows such a share, while
// the checkpoint is being written. The plan depends on the seed and the
// kinds allowed alone, never on the machine or the job's timing, so one
// seed always gives the same plan. Steps are put in the order they are
// meant to happen: the early ones first, then by share.
#pragma once

#include <string>
#include <vector>

enum class CHAOS_KIND {
  SUSPEND,  // suspend, resume a little later
  QUIT,     // ask to quit; the client starts the job again
  KILL,     // SIGKILL of the application; the client starts it again
  LOST,     // heartbeats stop until the application gives up; then a restart
};

enum class CHAOS_WHEN {
  EARLY,       // 'at' seconds after the first start
  PROGRESS,    // once the job has done the share 'at' (0 to 1) of its work
  CHECKPOINT,  // 'delay' seconds after the first checkpoint once it has done 'at'
};

struct CHAOS_STEP {
  CHAOS_KIND kind = CHAOS_KIND::SUSPEND;
  CHAOS_WHEN when = CHAOS_WHEN::EARLY;
  double at = 0;
  double delay = 0;              // CHECKPOINT only
  double duration = 0;           // SUSPEND only: seconds suspended
  bool while_suspended = false;  // LOST only: the client is lost while the job is suspended
};

struct CHAOS_PLAN {
  unsigned long long seed = 0;
  std::vector<CHAOS_STEP> steps;
};

/// The kind's name on the command line: "suspend", "quit", "kill", "lost".
const char* chaos_kind_name(CHAOS_KIND kind) noexcept;

/// Reads a comma-separated list of kind names into 'out' (replacing it).
/// False with a user-ready message in 'err' for an empty list or an
/// unknown name.
bool parse_chaos_kinds(const std::string& text, std::vector<CHAOS_KIND>& out, std::string& err);

/// The plan of 'seed', with steps of the kinds in 'kinds' only (which must
/// not be empty): one to three steps.
CHAOS_PLAN make_chaos_plan(unsigned long long seed, const std::vector<CHAOS_KIND>& kinds);

/// One step in words: "kill at 1.2s", "suspend 1.5s at 42%", "quit 0.12s
/// after a checkpoint past 63%", "lost while suspended at 30%".
std::string describe_step(const CHAOS_STEP& step);
