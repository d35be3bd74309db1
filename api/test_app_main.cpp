// api/test_app_main.cpp - a small application linked with the runtime, used
// by the runtime's end-to-end tests as the program a client starts.
//
// It starts the runtime (by default with kavri_init, so the runtime acts on
// the client's requests itself), then works in steps of 0.1 s: it prints
// "step N" on standard output, reports its fraction done and checkpoints
// when the runtime says a checkpoint is due. Options:
//   --seconds N         finish after N seconds (default: run until stopped)
//   --finish-status S   status given to kavri_finish (default 0)
//   --fraction F        report F instead of the share of the run done
//   --fraction-after T  report no fraction during the first T seconds
//   --critical-at T --critical-for D  hold a critical section from T to T+D
//   --min-checkpoint S  kavri_set_min_checkpoint_period(S)
//   --crash-at T        make a real memory fault at T seconds
//   --overflow-at T     overflow the main thread's stack at T seconds
//   --temporary-exit    call kavri_temporary_exit(77, "test reason") at once
//   --wrapper           the wrapper's options: the runtime only records the
//                       requests; each change of the status record is printed
//   --report F          with --wrapper: kavri_report_app_status(1.5, 1, F)
//   --parallel          kavri_init_parallel
//   --manage-descendants  the default options with manage_descendants on
//   --spawn-child       start a child that sleeps; prints "child pid=N"
//   --no-trickle-up     the default options with trickle_up_enabled off
//   --trickle-up V T    kavri_send_trickle_up(V, T) at start; prints
//                       "trickle_up rc=N" (may be given more than once)
//   --upload NAME       kavri_upload_file(NAME) at start; "upload rc=N"
//   --web-url T / --remote-desktop T  publish the addresses at start
//   --poll-trickle-down print "trickle_down NAME" (or "trickle_down none")
//                       whenever kavri_receive_trickle_down's answer changes
//   --watch-upload NAME print "upload_status NAME=N" whenever
//                       kavri_upload_status(NAME) changes
//   --dump-records NAME write the bytes of the host, proxy and preference
//                       records that kavri_get_init_data gives into file NAME
//                       at start (plain records: the tests, built by the same
//                       compiler, read them back whole); "records dumped"
//
// It uses nothing but the runtime's public header, as any application does.
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kavri/kavri_api.h"

namespace {

// Seconds on a steady clock.
double now_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Sleeps 'seconds'; the runtime's SIGALRM every 0.1 s does not cut it
// short (sleep_for resumes an interrupted sleep).
void sleep_seconds(double seconds) {
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// Uses up the stack; the volatile buffer keeps the compiler from turning the
// recursion into a loop, and the volatile flag (never cleared) from calling
// it endless.
volatile bool keep_recursing = true;

int recurse_forever(int depth) {
  if (!keep_recursing) return depth;
  volatile char pad[256];
  pad[0] = static_cast<char>(depth);
  return recurse_forever(depth + 1) + pad[0];
}

struct TEST_APP_ARGS {
  double seconds = -1;
  int finish_status = 0;
  double fraction = -1;
  double fraction_after = 0;
  double critical_at = -1;
  double critical_for = 0;
  int min_checkpoint = 0;
  double crash_at = -1;
  double overflow_at = -1;
  bool temporary_exit = false;
  bool wrapper = false;
  double report = -1;
  bool parallel = false;
  bool manage_descendants = false;
  bool spawn_child = false;
  bool no_trickle_up = false;
  std::vector<std::pair<std::string, std::string>> trickle_ups;
  std::vector<std::string> uploads;
  std::vector<std::string> web_urls;
  std::vector<std::string> remote_desktops;
  bool poll_trickle_down = false;
  std::vector<std::string> watch_uploads;
  std::string dump_records;
};

bool parse_args(int argc, char** argv, TEST_APP_ARGS& a) {
  for (int i = 1; i < argc; i++) {
    std::string opt = argv[i];
    auto value = [&]() -> double { return i + 1 < argc ? std::atof(argv[++i]) : 0; };
    if (opt == "--seconds")
      a.seconds = value();
    else if (opt == "--finish-status")
      a.finish_status = static_cast<int>(value());
    else if (opt == "--fraction")
      a.fraction = value();
    else if (opt == "--fraction-after")
      a.fraction_after = value();
    else if (opt == "--critical-at")
      a.critical_at = value();
    else if (opt == "--critical-for")
      a.critical_for = value();
    else if (opt == "--min-checkpoint")
      a.min_checkpoint = static_cast<int>(value());
    else if (opt == "--crash-at")
      a.crash_at = value();
    else if (opt == "--overflow-at")
      a.overflow_at = value();
    else if (opt == "--temporary-exit")
      a.temporary_exit = true;
    else if (opt == "--wrapper")
      a.wrapper = true;
    else if (opt == "--report")
      a.report = value();
    else if (opt == "--parallel")
      a.parallel = true;
    else if (opt == "--manage-descendants")
      a.manage_descendants = true;
    else if (opt == "--spawn-child")
      a.spawn_child = true;
    else if (opt == "--no-trickle-up")
      a.no_trickle_up = true;
    else if (opt == "--trickle-up" && i + 2 < argc) {
      a.trickle_ups.emplace_back(argv[i + 1], argv[i + 2]);
      i += 2;
    } else if (opt == "--upload" && i + 1 < argc)
      a.uploads.push_back(argv[++i]);
    else if (opt == "--web-url" && i + 1 < argc)
      a.web_urls.push_back(argv[++i]);
    else if (opt == "--remote-desktop" && i + 1 < argc)
      a.remote_desktops.push_back(argv[++i]);
    else if (opt == "--poll-trickle-down")
      a.poll_trickle_down = true;
    else if (opt == "--watch-upload" && i + 1 < argc)
      a.watch_uploads.push_back(argv[++i]);
    else if (opt == "--dump-records" && i + 1 < argc)
      a.dump_records = argv[++i];
    else
      return false;
  }
  return true;
}

void print_status_change(KAVRI_STATUS& last) {
  KAVRI_STATUS now;
  kavri_get_status(&now);
  if (now.suspended != last.suspended || now.quit_requested != last.quit_requested ||
      now.abort_requested != last.abort_requested || now.client_lost != last.client_lost ||
      now.reread_requested != last.reread_requested ||
      now.network_suspended != last.network_suspended || now.wss != last.wss) {
    std::printf(
        "status suspended=%d quit=%d abort=%d client_lost=%d reread=%d network_suspended=%d "
        "wss=%g\n",
        now.suspended, now.quit_requested, now.abort_requested, now.client_lost,
        now.reread_requested, now.network_suspended, now.wss);
    std::fflush(stdout);
    last = now;
  }
}

}  // namespace

int main(int argc, char** argv) {
  TEST_APP_ARGS args;
  if (!parse_args(argc, argv, args)) {
    std::fprintf(stderr, "usage: kavri-test-app [options]\n");
    return 2;
  }
  int rc;
  if (args.wrapper) {
    KAVRI_OPTIONS opt;
    opt.main_process = 1;
    opt.watch_client = 1;
    opt.process_control_enabled = 1;
    rc = kavri_init_options(&opt);
  } else if (args.manage_descendants) {
    KAVRI_OPTIONS opt = kavri_default_options();
    opt.manage_descendants = 1;
    rc = kavri_init_options(&opt);
  } else if (args.no_trickle_up) {
    KAVRI_OPTIONS opt = kavri_default_options();
    opt.trickle_up_enabled = 0;
    rc = kavri_init_options(&opt);
  } else if (args.parallel) {
    rc = kavri_init_parallel();
  } else {
    rc = kavri_init();
  }
  std::printf("init rc=%d standalone=%d pid=%d\n", rc, kavri_is_standalone(),
              static_cast<int>(getpid()));
  std::fflush(stdout);
  if (rc) return 3;
  if (!args.dump_records.empty()) {
    APP_INIT_DATA aid;
    kavri_get_init_data(aid);
    FILE* f = std::fopen(args.dump_records.c_str(), "wb");
    if (f == nullptr) return 5;
    bool ok = std::fwrite(&aid.host_info, sizeof aid.host_info, 1, f) == 1 &&
              std::fwrite(&aid.proxy_info, sizeof aid.proxy_info, 1, f) == 1 &&
              std::fwrite(&aid.global_prefs, sizeof aid.global_prefs, 1, f) == 1;
    if (std::fclose(f) != 0 || !ok) return 5;
    std::printf("records dumped\n");
    std::fflush(stdout);
  }
  if (args.min_checkpoint) kavri_set_min_checkpoint_period(args.min_checkpoint);
  if (args.spawn_child) {
    pid_t child = fork();
    if (child == 0) {
      for (;;) pause();
    }
    std::printf("child pid=%d\n", static_cast<int>(child));
    std::fflush(stdout);
  }
  if (args.temporary_exit) {
    rc = kavri_temporary_exit(77, "test reason");
    std::printf("temporary exit failed: %d\n", rc);
    return 4;
  }
  if (args.report >= 0) {
    while (kavri_report_app_status(1.5, 1, args.report) != 0) sleep_seconds(0.1);
  }

  for (const auto& [variety, text] : args.trickle_ups) {
    std::printf("trickle_up rc=%d\n", kavri_send_trickle_up(variety.c_str(), text.c_str()));
  }
  for (const std::string& name : args.uploads)
    std::printf("upload rc=%d\n", kavri_upload_file(name.c_str()));
  for (const std::string& url : args.web_urls) kavri_web_graphics_url(url.c_str());
  for (const std::string& addr : args.remote_desktops) kavri_remote_desktop_addr(addr.c_str());
  std::fflush(stdout);
  std::string last_trickle_down = "-";
  std::vector<int> last_upload_status(args.watch_uploads.size(),
                                      1);  // no status is 1 before it comes

  KAVRI_STATUS last;
  kavri_get_status(&last);
  double start = now_seconds();
  bool in_critical = false;
  for (int step = 1;; step++) {
    sleep_seconds(0.1);
    double t = now_seconds() - start;
    std::printf("step %d\n", step);
    std::fflush(stdout);
    if (args.wrapper) print_status_change(last);
    if (args.poll_trickle_down) {
      char name[256];
      std::string now = kavri_receive_trickle_down(name, sizeof name) ? name : "none";
      if (now != last_trickle_down) std::printf("trickle_down %s\n", now.c_str());
      last_trickle_down = now;
    }
    for (std::size_t i = 0; i < args.watch_uploads.size(); i++) {
      int status = kavri_upload_status(args.watch_uploads[i].c_str());
      if (status != last_upload_status[i])
        std::printf("upload_status %s=%d\n", args.watch_uploads[i].c_str(), status);
      last_upload_status[i] = status;
    }
    std::fflush(stdout);
    if (t >= args.fraction_after) {
      double fraction =
          args.fraction >= 0 ? args.fraction : (args.seconds > 0 ? t / args.seconds : 0);
      kavri_fraction_done(fraction);
    }
    if (args.critical_at >= 0 && !in_critical && t >= args.critical_at &&
        t < args.critical_at + args.critical_for) {
      kavri_begin_critical_section();
      in_critical = true;
      std::printf("critical begin\n");
      std::fflush(stdout);
    }
    if (in_critical && t >= args.critical_at + args.critical_for) {
      kavri_end_critical_section();
      in_critical = false;
      args.critical_at = -1;
      std::printf("critical end\n");
      std::fflush(stdout);
    }
    if (kavri_time_to_checkpoint()) {
      FILE* f = std::fopen("checkpoint.txt", "w");
      if (f) {
        std::fprintf(f, "%d\n", step);
        std::fclose(f);
      }
      kavri_checkpoint_completed();
      std::printf("checkpoint at %.1f\n", t);
      std::fflush(stdout);
    }
    if (args.crash_at >= 0 && t >= args.crash_at) {
      void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      *static_cast<volatile int*>(page) = 1;
    }
    if (args.overflow_at >= 0 && t >= args.overflow_at) std::printf("%d\n", recurse_forever(1));
    if (args.seconds > 0 && t >= args.seconds) kavri_finish(args.finish_status);
  }
}
