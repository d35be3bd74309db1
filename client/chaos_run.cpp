// client/chaos_run.cpp - the reference run, the interrupted runs, their
// verdicts and the summary.
#include "client/chaos_run.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "client/chaos_director.h"
#include "client/progress_display.h"
#include "client/run_checks.h"
#include "client/svg_report.h"
#include "lib/dir_scanner.h"
#include "lib/slot_files.h"

namespace {

constexpr std::size_t NAMES_SHOWN = 4;

// The director of the reference run: nothing happens, nothing restarts.
class QUIET_DIRECTOR : public SESSION_DIRECTOR {
 public:
  void tick(SESSION_CONTROL& /*s*/) override {}
  bool restart(SESSION_CONTROL& /*s*/, const RUN_OUTCOME& /*o*/) override { return false; }
};

std::string seconds(double t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1fs", t);
  return buf;
}

// CPU time of the last STATUS event, which replaces the earlier ones; 0 when the session reported
// none.
double last_cpu(const SESSION_RECORD& r) {
  double cpu = 0;
  for (const SESSION_EVENT& e : r.events) {
    if (e.kind == EVENT_KIND::STATUS) cpu = e.current_cpu_time;
  }
  return cpu;
}

int starts(const SESSION_RECORD& r) {
  int n = 0;
  for (const SESSION_EVENT& e : r.events) n += e.kind == EVENT_KIND::START;
  return n;
}

// Adds up the spans from each START to the next EXIT, leaving out the waits between runs: starts
// at 0 and 9 with exits at 4 and 12 give 7 seconds. A START without an EXIT adds nothing.
double running_time(const SESSION_RECORD& r) {
  double total = 0, start = -1;
  for (const SESSION_EVENT& e : r.events) {
    if (e.kind == EVENT_KIND::START) start = e.t;
    if (e.kind == EVENT_KIND::EXIT && start >= 0) {
      total += e.t - start;
      // -1 marks the application as not running, so a second EXIT in a row is not counted.
      start = -1;
    }
  }
  return total;
}

// The reference showed its progress when it reported three or more
// different fractions strictly between 0 and 1.
bool shows_progress(const SESSION_RECORD& r) {
  // A set, because repeated values don't count: reports of 0.2, 0.2, 0.5 and 1 hold only two
  // usable fractions. With fewer than three, the director measures the share of work by running
  // time instead.
  std::set<double> seen;
  for (const SESSION_EVENT& e : r.events) {
    if (e.kind == EVENT_KIND::STATUS && e.fraction_done > 0 && e.fraction_done < 1) {
      seen.insert(e.fraction_done);
    }
  }
  return seen.size() >= 3;
}

// Shows the first NAMES_SHOWN names and counts the rest: six names give four and "and 2 more".
std::string name_list(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size() && i < NAMES_SHOWN; ++i) {
    text += (i ? ", " : "") + names[i];
  }
  if (names.size() > NAMES_SHOWN)
    text += " and " + std::to_string(names.size() - NAMES_SHOWN) + " more";
  return text;
}

// True when the scan finds no entry; run() creates the directory afterwards, so it need not exist
// yet.
bool empty_or_new(const std::string& dir) {
  DirScanner scan(dir);
  std::string name;
  return !scan.scan(name);
}

// Runs the whole test: run() sets up the directory and log, reference_run() fills ref_, and each
// chaos_run() is then judged against it. The reference has to succeed first, since the directors
// take their time limits and shares of work from ref_.
class CHAOS_TEST {
 public:
  CHAOS_TEST(const SLOT_OPTIONS& base, const CHAOS_OPTIONS& chaos) : base_(base), chaos_(chaos) {}
  int run();

 private:
  SLOT_OPTIONS options_for(const std::string& name) const;
  int reference_run();
  bool chaos_run(int i, std::string& line);
  void log_lane(const SESSION_RECORD& r, int lane);
  void draw();

  // Only a reference: the caller's options must outlive this object. The chaos options are a copy
  // because run() completes their compare part.
  const SLOT_OPTIONS& base_;
  CHAOS_OPTIONS chaos_;
  std::string dir_;
  FILE* log_ = nullptr;
  CHAOS_REFERENCE ref_;
  // Runs parallel to lanes_: index 0 is the reference and index i is run i. The lanes' record
  // pointers stay null until draw().
  std::vector<SESSION_RECORD> records_;  // the reference first
  std::vector<REPORT_LANE> lanes_;
};

// Gives each session its own slot and output directory under dir_ and clears what belongs to the
// test as a whole. The event log and the report are written once by this class from base_, and
// interruptions and restarts are left to the director.
SLOT_OPTIONS CHAOS_TEST::options_for(const std::string& name) const {
  SLOT_OPTIONS o = base_;
  o.slot_dir = dir_ + "/" + name;
  o.output_dir = dir_ + "/" + name + ".out";
  o.timeline.clear();
  o.restarts = 0;
  o.give_up_after = 0;
  o.event_log.clear();
  o.report_file.clear();
  o.keys = false;
  o.live_line = false;
  o.quiet = true;
  o.notes = false;
  return o;
}

void CHAOS_TEST::log_lane(const SESSION_RECORD& r, int lane) {
  if (log_ == nullptr) return;
  // The lane number tells the sessions apart in the shared log: 0 is the reference, i is run i.
  for (const SESSION_EVENT& e : r.events) std::fprintf(log_, "%s\n", event_json(e, lane).c_str());
  std::fflush(log_);
}

// Returns 0 when the interrupted runs can go ahead, 1 when the job fails undisturbed, and 2 when
// there is nothing usable to compare. After a signal the value doesn't matter, as run() then takes
// its exit code from the signal.
int CHAOS_TEST::reference_run() {
  SESSION_RECORD r;
  QUIET_DIRECTOR quiet;
  std::string slot;
  const SLOT_OPTIONS o = options_for("reference");
  const int status = run_slot_session(o, &quiet, &r, &slot);
  if (session_interrupted() != 0) return status;
  // No event at all means there is no session to log or draw.
  if (status == 2 && r.events.empty()) return 2;
  // Recorded and logged before it is judged, so that a failed reference still appears in the log
  // and the report.
  records_.push_back(r);
  log_lane(r, 0);
  ref_.elapsed = r.end_t;
  ref_.running = running_time(r);
  ref_.progress = shows_progress(r);
  const std::string problem = client_view_problem(r, base_.app_is_wrapper);
  if (!problem.empty()) {
    std::printf(
        "kavri-slot: the reference run failed without any interruption: %s; its log: %s/%s\n",
        problem.c_str(), slot.c_str(), STDERR_FILE_NAME);
    lanes_.push_back({"reference", "failed", false, nullptr, ""});
    return 1;
  }
  ref_.files = dir_ + "/reference.files";
  std::string err;
  if (!collect_results(chaos_.compare, slot, o.output_dir, ref_.files, ref_.names, err)) {
    std::fprintf(stderr, "kavri-slot: %s\n", err.c_str());
    return 2;
  }
  // With no files to compare, the interrupted runs would prove nothing about the results, so the
  // test stops here.
  if (ref_.names.empty()) {
    std::fprintf(stderr,
                 "kavri-slot: nothing to compare: the reference run made no %s; name the results "
                 "with --compare (or --output)\n",
                 chaos_.compare.patterns.empty() ? "output archive and no --output file"
                                                 : "file that --compare chooses");
    return 2;
  }
  std::printf("reference: cpu %s, elapsed %s; %zu result%s to compare: %s\n",
              format_cpu(last_cpu(r)).c_str(), seconds(r.end_t).c_str(), ref_.names.size(),
              ref_.names.size() == 1 ? "" : "s", name_list(ref_.names).c_str());
  std::fflush(stdout);
  lanes_.push_back({"reference", "uninterrupted", true, nullptr,
                    "cpu " + format_cpu(last_cpu(r)) + ", elapsed " + seconds(r.end_t)});
  return 0;
}

bool CHAOS_TEST::chaos_run(int i, std::string& line) {
  // Run i uses the first seed plus i - 1: with seed 40, run 3 has seed 42. The plan depends on the
  // seed and kinds alone, so that run can be repeated as the first run of seed 42.
  const unsigned long long seed = chaos_.seed + static_cast<unsigned long long>(i - 1);
  const CHAOS_PLAN plan = make_chaos_plan(seed, chaos_.kinds);
  // The director keeps references to the plan and to ref_, so both must live until the session has
  // ended.
  CHAOS_DIRECTOR director(plan, ref_, base_.restart_delay);
  SESSION_RECORD r;
  std::string slot;
  const std::string name = "run-" + std::to_string(i);
  const SLOT_OPTIONS o = options_for(name);
  run_slot_session(o, &director, &r, &slot);
  records_.push_back(r);
  log_lane(r, i);

  std::string steps;
  // A job may end before a step's moment comes. Such a step is only marked in the line; it doesn't
  // fail the run.
  for (std::size_t k = 0; k < plan.steps.size(); ++k) {
    steps += (k ? ", " : "") + describe_step(plan.steps[k]) +
             (director.fired(k) ? "" : " (not reached)");
  }
  // The first start is not a restart; the maximum keeps a session that never started from showing
  // -1.
  const int restarts = std::max(0, starts(r) - 1);
  std::string verdict;
  bool good = false;
  // Giving up is checked first, so that the time limit is named as the cause and not whatever the
  // cut-off session looks like. A signal to the test overrides both below.
  std::string problem = director.gave_up()
                            ? "the run did not end within " + seconds(director.limit())
                            : client_view_problem(r, base_.app_is_wrapper);
  if (session_interrupted() != 0) problem = "interrupted";
  if (!problem.empty()) {
    verdict = "FAILED: " + problem;
  } else {
    std::vector<std::string> names;
    std::string err;
    const std::string files = dir_ + "/" + name + ".files";
    // Results are compared only once the session itself has passed its checks, and they are
    // gathered in a directory of their own, apart from the reference's.
    if (!collect_results(chaos_.compare, slot, o.output_dir, files, names, err)) {
      verdict = "FAILED: " + err;
    } else {
      std::string why;
      const std::string differs =
          first_difference(chaos_.compare, ref_.files, ref_.names, files, names, why);
      if (differs.empty()) {
        verdict = "match";
        good = true;
      } else {
        verdict = "DIFFERS: " + differs + " " + why;
      }
    }
  }
  char head[96];
  std::snprintf(head, sizeof head, "run %d/%d (seed %llu): ", i, chaos_.runs, seed);
  line = head + steps + "; " + std::to_string(restarts) +
         (restarts == 1 ? " restart" : " restarts") + ", cpu " + format_cpu(last_cpu(r)) +
         ", elapsed " + seconds(r.end_t) + ": " + verdict;
  if (!good) line += "; slot " + slot;
  // The lane's label is the verdict up to its colon, "FAILED" or "DIFFERS"; the full reason is in
  // the printed line.
  lanes_.push_back({"run " + std::to_string(i) + " (seed " + std::to_string(seed) + ")",
                    good ? "match" : verdict.substr(0, verdict.find(':')), good, nullptr, steps});
  return good;
}

void CHAOS_TEST::draw() {
  if (base_.report_file.empty()) return;
  // The lists differ in length when the reference ran but its results couldn't be used: it then
  // has a record and no lane.
  for (std::size_t i = 0; i < lanes_.size() && i < records_.size(); ++i) {
    // Set only now that records_ has stopped growing; a pointer taken earlier would dangle once
    // push_back moved the records.
    lanes_[i].record = &records_[i];
  }
  // The last part of the path: "jobs/md" gives "md". Without a slash, npos + 1 wraps to 0 and the
  // whole name is used.
  const std::size_t slash = base_.job_dir.find_last_of('/');
  char heading[256];
  std::snprintf(heading, sizeof heading, "kavri-slot --chaos %d --seed %llu: the job %s",
                chaos_.runs, chaos_.seed, base_.job_dir.substr(slash + 1).c_str());
  std::string err;
  if (!write_report(base_.report_file, heading, lanes_, err)) {
    std::fprintf(stderr, "kavri-slot: %s\n", err.c_str());
  }
}

// Returns 0 when all runs matched, 1 when a run or the reference failed, 2 when the test couldn't
// be set up or had nothing to compare, and 128 plus the signal's number when interrupted.
int CHAOS_TEST::run() {
  std::string err;
  if (base_.slot_dir.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/kavri-chaos.XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable, null-terminated copy.
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) {
      std::fprintf(stderr, "kavri-slot: can't make a directory %s: %s\n", templ.c_str(),
                   std::strerror(errno));
      return 2;
    }
    dir_ = buf.data();
  } else {
    if (!empty_or_new(base_.slot_dir)) {
      std::fprintf(stderr,
                   "kavri-slot: %s is not empty; the chaos runs need a new directory for their "
                   "slots\n",
                   base_.slot_dir.c_str());
      return 2;
    }
    if (!make_dirs(base_.slot_dir, err)) {
      std::fprintf(stderr, "kavri-slot: %s\n", err.c_str());
      return 2;
    }
    // realpath allocates its result, which is freed below; if it fails, the path is used as given,
    // and free accepts the null.
    char* abs = realpath(base_.slot_dir.c_str(), nullptr);
    dir_ = abs != nullptr ? abs : base_.slot_dir;
    std::free(abs);
  }
  if (!base_.event_log.empty()) {
    log_ = std::fopen(base_.event_log.c_str(), "w");
    if (log_ == nullptr) {
      std::fprintf(stderr, "kavri-slot: can't write event log %s: %s\n", base_.event_log.c_str(),
                   std::strerror(errno));
      return 2;
    }
  }
  // Has to be filled in before the reference run, which already gathers its results by these
  // rules.
  chaos_.compare.archives = job_output_archives(base_.job_dir + "/" + JOB_FILE_NAME);
  chaos_.compare.outputs = base_.outputs;
  std::printf(
      "kavri-slot: chaos test of %s: a reference run, then %d interrupted run%s (seeds %llu to "
      "%llu); slots in %s\n",
      base_.job_dir.c_str(), chaos_.runs, chaos_.runs == 1 ? "" : "s", chaos_.seed,
      chaos_.seed + static_cast<unsigned long long>(chaos_.runs - 1), dir_.c_str());
  std::fflush(stdout);
  int status = reference_run();
  std::vector<int> failed;
  for (int i = 1; status == 0 && i <= chaos_.runs && session_interrupted() == 0; ++i) {
    std::string line;
    // An interrupted run lands in this list too, but the signal check below returns before the
    // list is used.
    if (!chaos_run(i, line)) failed.push_back(i);
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  }
  // Drawn before the exits below, so a failed or interrupted test still gets a report of the runs
  // it made.
  draw();
  if (log_ != nullptr) std::fclose(log_);
  // Follows the shell's convention: SIGINT, number 2, gives 130.
  if (const int sig = session_interrupted(); sig != 0) {
    std::printf("kavri-slot: chaos test interrupted\n");
    return 128 + sig;
  }
  if (status != 0) return status;
  // Getting here means that the reference succeeded and no signal cut the loop short, so every run
  // not in the list matched.
  const int passed = chaos_.runs - static_cast<int>(failed.size());
  std::printf("chaos: %d of %d run%s matched the reference", passed, chaos_.runs,
              chaos_.runs == 1 ? "" : "s");
  if (failed.empty()) {
    std::printf(" and passed every check\n");
    return 0;
  }
  std::printf("; to repeat a failed run alone:\n");
  for (int i : failed) {
    std::printf(
        "  run %d: %s\n", i,
        chaos_repeat_command(base_.command, chaos_.seed + static_cast<unsigned long long>(i - 1))
            .c_str());
  }
  return 1;
}

}  // namespace

int run_chaos(const SLOT_OPTIONS& base, const CHAOS_OPTIONS& chaos) noexcept {
  CHAOS_TEST test(base, chaos);
  return test.run();
}
