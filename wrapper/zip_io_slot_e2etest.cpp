// The wrapper's zipped inputs and outputs end to end under kavri-slot:
// input archives unpacked in order and only once across a restart, and the
// output archive made of exactly the new matching files, at the place the
// output's soft link names, or not at all.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "wrapper/slot_job_test_util.h"
#include "zip/kavri_zip.h"

namespace {

using kavri_test::exits;
using kavri_test::file_exists;
using kavri_test::read_file;
using kavri_test::SLOT_RUN;
using kavri_test::SlotJob;
using kavri_test::write_file;

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

using kavri_test::names_in;

// Packs files of the given names and contents (made in 'scratch') into
// 'archive' with our writer.
void pack(const std::string& scratch, const std::string& archive,
          const std::vector<std::pair<std::string, std::string>>& files) {
  ::mkdir(scratch.c_str(), 0755);
  std::vector<std::string> paths;
  for (const auto& [name, data] : files) {
    ASSERT_TRUE(write_file(scratch + "/" + name, data));
    paths.push_back(scratch + "/" + name);
  }
  ASSERT_EQ(0, kavri_zip(ZIP_COMPRESS, archive, &paths));
}

const char* const output_job = R"(<job_desc>
  <task><application>make_outputs.sh</application></task>
  <zip_output>
    <zipfilename>results.zip</zipfilename>
    <filename>out</filename>
    <filename>log</filename>
  </zip_output>
</job_desc>)";

// The task's outputs: new matching files (stdout.txt matches both
// patterns; data.log is large enough that packing it takes several ticks of
// the runtime's interval timer), a new file that matches none, a rewritten
// input and a new matching directory.
const char* const output_task =
    "echo 'task output' > stdout.txt\n"
    "echo 'a log line' > run.log\n"
    "head -c 16000000 /dev/urandom > data.log\n"
    "echo 'not wanted' > other.dat\n"
    "echo 'rewritten' > pre_out.txt\n"
    "mkdir outdir && echo inner > outdir/inner.txt\n";

// The second archive's common.txt replaces the first's; after the restart
// the task sees its own change, not a second unpacking.
TEST(ZipIoSlot, InputArchivesUnpackedInOrderOnce) {
  SlotJob job;
  pack(job.slot_dir() + ".s1", job.job_dir() + "/in1.zip",
       {{"common.txt", "first\n"}, {"a.txt", "A\n"}});
  pack(job.slot_dir() + ".s2", job.job_dir() + "/in2.zip",
       {{"common.txt", "second\n"}, {"b.txt", "B\n"}});
  job.script("task.sh",
             "cat common.txt >> seen\n"
             "cat a.txt b.txt >> seen\n"
             "echo changed > common.txt\n"
             "if [ ! -e once ]; then touch once; exec sleep 30; fi\n");
  job.job_xml(R"(<job_desc>
  <unzip_input><zipfilename>in1.zip</zipfilename></unzip_input>
  <unzip_input><zipfilename>in2.zip</zipfilename><zipfilename>absent.zip</zipfilename></unzip_input>
  <task><application>task.sh</application></task>
</job_desc>)");
  SLOT_RUN r = job.run({"--timeline", "2:quit", "--restart", "1"});
  EXPECT_EQ(0, r.status) << r.client_err << r.wrapper_err;
  ASSERT_EQ(2u, exits(r).size());
  EXPECT_TRUE(has(exits(r)[1], "\"finish_called\":true"));
  EXPECT_EQ("second\nA\nB\nchanged\nA\nB\n", read_file(job.slot_file("seen")));
  EXPECT_FALSE(file_exists(job.slot_file("in1.zip")));
  EXPECT_FALSE(file_exists(job.slot_file("in2.zip")));
  EXPECT_TRUE(file_exists(job.job_dir() + "/in1.zip"));
  // The check before the start said that absent.zip is missing; the run
  // skips it quietly.
  EXPECT_TRUE(has(r.client_err, "/job.xml:3: error: <zipfilename> absent.zip: " + job.job_dir() +
                                    "/absent.zip does not exist; the run skips it\n"))
      << r.client_err;
  EXPECT_FALSE(has(r.wrapper_err, "error"));
}

TEST(ZipIoSlot, OutputArchiveOfTheNewMatchingFiles) {
  SlotJob job;
  write_file(job.job_dir() + "/pre_out.txt", "given\n");
  job.script("make_outputs.sh", output_task);
  job.job_xml(output_job);
  SLOT_RUN r = job.run();
  EXPECT_EQ(0, r.status) << r.client_err << r.wrapper_err;
  ASSERT_EQ(1u, exits(r).size());
  EXPECT_TRUE(has(exits(r)[0], "\"finish_called\":true"));
  const std::string archive = job.slot_dir() + ".out/results.zip";
  ASSERT_TRUE(file_exists(archive));
  const std::string x = job.slot_dir() + ".x";
  ASSERT_EQ(0, kavri_zip(ZIP_EXTRACT, archive, x));
  EXPECT_EQ((std::vector<std::string>{"data.log", "run.log", "stdout.txt"}), names_in(x));
  EXPECT_EQ("task output\n", read_file(x + "/stdout.txt"));
  EXPECT_TRUE(read_file(x + "/data.log") == read_file(job.slot_file("data.log")));
  EXPECT_EQ(16000000u, read_file(x + "/data.log").size());
  EXPECT_EQ("a log line\n", read_file(x + "/run.log"));
  EXPECT_FALSE(file_exists(job.slot_file("temp.zip")));
  // The list of the first start is in the slot; the output's soft link was
  // already there, so it is on the list.
  EXPECT_TRUE(has(read_file(job.slot_file("initial_file_list")), "results.zip\n"));
  EXPECT_TRUE(has(read_file(job.slot_file("initial_file_list")), "wrapper_checkpoint.txt\n"));
}

// With nothing to pack the writer ends the wrapper with status 12 and no
// finish; no archive appears.
TEST(ZipIoSlot, NothingToPackEndsWithStatus12) {
  SlotJob job;
  job.script("make_outputs.sh", "echo x > unmatched.dat\n");
  job.job_xml(output_job);
  SLOT_RUN r = job.run();
  EXPECT_EQ(12, r.status) << r.client_err << r.wrapper_err;
  ASSERT_EQ(1u, exits(r).size());
  EXPECT_TRUE(has(exits(r)[0], "\"finish_called\":false"));
  EXPECT_FALSE(file_exists(job.slot_dir() + ".out/results.zip"));
  EXPECT_FALSE(file_exists(job.slot_file("temp.zip")));
}

// The output archive's place holds only what this job made. A restart
// after the archive was moved there (here: the same slot run again once
// the job is done) leaves it as it is and finishes with 0. Anything else
// at the place, or a place changed since the job started, fails the job
// with status 1 and a message, and nothing there is touched: someone
// else's archive, whole or cut, a link to one, the output's soft-link file
// replaced by a task's own file, or rewritten to name a file elsewhere.
TEST(ZipIoSlot, OnlyTheJobsOwnArchiveCountsAsMade) {
  struct Case {
    const char* what;
    const char* task;   // besides writing stdout.txt
    const char* place;  // what stands at the place beforehand: "", "whole", "cut", "link"
    int status;
    const char* message;
  };
  const Case cases[] = {
      {"restart", "", "", 0, "already exists (made by an earlier run)"},
      {"another archive", "", "whole", 1, "is already there and was not made by this job"},
      {"a cut archive", "", "cut", 1, "is already there and was not made by this job"},
      {"a link to an archive", "", "link", 1, "is already there and was not made by this job"},
      {"a task's own file", "echo mine > results.zip\n", "", 1, "names results.zip now, not "},
      {"a rewritten soft link",
       "echo \"<soft_link>$PWD/elsewhere.zip</soft_link>\" > results.zip\n", "", 1,
       "/elsewhere.zip now, not "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SlotJob job;
    job.script("make_outputs.sh", std::string("echo 'task output' > stdout.txt\n") + c.task);
    job.job_xml(output_job);
    const std::string out_dir = job.slot_dir() + ".mine";
    ASSERT_EQ(0, ::mkdir(out_dir.c_str(), 0755));
    const std::string archive = out_dir + "/results.zip";
    const std::string other = job.slot_dir() + ".other.zip";
    pack(job.slot_dir() + ".before", other, {{"earlier.log", std::string(5000, 'e')}});
    const std::string others = read_file(other);
    const std::string place = c.place;
    if (place == "whole") {
      ASSERT_TRUE(write_file(archive, others));
    } else if (place == "cut") {
      ASSERT_TRUE(write_file(archive, others.substr(0, others.size() / 2)));
    } else if (place == "link") {
      ASSERT_EQ(0, ::symlink(other.c_str(), archive.c_str()));
    }
    const std::string before = read_file(archive);
    SLOT_RUN r = job.run({"--output-dir", out_dir});
    if (std::string(c.what) == "restart") {
      ASSERT_EQ(0, r.status) << r.client_err << r.wrapper_err;
      const std::string made = read_file(archive);
      ASSERT_NE("", made);
      r = job.run({"--output-dir", out_dir});
      EXPECT_EQ(made, read_file(archive));
    }
    EXPECT_EQ(c.status, r.status) << r.client_err << r.wrapper_err;
    EXPECT_TRUE(has(r.wrapper_err, c.message)) << r.wrapper_err;
    if (c.status != 0) {
      EXPECT_EQ(before, read_file(archive));
      EXPECT_EQ(others, read_file(other));
      EXPECT_FALSE(file_exists(job.slot_file("elsewhere.zip")));
      ASSERT_EQ(1u, exits(r).size());
      EXPECT_TRUE(has(exits(r)[0], "\"finish_called\":false"));
    }
    EXPECT_FALSE(file_exists(job.slot_file("temp.zip")));
  }
}

}  // namespace
