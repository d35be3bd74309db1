// The chaos test does what it exists for: a job whose checkpoint saves the
// wrong state passes an uninterrupted run but fails once it is interrupted
// and restarted, while the same job with its checkpoint right passes. The
// task is a small script that adds up squares, one term every 50 ms; the
// broken one saves its state before adding the term it has counted, so a
// restart from that state loses the term.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "test_support/test_util.h"

using kavri_test::bin_path;
using kavri_test::read_file;
using kavri_test::run_program;
using kavri_test::ScopedTempDir;
using kavri_test::write_file;

namespace {

const char* const SAVE_STATE = "  echo \"$i $sum\" > state.tmp && mv state.tmp state.txt\n";

// The job in 'dir': the script, with its checkpoint written before or after
// the step's work, and a job file that names its checkpoint and progress.
// Both files are written aside and renamed, so that the wrapper never reads
// one half written.
void make_job(const std::string& dir, bool broken) {
  ASSERT_EQ(0, mkdir(dir.c_str(), 0755));
  const std::string script = std::string(
                                 "#!/bin/sh\n"
                                 "n=$1\n"
                                 "i=0\n"
                                 "sum=0\n"
                                 "[ -f state.txt ] && read -r i sum < state.txt\n"
                                 "while [ \"$i\" -lt \"$n\" ]; do\n"
                                 "  i=$((i + 1))\n") +
                             (broken ? SAVE_STATE : "") + "  sum=$((sum + i * i))\n" +
                             (broken ? "" : SAVE_STATE) +
                             "  printf '%d.%03d\\n' $((i / n)) $((i * 1000 / n % 1000)) > "
                             "progress.tmp && mv progress.tmp progress.txt\n"
                             "  sleep 0.05\n"
                             "done\n"
                             "echo \"$sum\" > result.txt\n";
  ASSERT_TRUE(write_file(dir + "/sum_squares.sh", script));
  ASSERT_EQ(0, chmod((dir + "/sum_squares.sh").c_str(), 0755));
  ASSERT_TRUE(write_file(dir + "/job.xml",
                         "<job_desc><task><application>sum_squares.sh</application>"
                         "<command_line>60</command_line>"
                         "<checkpoint_filename>state.txt</checkpoint_filename>"
                         "<fraction_done_filename>progress.txt</fraction_done_filename>"
                         "</task></job_desc>\n"));
}

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Seeds 2 and 3: a kill after a checkpoint at about a quarter of the work
// and another later, then a quit right after an early checkpoint.
kavri_test::RunResult chaos(const ScopedTempDir& tmp, const std::string& job) {
  return run_program({bin_path("kavri-slot"), "--chaos", "2", "--seed", "2", "--restart-delay",
                      "0.2", "--compare", "result.txt", "--slot", tmp.file("runs"), "--events",
                      tmp.file("events.jsonl"), "--report", tmp.file("chaos.svg"), job});
}

}  // namespace

TEST(Chaos, CatchesACheckpointThatSavesTheWrongState) {
  ScopedTempDir tmp;
  make_job(tmp.file("job"), true);
  const kavri_test::RunResult r = chaos(tmp, tmp.file("job"));
  EXPECT_EQ(1, r.status) << r.out << r.err;
  const std::string out = r.out;
  EXPECT_TRUE(has(out, "reference: ")) << out;
  EXPECT_TRUE(has(out, "1 result to compare: result.txt\n")) << out;
  for (const char* line :
       {"run 1/2 (seed 2): kill 0.18s after a checkpoint past 23%, kill at 73%; 2 restarts, ",
        "run 2/2 (seed 3): quit 0.05s after a checkpoint past 7%; 1 restart, "}) {
    const std::size_t at = out.find(line);
    ASSERT_NE(std::string::npos, at) << out;
    const std::string rest = out.substr(at, out.find('\n', at) - at);
    EXPECT_TRUE(has(rest, ": DIFFERS: result.txt differs from the reference; slot ")) << rest;
  }
  EXPECT_TRUE(has(out, "chaos: 0 of 2 runs matched the reference; to repeat a failed run alone:\n"))
      << out;
  // The reference made the right sum: 1 + 4 + ... + 3600.
  EXPECT_EQ("73810\n", read_file(tmp.file("runs/reference.files/result.txt")));
  EXPECT_NE("73810\n", read_file(tmp.file("runs/run-2.files/result.txt")));
  // Every lane is in the log and in the picture.
  const std::string log = read_file(tmp.file("events.jsonl"));
  for (const char* lane : {"\"lane\":0,\"event\":\"start\"", "\"lane\":2,\"event\":\"exit\""}) {
    EXPECT_TRUE(has(log, lane)) << lane;
  }
  const std::string svg = read_file(tmp.file("chaos.svg"));
  EXPECT_TRUE(has(svg, "data-title=\"run 2 (seed 3)\"")) << svg;
  EXPECT_TRUE(has(svg, ">DIFFERS</text>")) << svg;

  // The command printed for the second run repeats it alone, with the same
  // plan and the same verdict.
  const std::string prefix = "  run 2: ";
  const std::size_t at = out.find(prefix);
  ASSERT_NE(std::string::npos, at) << out;
  const std::string command =
      out.substr(at + prefix.size(), out.find('\n', at) - at - prefix.size());
  EXPECT_EQ(bin_path("kavri-slot") +
                " --chaos 1 --seed 3 --restart-delay 0.2 --compare result.txt " + tmp.file("job"),
            command);
  const kavri_test::RunResult again = run_program({"/bin/sh", "-c", command});
  EXPECT_EQ(1, again.status) << again.out << again.err;
  EXPECT_TRUE(
      has(again.out, "run 1/1 (seed 3): quit 0.05s after a checkpoint past 7%; 1 restart, "))
      << again.out;
  EXPECT_TRUE(has(again.out, "DIFFERS: result.txt differs from the reference")) << again.out;
}

TEST(Chaos, PassesTheSameJobWithItsCheckpointRight) {
  ScopedTempDir tmp;
  make_job(tmp.file("job"), false);
  const kavri_test::RunResult r = chaos(tmp, tmp.file("job"));
  EXPECT_EQ(0, r.status) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "; 2 restarts, ")) << r.out;
  EXPECT_TRUE(has(r.out, "chaos: 2 of 2 runs matched the reference and passed every check\n"))
      << r.out;
  EXPECT_EQ("73810\n", read_file(tmp.file("runs/run-1.files/result.txt")));
}
