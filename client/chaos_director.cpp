// client/chaos_director.cpp - the steps of a plan, one after the other.
#include "client/chaos_director.h"

#include <algorithm>

namespace {

// A step waiting for a checkpoint acts after this many seconds without one.
constexpr double CHECKPOINT_WAIT = 5;
// Restarts a run may take beyond the plan's (a temporary exit of the job).
constexpr int SPARE_RESTARTS = 2;
// The time limit of a run: a multiple of the reference's elapsed time, at
// least a minute, plus what the plan adds.
constexpr double LIMIT_FACTOR = 3;
constexpr double LIMIT_MIN = 60;
constexpr double LOST_SECONDS = 40;  // the runtime gives up on the client after 30 s
constexpr double RESTART_SECONDS = 10;

}  // namespace

CHAOS_DIRECTOR::CHAOS_DIRECTOR(const CHAOS_PLAN& plan, const CHAOS_REFERENCE& ref,
                               double restart_delay)
    : plan_(plan), ref_(ref), fired_(plan.steps.size(), false) {
  limit_ = std::max(LIMIT_MIN, LIMIT_FACTOR * ref.elapsed);
  restarts_allowed_ = SPARE_RESTARTS;
  for (const CHAOS_STEP& s : plan.steps) {
    limit_ += s.kind == CHAOS_KIND::SUSPEND ? s.duration
              : s.kind == CHAOS_KIND::LOST  ? LOST_SECONDS + restart_delay
                                            : RESTART_SECONDS + restart_delay;
    if (s.kind != CHAOS_KIND::SUSPEND) ++restarts_allowed_;
  }
}

bool CHAOS_DIRECTOR::due(const CHAOS_STEP& step, const SESSION_VIEW& v) const {
  if (step.when == CHAOS_WHEN::EARLY) return v.t >= step.at;
  if (ref_.progress) return v.have_report && v.fraction_done >= step.at - 1e-9;
  return v.running_time >= step.at * ref_.running;
}

void CHAOS_DIRECTOR::fire(SESSION_CONTROL& s) {
  const CHAOS_STEP& step = plan_.steps[next_];
  fired_[next_] = true;
  const SESSION_VIEW& v = s.view();
  run_ = v.run;
  switch (step.kind) {
    case CHAOS_KIND::SUSPEND:
      s.perform(SLOT_ACTION::SUSPEND, "chaos");
      resume_t_ = v.t + step.duration;
      phase_ = PHASE::SUSPENDED;
      return;
    case CHAOS_KIND::QUIT:
      s.perform(SLOT_ACTION::QUIT, "chaos");
      break;
    case CHAOS_KIND::KILL:
      s.perform(SLOT_ACTION::KILL_APP, "chaos");
      break;
    case CHAOS_KIND::LOST:
      if (step.while_suspended) s.perform(SLOT_ACTION::SUSPEND, "chaos");
      s.perform(SLOT_ACTION::STOP_HEARTBEATS, "chaos");
      break;
  }
  phase_ = PHASE::RESTARTING;
}

void CHAOS_DIRECTOR::tick(SESSION_CONTROL& s) {
  const SESSION_VIEW& v = s.view();
  if (v.t > limit_ && !gave_up_) {
    gave_up_ = true;
    s.give_up("the run did not end within its time limit");
    return;
  }
  if (next_ >= plan_.steps.size()) return;
  const CHAOS_STEP& step = plan_.steps[next_];
  switch (phase_) {
    case PHASE::WAITING:
      if (v.suspended || !due(step, v)) return;
      if (step.when != CHAOS_WHEN::CHECKPOINT) {
        fire(s);
        return;
      }
      phase_ = PHASE::AT_CHECKPOINT;
      checkpoints_armed_ = v.checkpoints;
      armed_t_ = v.t;
      fire_t_ = -1;
      return;
    case PHASE::AT_CHECKPOINT:
      if (fire_t_ < 0) {
        if (v.checkpoints > checkpoints_armed_) {
          fire_t_ = v.last_checkpoint_t + step.delay;
        } else if (v.t - armed_t_ >= CHECKPOINT_WAIT) {
          fire_t_ = v.t;
        }
      }
      if (fire_t_ >= 0 && v.t >= fire_t_) fire(s);
      return;
    case PHASE::SUSPENDED:
      if (v.t >= resume_t_) {
        s.perform(SLOT_ACTION::RESUME, "chaos");
        next_step();
      }
      return;
    case PHASE::RESTARTING:
      // Over once the application runs again.
      if (v.run > run_) next_step();
      return;
  }
}

bool CHAOS_DIRECTOR::restart(SESSION_CONTROL& s, const RUN_OUTCOME& /*outcome*/) {
  if (gave_up_ || ++restarts_ > restarts_allowed_) return false;
  // The client is back: a lost one, or one that comes back after a crash.
  if (!s.view().heartbeats) s.perform(SLOT_ACTION::START_HEARTBEATS, "chaos");
  return true;
}
