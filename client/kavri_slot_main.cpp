// client/kavri_slot_main.cpp - kavri-slot, a stand-in for the platform's client.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client/chaos_run.h"
#include "client/slot_check.h"
#include "client/slot_session.h"
#include "lib/program_info.h"
#include "lib/util.h"

namespace {

// Turns the command line into one SLOT_OPTIONS and one CHAOS_OPTIONS, then hands them to one of
// three ends: a check of job.xml alone, a chaos test, or a single slot session. Parsing comes
// first in one loop, tests that involve several options follow once the loop is done, and tests of
// the disk come last, so a mistyped command stops before a slot session or chaos test begins.
// Errors found here go through one helper that prints the message and yields exit status 2. The
// small helpers above main resolve paths, parse numbers and find the programs installed beside
// this one.
const char* const usage_text =
    "usage: kavri-slot [options] JOB_DIR [-- APP_ARGS...]\n"
    "       kavri-slot --chaos N [--seed S] [options] JOB_DIR [-- APP_ARGS...]\n"
    "       kavri-slot --check JOB_DIR\n"
    "\n"
    "Runs a job the way the platform's client does: makes a slot directory,\n"
    "gives each file of JOB_DIR (job.xml, programs, inputs) a soft-link file\n"
    "there, writes init_data.xml, creates the shared segment, starts the\n"
    "application in the slot and plays the client's side: heartbeats,\n"
    "requests, status reports. Exits with the application's final status.\n"
    "Before it starts the wrapper it checks JOB_DIR/job.xml with \"wrapper\n"
    "--check\" and shows what the check found; with --check it only checks\n"
    "(exit status 0: no error, 1: errors).\n"
    "\n"
    "options:\n"
    "  --app PATH           application to start (default: the wrapper next to\n"
    "                       this program)\n"
    "  --slot DIR           slot directory to use, made with its missing parents\n"
    "                       (default: a new one under $TMPDIR, kept afterwards);\n"
    "                       a slot kavri-slot set up before is restarted as a\n"
    "                       client restarts a job: nothing linked or unpacked\n"
    "                       again, CPU and elapsed time carried over\n"
    "  --output NAME        also give output file NAME a soft link (output\n"
    "                       archives named in job.xml get one anyway)\n"
    "  --output-dir DIR     where output files really go (default: SLOT.out)\n"
    "  --sysv               use a System V segment instead of kavri_mmap_file\n"
    "  --client-pid         announce this program's pid in init_data.xml\n"
    "  --no-heartbeats      never send heartbeats\n"
    "  --checkpoint-period S  checkpoint period in init_data.xml (default 60)\n"
    "  --prefs FILE         global preferences for init_data.xml, read from a\n"
    "                       global_prefs.xml-style FILE (outside any venue;\n"
    "                       default: the platform's defaults); read again at\n"
    "                       each start\n"
    "  --fake-gpu KIND[:N]  put N fabricated GPUs (KIND nvidia, ati or intel;\n"
    "                       N default 1) into the host record; the first kind\n"
    "                       given is assigned to the job; once per kind\n"
    "  --timeline LIST      actions as SECONDS:ACTION[,...], the seconds counted\n"
    "                       from kavri-slot's start (restarts do not reset them),\n"
    "                       for example 5:suspend,8:resume,12:quit; actions:\n"
    "                       suspend resume quit abort reread network-available\n"
    "                       stop-heartbeats start-heartbeats kill-app die\n"
    "  --restart N          start the application again, up to N times, after it\n"
    "                       stopped without finishing (quit, temporary exit,\n"
    "                       lost client, killed)\n"
    "  --restart-delay S    seconds before a restart (default 1)\n"
    "  --give-up-after S    kill the application after S seconds of a run\n"
    "  --quit-grace S       after Ctrl-C, SIGINT or SIGTERM, seconds the\n"
    "                       application has to quit before the job is killed\n"
    "                       (default 5)\n"
    "  --events FILE        write a JSON-lines event log to FILE\n"
    "  --report FILE.svg    draw the session (of a chaos test: every run) as an\n"
    "                       SVG picture: fraction done and CPU time against wall\n"
    "                       time, suspensions, checkpoints, kills, restarts\n"
    "  --quiet              no progress lines\n"
    "  --check              only check JOB_DIR/job.xml, run nothing\n"
    "  --help               this text\n"
    "  --version            the version\n"
    "\n"
    "chaos test (does the job's result survive interruptions?):\n"
    "  --chaos N            one uninterrupted reference run, then N runs, each\n"
    "                       interrupted at moments drawn from its seed (suspend\n"
    "                       and resume; quit, kill of the application or a lost\n"
    "                       client, each followed by a restart), early, at a\n"
    "                       share of the work or right after a checkpoint; each\n"
    "                       run's results are compared with the reference's and\n"
    "                       its reports checked as a client sees them. One line\n"
    "                       per run, a summary, and the command that repeats a\n"
    "                       failed run. --slot DIR receives the runs' slots (a\n"
    "                       new or empty directory; default: a new one)\n"
    "  --seed S             the first run's seed; run i uses S + i - 1, so\n"
    "                       \"--chaos 1 --seed S+i-1\" repeats it (default: from\n"
    "                       the clock, printed)\n"
    "  --chaos-kinds LIST   the interruptions drawn from (default:\n"
    "                       suspend,quit,kill,lost)\n"
    "  --compare PATTERN    compare the results this wildcard pattern chooses\n"
    "                       (repeatable; a pattern without '/' matches the last\n"
    "                       part of a name): members of the output archives\n"
    "                       (ARCHIVE/MEMBER), --output files and the slot's own\n"
    "                       files (default: every archive member and --output\n"
    "                       file)\n"
    "  --compare-cmd CMD    compare each result with \"CMD REF_FILE RUN_FILE\"\n"
    "                       (exit status 0: alike) instead of byte for byte\n"
    "\n"
    "On a terminal the progress line is redrawn in place and single keys act:\n"
    "s suspend, r resume, q quit, a abort, h heartbeats on/off, k kill app\n"
    "(SIGKILL of the application alone, as a crash would). Ctrl-C, SIGINT or\n"
    "SIGTERM asks the application to quit, as a client that shuts down does,\n"
    "and kills the whole job (the application and every process it started)\n"
    "if it has not ended within the grace; a second one kills it at once.\n"
    "The progress line shows the time left at the present rate and how long\n"
    "ago the application last reported a checkpoint.\n"
    "\n"
    "init_data.xml describes this machine as a client would (processors, memory,\n"
    "swap, the slot's disk, operating system, time zone) and names no proxy\n"
    "({docdir}/init-data.md). kavri-slot writes no account key into\n"
    "init_data.xml and prints none. Writing an application of your own (--app):\n"
    "{docdir}/runtime.md. Every option, key and event-log field, the chaos\n"
    "test and the report, with worked examples: {docdir}/kavri-slot.md.\n"
    "\n"
    "exit status: the application's last exit status, 128 + N when signal N\n"
    "ended it or interrupted kavri-slot (130 for Ctrl-C, 143 for SIGTERM), 2\n"
    "for bad usage or a slot that could not be set up; of a chaos test, 0 when\n"
    "every run matched the reference and passed the checks, 1 when one did not\n"
    "(or the reference run failed), 2 when the test could not be run.\n";

// Upper bound for --chaos, tested before the parsed value is narrowed to int, so the cast in main
// can't overflow.
constexpr unsigned long long MAX_CHAOS_RUNS = 1000;

// stat follows symbolic links, so a link to a directory passes. A failing stat counts as "no",
// whether the path is missing or can't be reached.
bool is_dir(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Resolves links and relative parts through realpath, which with a null buffer allocates the
// result; the copy is taken before it is freed. When the path can't be resolved it comes back
// unchanged, so the caller's own access test or message still shows what the user typed.
std::string absolute(const std::string& p) {
  char* r = realpath(p.c_str(), nullptr);
  if (r == nullptr) return p;
  std::string s = r;
  std::free(r);
  return s;
}

// Accepts text only if strtod consumes it to the end: "1.5" passes, "5s" stops at the 's' and
// fails. The test for empty text is needed because strtod then converts nothing and leaves end at
// the terminator, which would pass as 0. Negative values and NaN fail the last comparison. out is
// written even when the result is false.
bool to_number(const char* text, double& out) {
  char* end = nullptr;
  out = std::strtod(text, &end);
  return *text != '\0' && *end == '\0' && out >= 0;
}

// Returns the status instead of exiting, so main can write "return fail(...)" and still unwind its
// locals. 2 is the status the usage text promises for bad usage.
int fail(const std::string& msg) {
  std::fprintf(stderr, "kavri-slot: %s\n", msg.c_str());
  std::fprintf(stderr, "Try 'kavri-slot --help'.\n");
  return 2;
}

// A program installed beside this one.
std::string program_beside(const char* argv0, const char* name) {
  // readlink adds no terminating zero, so the string is built from the returned length. If the
  // link can't be read, argv[0] stands in.
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string me = n > 0 ? std::string(self, static_cast<std::size_t>(n)) : std::string(argv0);
  // With "/opt/k/bin/kavri-slot" and the name "wrapper" this gives "/opt/k/bin/wrapper". A name
  // without a slash, possible only through the argv[0] fallback, gives "./wrapper", relative to
  // the current directory.
  std::size_t slash = me.find_last_of('/');
  return (slash == std::string::npos ? std::string(".") : me.substr(0, slash)) + "/" + name;
}

// The wrapper built beside this program.
std::string default_app(const char* argv0) { return program_beside(argv0, "wrapper"); }

// A seed for a chaos test that is given none: from the clock and the
// process id, short enough to type again.
constexpr unsigned long long DEFAULT_SEED_RANGE = 1000000;
// Mixing in the process id lets two tests started at the same clock reading get different seeds.
// The remainder keeps the result between 0 and 999999.
unsigned long long default_seed() {
  return (static_cast<unsigned long long>(dtime() * 1000) ^
          static_cast<unsigned long long>(getpid())) %
         DEFAULT_SEED_RANGE;
}

}  // namespace

int main(int argc, char** argv) {
  SLOT_OPTIONS o;
  std::string app;
  std::string job;
  bool check_only = false;
  CHAOS_OPTIONS chaos;
  bool seed_given = false;
  bool kinds_given = false;
  std::string kinds_err;
  // Sets the default kinds before the loop, so a chaos test without --chaos-kinds has something to
  // draw from. As the field is then filled either way, kinds_given has to record whether the user
  // chose.
  parse_chaos_kinds("suspend,quit,kill,lost", chaos.kinds, kinds_err);
  o.command.program = argv[0];
  int i = 1;
  for (; i < argc; ++i) {
    std::string a = argv[i];
    double d = 0;
    // Rewritten before the lookup, so the short form takes the same path as --help.
    if (a == "-h") a = "--help";
    // Acts at once, so later arguments are not looked at, but an error in an earlier one has
    // already ended the program. A --help that follows an option needing a value is taken as that
    // value and never gets here.
    if (const INFO_OPTION info = info_option(a.c_str()); info != INFO_OPTION::NONE) {
      return print_info(info, "kavri-slot", usage_text);
    } else if (a == "--") {
      // Steps past the separator so that the copy after the loop starts at the application's first
      // argument.
      ++i;
      break;
    } else if (a == "--app" || a == "--slot" || a == "--output" || a == "--output-dir" ||
               a == "--events" || a == "--timeline" || a == "--checkpoint-period" ||
               a == "--restart" || a == "--restart-delay" || a == "--give-up-after" ||
               a == "--prefs" || a == "--fake-gpu" || a == "--quit-grace" || a == "--report" ||
               a == "--chaos" || a == "--seed" || a == "--chaos-kinds" || a == "--compare" ||
               a == "--compare-cmd") {
      // The next argument is taken whatever it looks like, even when it begins with a dash.
      if (i + 1 >= argc) return fail("option " + a + " needs a value");
      const char* v = argv[++i];
      // Records the option as typed, in order and before its value is parsed. Together with the
      // job directory and application arguments set after the loop, this keeps the user's command
      // apart from the parsed fields.
      o.command.options.push_back({a, v});
      if (a == "--app") {
        app = v;
      } else if (a == "--slot") {
        o.slot_dir = v;
      } else if (a == "--output") {
        o.outputs.push_back(v);
      } else if (a == "--output-dir") {
        o.output_dir = v;
      } else if (a == "--events") {
        o.event_log = v;
      } else if (a == "--report") {
        o.report_file = v;
      } else if (a == "--compare") {
        chaos.compare.patterns.push_back(v);
      } else if (a == "--compare-cmd") {
        chaos.compare.command = v;
      } else if (a == "--chaos-kinds") {
        std::string err;
        if (!parse_chaos_kinds(v, chaos.kinds, err)) return fail(err);
        kinds_given = true;
      } else if (a == "--chaos" || a == "--seed") {
        char* end = nullptr;
        // strtoull sets errno on overflow but doesn't clear it on success, so an old value would
        // reject a good number.
        errno = 0;
        const unsigned long long n = std::strtoull(v, &end, 10);
        // The first character must be a digit because strtoull itself accepts leading blanks and a
        // sign, and would turn "-1" into a huge value. This also rejects empty text. A seed may be
        // 0, while --chaos must lie between 1 and MAX_CHAOS_RUNS.
        if (*v < '0' || *v > '9' || *end != '\0' || errno != 0 || (a == "--chaos" && n < 1) ||
            (a == "--chaos" && n > MAX_CHAOS_RUNS)) {
          return fail("option " + a + " needs " +
                      (a == "--chaos"
                           ? "a number of runs from 1 to " + std::to_string(MAX_CHAOS_RUNS)
                           : std::string("a whole number")) +
                      ", not '" + v + "'");
        }
        if (a == "--chaos") {
          chaos.runs = static_cast<int>(n);
        } else {
          chaos.seed = n;
          // 0 is a valid seed, so the value alone can't show whether one was given.
          seed_given = true;
        }
      } else if (a == "--prefs") {
        // Read once now, so that a bad file stops us before the slot is made.
        std::string err;
        // Filled only to test the file and then dropped; what the session receives is the path.
        GLOBAL_PREFS check;
        if (!read_slot_prefs(v, check, err)) return fail(err);
        o.prefs_file = absolute(v);
      } else if (a == "--fake-gpu") {
        FAKE_GPU g;
        std::string err;
        if (!parse_fake_gpu(v, g, err)) return fail(err);
        // Kinds must be unique, and the list keeps command-line order, which matters because the
        // first kind given is the one assigned to the job.
        for (const FAKE_GPU& have : o.gpus) {
          if (have.type == g.type)
            return fail("--fake-gpu " + std::string(v) + ": kind given twice");
        }
        o.gpus.push_back(g);
      } else if (a == "--timeline") {
        std::string err;
        if (!parse_timeline(v, o.timeline, err)) return fail(err);
      } else if (!to_number(v, d)) {
        return fail("option " + a + " needs a number, not '" + v + "'");
      } else if (a == "--checkpoint-period") {
        o.checkpoint_period = d;
      } else if (a == "--restart") {
        // The fraction is cut off, so "2.7" allows 2 restarts and "0.5" allows none.
        o.restarts = static_cast<int>(d);
      } else if (a == "--restart-delay") {
        o.restart_delay = d;
      } else if (a == "--quit-grace") {
        o.quit_grace = d;
      } else {
        // Reached by --give-up-after, the one listed option without a branch of its own. Any name
        // added to the list above but not to the chain would end up here too.
        o.give_up_after = d;
      }
    } else if (a == "--sysv" || a == "--client-pid" || a == "--no-heartbeats" || a == "--quiet" ||
               a == "--check") {
      o.command.options.push_back({a});
      if (a == "--sysv") {
        o.sysv = true;
      } else if (a == "--client-pid") {
        o.announce_pid = true;
      } else if (a == "--no-heartbeats") {
        o.heartbeats = false;
      } else if (a == "--quiet") {
        o.quiet = true;
      } else {
        check_only = true;
      }
    } else if (!a.empty() && a[0] == '-') {
      // A lone "-" is refused here as well. Options may follow the job directory, since the loop
      // goes on after storing it.
      return fail("unknown option " + a);
    } else if (job.empty()) {
      job = a;
    } else {
      return fail("more than one job directory (" + job + ", " + a + ")");
    }
  }
  // Does nothing when no "--" was given, because i has then reached argc.
  for (; i < argc; ++i) o.app_args.push_back(argv[i]);
  o.command.job_dir = job;
  o.command.app_args = o.app_args;

  if (job.empty()) return fail("no job directory given");
  // Tested after the loop so that the order of options doesn't matter: --seed may come before
  // --chaos. Zero runs means no chaos test was asked for.
  if (chaos.runs == 0 && (seed_given || kinds_given || !chaos.compare.patterns.empty() ||
                          !chaos.compare.command.empty())) {
    return fail("--seed, --chaos-kinds, --compare and --compare-cmd go with --chaos");
  }
  // Looks at values, not at whether the options were typed, so "--restart 0" is accepted with
  // --chaos.
  if (chaos.runs > 0 && (!o.timeline.empty() || o.restarts > 0 || o.give_up_after > 0)) {
    return fail(
        "--timeline, --restart and --give-up-after do not go with --chaos (its runs are "
        "interrupted by plan)");
  }
  if (!is_dir(job)) return fail("job directory " + job + " does not exist");
  // Resolved only after the directory test; messages keep using the name as typed.
  o.job_dir = absolute(job);
  // A missing job.xml is tolerated when --app names another application, since only the default
  // wrapper is sure to need it.
  if (access((o.job_dir + "/job.xml").c_str(), R_OK) != 0 && app.empty()) {
    return fail("job directory " + job + " has no job.xml");
  }
  // Placed before the application is resolved and tested, so --check uses the wrapper beside this
  // program even when --app is given.
  if (check_only) {
    std::string report;
    const int status = run_job_check(default_app(argv[0]), o.job_dir + "/job.xml", report);
    // A negative status means the check gave no verdict: its text goes to stderr and the exit
    // status becomes 2. Otherwise the findings go to stdout and the status is passed on.
    std::fputs(report.c_str(), status < 0 ? stderr : stdout);
    return status < 0 ? 2 : status;
  }
  o.app = app.empty() ? default_app(argv[0]) : absolute(app);
  // Records the choice made on the line above, because the path alone wouldn't tell the default
  // wrapper from one named with --app.
  o.app_is_wrapper = app.empty();
  if (access(o.app.c_str(), X_OK) != 0) {
    return fail("application " + o.app + " is missing or not executable" +
                (app.empty() ? " (build the project, or give --app)" : ""));
  }
  if (app.empty()) {
    // The same check as "--check", before the wrapper reads the file.
    std::string report;
    // The findings are shown but don't stop the run; the wrapper is started even after errors.
    // With --app this step is skipped.
    show_check_findings(run_job_check(o.app, o.job_dir + "/job.xml", report), report);
  }
  if (chaos.runs > 0) {
    // Set only here, as a single session compares no results.
    chaos.compare.unzip_tool = program_beside(argv[0], "kavri-unzip");
    if (!seed_given) chaos.seed = default_seed();
    // Leaves before the terminal settings below, so a chaos test gets live_line and keys at their
    // defaults.
    return run_chaos(o, chaos);
  }
  // The redrawn line needs a terminal on stdout and no --quiet. Single keys need stdin to be a
  // terminal too, but still work with --quiet.
  bool tty = isatty(1) != 0;
  o.live_line = tty && !o.quiet;
  o.keys = tty && isatty(0) != 0;
  return run_slot_session(o);
}
