// client/kavri_slot_main.cpp - kavri-slot, a stand-in for the platform's client.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client/slot_check.h"
#include "client/slot_session.h"
#include "lib/program_info.h"

namespace {

const char* const usage_text =
    "usage: kavri-slot [options] JOB_DIR [-- APP_ARGS...]\n"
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
    "swap, the slot's disk, operating system, time zone) and names no proxy.\n"
    "kavri-slot writes no account key into init_data.xml and prints none.\n"
    "\n"
    "exit status: the application's last exit status, 128 + N when signal N\n"
    "ended it or interrupted kavri-slot (130 for Ctrl-C, 143 for SIGTERM), 2\n"
    "for bad usage or a slot that could not be set up.\n";

bool is_dir(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string absolute(const std::string& p) {
  char* r = realpath(p.c_str(), nullptr);
  if (r == nullptr) return p;
  std::string s = r;
  std::free(r);
  return s;
}

bool to_number(const char* text, double& out) {
  char* end = nullptr;
  out = std::strtod(text, &end);
  return *text != '\0' && *end == '\0' && out >= 0;
}

int fail(const std::string& msg) {
  std::fprintf(stderr, "kavri-slot: %s\n", msg.c_str());
  std::fprintf(stderr, "Try 'kavri-slot --help'.\n");
  return 2;
}

// The wrapper built beside this program.
std::string default_app(const char* argv0) {
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string me = n > 0 ? std::string(self, static_cast<std::size_t>(n)) : std::string(argv0);
  std::size_t slash = me.find_last_of('/');
  return (slash == std::string::npos ? std::string(".") : me.substr(0, slash)) + "/wrapper";
}

}  // namespace

int main(int argc, char** argv) {
  SLOT_OPTIONS o;
  std::string app;
  std::string job;
  bool check_only = false;
  o.command.program = argv[0];
  int i = 1;
  for (; i < argc; ++i) {
    std::string a = argv[i];
    double d = 0;
    if (a == "-h") a = "--help";
    if (const INFO_OPTION info = info_option(a.c_str()); info != INFO_OPTION::NONE) {
      return print_info(info, "kavri-slot", usage_text);
    } else if (a == "--") {
      ++i;
      break;
    } else if (a == "--app" || a == "--slot" || a == "--output" || a == "--output-dir" ||
               a == "--events" || a == "--timeline" || a == "--checkpoint-period" ||
               a == "--restart" || a == "--restart-delay" || a == "--give-up-after" ||
               a == "--prefs" || a == "--fake-gpu" || a == "--quit-grace" || a == "--report") {
      if (i + 1 >= argc) return fail("option " + a + " needs a value");
      const char* v = argv[++i];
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
      } else if (a == "--prefs") {
        // Read once now, so that a bad file stops us before the slot is made.
        std::string err;
        GLOBAL_PREFS check;
        if (!read_slot_prefs(v, check, err)) return fail(err);
        o.prefs_file = absolute(v);
      } else if (a == "--fake-gpu") {
        FAKE_GPU g;
        std::string err;
        if (!parse_fake_gpu(v, g, err)) return fail(err);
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
        o.restarts = static_cast<int>(d);
      } else if (a == "--restart-delay") {
        o.restart_delay = d;
      } else if (a == "--quit-grace") {
        o.quit_grace = d;
      } else {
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
      return fail("unknown option " + a);
    } else if (job.empty()) {
      job = a;
    } else {
      return fail("more than one job directory (" + job + ", " + a + ")");
    }
  }
  for (; i < argc; ++i) o.app_args.push_back(argv[i]);
  o.command.job_dir = job;
  o.command.app_args = o.app_args;

  if (job.empty()) return fail("no job directory given");
  if (!is_dir(job)) return fail("job directory " + job + " does not exist");
  o.job_dir = absolute(job);
  if (access((o.job_dir + "/job.xml").c_str(), R_OK) != 0 && app.empty()) {
    return fail("job directory " + job + " has no job.xml");
  }
  if (check_only) {
    std::string report;
    const int status = run_job_check(default_app(argv[0]), o.job_dir + "/job.xml", report);
    std::fputs(report.c_str(), status < 0 ? stderr : stdout);
    return status < 0 ? 2 : status;
  }
  o.app = app.empty() ? default_app(argv[0]) : absolute(app);
  o.app_is_wrapper = app.empty();
  if (access(o.app.c_str(), X_OK) != 0) {
    return fail("application " + o.app + " is missing or not executable" +
                (app.empty() ? " (build the project, or give --app)" : ""));
  }
  if (app.empty()) {
    // The same check as "--check", before the wrapper reads the file.
    std::string report;
    show_check_findings(run_job_check(o.app, o.job_dir + "/job.xml", report), report);
  }
  bool tty = isatty(1) != 0;
  o.live_line = tty && !o.quiet;
  o.keys = tty && isatty(0) != 0;
  return run_slot_session(o);
}
