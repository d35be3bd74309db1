// client/chaos_director.h - carries out a chaos run's plan on a session.
//
// The director acts on a session one step of the plan at a time: a step
// waits until the application runs unsuspended and its moment has come,
// acts, and is over when the suspension has been resumed or the
// application has been started again. A job's share of work done is its
// reported fraction done when the reference run showed it rising, else the
// share of the reference's running time. Every stop is followed by a
// restart (a lost client's heartbeats come back first), up to the number
// the plan needs and two more; a run that passes its time limit (three
// times the reference's elapsed time, at least a minute, plus what the
// plan adds) is given up.
#pragma once

#include <string>
#include <vector>

#include "client/chaos_plan.h"
#include "client/slot_session.h"

/// What the reference run showed, for the chaos runs.
struct CHAOS_REFERENCE {
  double elapsed = 0;              // seconds from the start to the end of its session
  double running = 0;              // seconds the application ran
  bool progress = false;           // its fraction done rose (three values or more between 0 and 1)
  std::string files;               // where its results were gathered
  std::vector<std::string> names;  // the results' names, sorted
};

/// Carries out one chaos run's plan on its session.
class CHAOS_DIRECTOR : public SESSION_DIRECTOR {
 public:
  /// Carries out 'plan' with the reference's figures; 'restart_delay'
  /// counts towards the run's time limit.
  CHAOS_DIRECTOR(const CHAOS_PLAN& plan, const CHAOS_REFERENCE& ref, double restart_delay);

  void tick(SESSION_CONTROL& s) override;
  bool restart(SESSION_CONTROL& s, const RUN_OUTCOME& outcome) override;

  /// The run passed its time limit and the session was given up.
  bool gave_up() const { return gave_up_; }
  /// The run's time limit in seconds.
  double limit() const { return limit_; }
  /// Step 'i' of the plan took place.
  bool fired(std::size_t i) const { return fired_[i]; }

 private:
  enum class PHASE { WAITING, AT_CHECKPOINT, SUSPENDED, RESTARTING };
  bool due(const CHAOS_STEP& step, const SESSION_VIEW& v) const;
  void fire(SESSION_CONTROL& s);
  void next_step() {
    ++next_;
    phase_ = PHASE::WAITING;
  }

  const CHAOS_PLAN& plan_;
  const CHAOS_REFERENCE& ref_;
  std::vector<bool> fired_;
  double limit_ = 0;
  int restarts_allowed_ = 0;
  int restarts_ = 0;
  std::size_t next_ = 0;
  PHASE phase_ = PHASE::WAITING;
  int checkpoints_armed_ = 0;  // the view's count when the step's share was reached
  double armed_t_ = 0;
  double fire_t_ = -1;
  double resume_t_ = 0;
  int run_ = 0;
  bool gave_up_ = false;
};
