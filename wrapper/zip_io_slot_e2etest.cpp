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
  EXPECT_FALSE(has(r.client_err + r.wrapper_err, "error"));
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

// A whole archive already at the physical path (a run that made it
// before) is left as it is, and the job still finishes with 0; a partial
// one (a move that ran out of room) is removed and made again.
TEST(ZipIoSlot, ArchiveAlreadyMadeIsKeptOnlyWhole) {
  for (bool whole : {true, false}) {
    SCOPED_TRACE(whole);
    SlotJob job;
    job.script("make_outputs.sh", "echo 'task output' > stdout.txt\n");
    job.job_xml(output_job);
    const std::string out_dir = job.slot_dir() + ".mine";
    ASSERT_EQ(0, ::mkdir(out_dir.c_str(), 0755));
    const std::string archive = out_dir + "/results.zip";
    pack(job.slot_dir() + ".before", archive, {{"earlier.log", std::string(5000, 'e')}});
    const std::string before = read_file(archive);
    if (!whole) {
      ASSERT_TRUE(write_file(archive, before.substr(0, before.size() / 2)));
    }
    SLOT_RUN r = job.run({"--output-dir", out_dir});
    EXPECT_EQ(0, r.status) << r.client_err << r.wrapper_err;
    ASSERT_EQ(1u, exits(r).size());
    EXPECT_TRUE(has(exits(r)[0], "\"finish_called\":true"));
    const std::string x = job.slot_dir() + ".x";
    ASSERT_EQ(0, kavri_zip(ZIP_EXTRACT, archive, x));
    EXPECT_EQ(
        whole ? std::vector<std::string>{"earlier.log"} : std::vector<std::string>{"stdout.txt"},
        names_in(x));
    EXPECT_EQ(!whole, has(r.wrapper_err, "is not a complete archive; making it again"));
    EXPECT_FALSE(file_exists(job.slot_file("temp.zip")));
  }
}

}  // namespace
