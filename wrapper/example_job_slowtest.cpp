// The sample jobs of examples/ as a user runs them: both pass the check,
// and the second one (zipped input, a daemon, a multi-process task with its
// own directory, streams and time limit) runs under kavri-slot through a
// suspension, a quit and a restart to its output archive. Its log tells
// the story of the run line by line. Both pass kavri-slot's chaos test:
// interrupted in every way a volunteer's computer interrupts a job, each
// run ends with the results of an uninterrupted one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support/test_util.h"
#include "wrapper/slot_job_test_util.h"

namespace {

using kavri_test::bin_path;
using kavri_test::read_file;
using kavri_test::run_program;
using kavri_test::source_path;

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Fills 'dir' as the example's script fills a project directory: the job
// file of examples/'folder', its scripts, the worker program and, for the
// batch job, its input archive.
void make_project(const std::string& dir, const std::string& folder) {
  const std::vector<std::string> scripts =
      folder == "batch" ? std::vector<std::string>{"count_ranges.sh", "summarize.sh", "monitor.sh"}
                        : std::vector<std::string>{};
  const std::string source = source_path("examples/" + (folder.empty() ? "" : folder + "/"));
  ASSERT_TRUE(kavri_test::write_file(dir + "/job.xml", read_file(source + "job.xml")));
  for (const std::string& script : scripts) {
    ASSERT_TRUE(kavri_test::write_file(dir + "/" + script, read_file(source + script)));
    ASSERT_EQ(0, chmod((dir + "/" + script).c_str(), 0755));
  }
  ASSERT_TRUE(kavri_test::write_file(dir + "/prime-count", read_file(bin_path("prime-count"))));
  ASSERT_EQ(0, chmod((dir + "/prime-count").c_str(), 0755));
  if (folder == "batch") {
    ASSERT_EQ(0, run_program({bin_path("kavri-zip"), "-q", dir + "/ranges.zip", "work/ranges.txt"},
                             source + "input")
                     .status);
  }
}

// Both jobs pass the check in their project directories; in the source
// tree the first lacks its program, which the check says.
TEST(ExampleJobs, PassTheCheck) {
  for (const char* folder : {"", "batch"}) {
    SCOPED_TRACE(folder);
    kavri_test::ScopedTempDir project;
    make_project(project.path(), folder);
    const kavri_test::RunResult r =
        run_program({bin_path("wrapper"), "--check", project.file("job.xml")});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(project.file("job.xml") + ": no problems found\n", r.out);
  }
  const kavri_test::RunResult r =
      run_program({bin_path("wrapper"), "--check", source_path("examples/job.xml")});
  EXPECT_EQ(1, r.status);
  EXPECT_TRUE(has(r.out, ":11: error: <application> prime-count: " +
                             source_path("examples/prime-count") + " does not exist;"))
      << r.out;
}

TEST(ExampleJobs, BatchJobRunsThroughSuspendQuitAndRestart) {
  kavri_test::SlotJob job;
  make_project(job.job_dir(), "batch");

  // Each range takes about two seconds, two at a time: the quit comes
  // during the second pair.
  job.set_env({"PRIME_COUNT_PAUSE_MS=100"});
  const kavri_test::SLOT_RUN r =
      job.run({"--timeline", "1:suspend,3:resume,4.5:quit", "--restart", "1"}, {"--nthreads", "2"});
  ASSERT_EQ(0, r.status) << r.client_err << r.wrapper_err;
  EXPECT_FALSE(has(r.client_err, "warning:") || has(r.client_err, "error:")) << r.client_err;
  EXPECT_EQ(
      "range 1: 148933 primes in [0, 2000000)\n"
      "range 2: 134213 primes in [2000000, 4000000)\n"
      "range 3: 129703 primes in [4000000, 6000000)\n"
      "range 4: 126928 primes in [6000000, 8000000)\n"
      "total: 539777 primes in 4 ranges\n",
      read_file(job.slot_file("summary.txt")));
  EXPECT_TRUE(has(read_file(job.slot_file("monitor_log.txt")), "monitor: stopped\n"));

  // The lines of the story, in this order.
  const std::string log = r.wrapper_err;
  const std::vector<std::string> story = {
      " wrapper: unpacked input archive ranges.zip (" + job.job_dir() + "/ranges.zip): 1 member\n",
      " wrapper: daemon monitor.sh started, pid ",
      " wrapper: task 1 of 2 started: count_ranges.sh, pid ",
      " wrapper: suspend request received; stopping the task and all its processes\n",
      " wrapper: resume request received; continuing the task\n",
      " wrapper: quit request received; ending the task; the wrapper exits with status 0 and no "
      "finish\n",
      " wrapper: input archive ranges.zip is not in the slot; skipped (an earlier start unpacked "
      "it, or it was never there)\n",
      " wrapper: resuming at task 1 of 2 from the checkpoint (0 done, CPU time ",
      " wrapper: task 1 of 2 ended: exit 0, CPU time ",
      " wrapper: task 2 of 2 started: summarize.sh, pid ",
      " wrapper: task 2 of 2 ended: exit 0, CPU time ",
      " wrapper: output archive batch_results.zip written: " + job.slot_dir() +
          ".out/batch_results.zip, 5 members, ",
      " called kavri_finish\n",
  };
  std::size_t at = 0;
  for (const std::string& line : story) {
    const std::size_t found = log.find(line, at);
    ASSERT_NE(std::string::npos, found) << "missing after offset " << at << ": " << line << "\n"
                                        << log;
    at = found + line.size();
  }
}

// The chaos test of kavri-slot on a sample job: five runs after the
// reference, each interrupted as its seed says, must all match. The seeds
// give every kind of interruption between them (see each test), and the
// jobs are made short: each run takes seconds, one lost client half a
// minute.
void expect_chaos_passes(const std::string& project, const std::string& seed,
                         const std::vector<std::string>& env,
                         const std::vector<std::string>& app_args) {
  kavri_test::ScopedTempDir runs;
  std::vector<std::string> argv = {
      bin_path("kavri-slot"), "--chaos", "5",      "--seed",          seed,
      "--restart-delay",      "0.3",     "--slot", runs.file("runs"), project};
  if (!app_args.empty()) argv.push_back("--");
  argv.insert(argv.end(), app_args.begin(), app_args.end());
  const kavri_test::RunResult r = run_program(argv, "", "", env);
  EXPECT_EQ(0, r.status) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "chaos: 5 of 5 runs matched the reference and passed every check\n"))
      << r.out;
  // The interruptions bit: the job was started again in some runs.
  EXPECT_TRUE(has(r.out, "; 1 restart, ") || has(r.out, "; 2 restarts, ")) << r.out;
}

// Seeds 9 to 13: a suspension after a checkpoint and a kill, an early
// kill, a quit right after a checkpoint, a client lost while the job is
// suspended, and a client lost while it runs.
TEST(ExampleJobs, FirstJobSurvivesChaos) {
  kavri_test::ScopedTempDir project;
  make_project(project.path(), "");
  // Shorter pauses: the two tasks take about three seconds each.
  std::string job = read_file(project.file("job.xml"));
  for (std::size_t at; (at = job.find("PRIME_COUNT_PAUSE_MS=80")) != std::string::npos;) {
    job.replace(at, 23, "PRIME_COUNT_PAUSE_MS=25");
  }
  ASSERT_TRUE(kavri_test::write_file(project.file("job.xml"), job));
  expect_chaos_passes(project.path(), "9", {}, {});
}

// Seeds 2 to 6: kills after a checkpoint, quits early and late, and
// suspensions of the task with its two workers.
TEST(ExampleJobs, BatchJobSurvivesChaos) {
  kavri_test::ScopedTempDir project;
  make_project(project.path(), "batch");
  expect_chaos_passes(project.path(), "2", {"PRIME_COUNT_PAUSE_MS=50"}, {"--nthreads", "2"});
}

}  // namespace
