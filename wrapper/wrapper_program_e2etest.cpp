// The wrapper program run in a scratch slot directory: its exit statuses and
// log when the job file is missing, cut off or holds a bad value or
// pattern; and its check of a job file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "lib/miofile.h"
#include "test_support/test_util.h"
#include "wrapper/job_file.h"
#include "wrapper/wrapper_test_hooks.h"
#include "zip/kavri_zip.h"

namespace {

using kavri_test::bin_path;
using kavri_test::run_program;
using kavri_test::RunResult;
using kavri_test::ScopedTempDir;
using kavri_test::write_file;

// Every line the wrapper prints lands in the slot's stderr.txt, in order,
// also the ones printed before the runtime starts: the job file's
// findings, the parse failure with the meaning of its code, a pattern that
// does not compile. Nothing is left on the wrapper's own standard error.
TEST(WrapperProgram, ParseFailures) {
  struct Case {
    const char* job;  // null: no job.xml at all
    int status;
    const char* log;
  };
  const Case cases[] = {
      {nullptr, 148,
       "P: can't open job file job.xml\n"
       "P: can't parse job file: -108\n"
       "P: error -108: fopen() failed\n"
       "P: called kavri_finish\n"},
      {"<job_desc><task><application>a</application>", 144,
       "P: job.xml:1: error: the file ends inside this <task>\n"
       "P: job.xml:1: error: the file ends before </job_desc>\n"
       "P: can't parse job file: -112\n"
       "P: error -112: unexpected XML tag or syntax\n"
       "P: called kavri_finish\n"},
      {"<job_desc>\n<task><application>a</application>\n<weight>nan</weight></task></job_desc>",
       144,
       "P: job.xml:3: error: <weight> must be a finite number of 0 or more, not \"nan\"\n"
       "P: can't parse job file: -112\n"
       "P: error -112: unexpected XML tag or syntax\n"
       "P: called kavri_finish\n"},
      {"<job_desc><zip_output><filename>(ab</filename></zip_output></job_desc>", 1,
       "REGEXP ERROR: unterminated ()\nre_comp_w() failed: -4\n"
       "P: job.xml:1: error: <filename> pattern \"(ab\" does not compile: parenteses () not "
       "balanced\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.job ? c.job : "(none)");
    ScopedTempDir slot;
    ASSERT_TRUE(write_file(slot.file("stderr.txt"), "earlier run\n"));
    if (c.job != nullptr) {
      ASSERT_TRUE(write_file(slot.file("job.xml"), c.job));
    }
    const RunResult r = run_program({bin_path("kavri-wrapper")}, slot.path());
    EXPECT_EQ(c.status, r.status);
    EXPECT_EQ("", r.err);
    EXPECT_EQ(std::string("earlier run\n") + c.log,
              kavri_test::without_log_prefixes(kavri_test::read_file(slot.file("stderr.txt"))));
  }
}

// "--help" and "--version" as the first argument are answered without
// touching the slot: no job is read (here one that would run a task that
// leaves a file), no log, lock or checkpoint appears.
TEST(WrapperProgram, HelpAndVersionDoNoWork) {
  ScopedTempDir slot;
  ASSERT_TRUE(write_file(slot.file("job.xml"),
                         "<job_desc><task><application>/bin/touch</application>"
                         "<command_line>ran</command_line></task></job_desc>"));
  for (const char* option : {"--help", "--version"}) {
    SCOPED_TRACE(option);
    const RunResult r =
        run_program({bin_path("kavri-wrapper"), option, "--nthreads", "2"}, slot.path());
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("", r.err);
    EXPECT_NE(std::string::npos,
              r.out.find(option[2] == 'h' ? "usage: kavri-wrapper" : "kavri-wrapper (KAVRI) "))
        << r.out;
    EXPECT_EQ(std::vector<std::string>{"job.xml"}, kavri_test::names_in(slot.path()));
  }
}

// "kavri-wrapper --check" reads the slot's job.xml through its soft link, runs
// nothing, names the file it read and says by its status whether it found
// an error; a warning alone passes. The task's program is found through
// the slot's soft-link file, as a run finds it.
TEST(WrapperProgram, Check) {
  ScopedTempDir dir;
  ASSERT_EQ(0, mkdir(dir.file("project").c_str(), 0755));
  ASSERT_EQ(0, mkdir(dir.file("slot").c_str(), 0755));
  const std::string job = dir.file("project/job.xml");
  ASSERT_TRUE(write_file(dir.file("slot/job.xml"), "<soft_link>" + job + "</soft_link>\n"));
  ASSERT_TRUE(write_file(dir.file("project/a"), "#!/bin/sh\n"));
  ASSERT_EQ(0, chmod(dir.file("project/a").c_str(), 0755));
  ASSERT_TRUE(
      write_file(dir.file("slot/a"), "<soft_link>" + dir.file("project/a") + "</soft_link>\n"));
  struct Case {
    const char* xml;
    int status;
    std::string out;
  };
  const Case cases[] = {
      {"<job_desc><task><application>a</application></task></job_desc>\n", 0,
       job + ": no problems found\n"},
      {"<job_desc><task><application>a</application>\n<note>x</note></task></job_desc>\n", 0,
       job +
           ":2: warning: unknown element <note> in <task> is ignored (the nearest known element "
           "is <setenv>)\n" +
           job + ": 0 errors, 1 warning\n"},
      {"<job_desc><task><application>a</application><weight>-1</weight></task>\n", 1,
       job + ":1: error: <weight> must be a finite number of 0 or more, not \"-1\"\n" + job +
           ":2: error: the file ends before </job_desc>\n" + job + ": 2 errors, 0 warnings\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    ASSERT_TRUE(write_file(job, c.xml));
    const RunResult r = run_program({bin_path("kavri-wrapper"), "--check"}, dir.file("slot"));
    EXPECT_EQ(c.status, r.status) << r.err;
    EXPECT_EQ(c.out, r.out);
    EXPECT_EQ((std::vector<std::string>{"a", "job.xml"}), kavri_test::names_in(dir.file("slot")));
  }
  const RunResult missing =
      run_program({bin_path("kavri-wrapper"), "--check", "nothere.xml"}, dir.path());
  EXPECT_EQ(1, missing.status);
  EXPECT_EQ("nothere.xml: error: cannot open the job file: No such file or directory\n",
            missing.out);
  EXPECT_EQ(2, run_program({bin_path("kavri-wrapper"), "--check", "a", "b"}, dir.path()).status);
}

// A wrapper started with SIGCHLD ignored (the disposition survives the
// exec from its parent) still waits for its tasks: otherwise the system
// reaps them itself, every wait fails and a task that ended well counts as
// failed.
TEST(WrapperProgram, TaskEndsWellUnderIgnoredChildSignal) {
  if (kavri_test::python3().empty()) GTEST_SKIP() << "no python3";
  ScopedTempDir slot;
  ASSERT_TRUE(write_file(slot.file("ok.sh"), "#!/bin/sh\nexit 0\n"));
  ASSERT_EQ(0, chmod(slot.file("ok.sh").c_str(), 0755));
  ASSERT_TRUE(write_file(
      slot.file("job.xml"),
      "<job_desc><task><application>" + slot.file("ok.sh") + "</application></task></job_desc>"));
  const RunResult r = run_program({kavri_test::python3(), "-c",
                                   "import os, signal, sys\n"
                                   "signal.signal(signal.SIGCHLD, signal.SIG_IGN)\n"
                                   "os.execv(sys.argv[1], [sys.argv[1]])\n",
                                   bin_path("kavri-wrapper")},
                                  slot.path());
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(std::string::npos, r.err.find("app exit status")) << r.err;
}

// Tried by hand in a project folder, a job keeps its input archive: the
// first run unpacks it, keeps it and records it; the second run (here
// after the first failed) finds the record and does not unpack it again,
// so the task's change to an unpacked file stays.
TEST(WrapperProgram, StandaloneKeepsInputArchives) {
  ScopedTempDir project;
  ASSERT_TRUE(write_file(project.file("data.txt"), "input\n"));
  const std::vector<std::string> inputs = {project.file("data.txt")};
  ASSERT_EQ(0, kavri_zip(ZIP_COMPRESS, project.file("inputs.zip"), &inputs));
  ASSERT_EQ(0, ::unlink(project.file("data.txt").c_str()));
  const std::string archive = kavri_test::read_file(project.file("inputs.zip"));
  ASSERT_TRUE(write_file(project.file("work.sh"),
                         "#!/bin/sh\necho run >> data.txt\n"
                         "test -e again || { touch again; exit 3; }\n"));
  ASSERT_EQ(0, chmod(project.file("work.sh").c_str(), 0755));
  ASSERT_TRUE(write_file(project.file("job.xml"),
                         "<job_desc><unzip_input><zipfilename>inputs.zip</zipfilename>"
                         "</unzip_input><task><application>work.sh</application></task>"
                         "</job_desc>\n"));
  struct Run {
    int status;
    const char* data;
    const char* line;  // the run's line about the archive
  };
  const Run runs[] = {
      {195, "input\nrun\n",
       "wrapper: input archive inputs.zip kept (standalone), recorded in "
       "wrapper_unpacked_inputs.txt\n"},
      {0, "input\nrun\nrun\n",
       "wrapper: input archive inputs.zip was unpacked by an earlier start "
       "(wrapper_unpacked_inputs.txt); skipped\n"},
  };
  std::size_t log_seen = 0;
  for (const Run& run : runs) {
    SCOPED_TRACE(run.status);
    const RunResult r = run_program({bin_path("kavri-wrapper")}, project.path());
    const std::string log = kavri_test::read_file(project.file("stderr.txt"));
    EXPECT_EQ(run.status, r.status) << log;
    EXPECT_EQ(archive, kavri_test::read_file(project.file("inputs.zip")));
    EXPECT_EQ(run.data, kavri_test::read_file(project.file("data.txt")));
    EXPECT_NE(std::string::npos, log.find(run.line, log_seen)) << log;
    EXPECT_EQ("inputs.zip\n", kavri_test::read_file(project.file("wrapper_unpacked_inputs.txt")));
    log_seen = log.size();
  }
}

// The sample job of the examples folder stays a valid job.
TEST(WrapperProgram, SampleJobParses) {
  const std::string xml = kavri_test::read_file(kavri_test::source_path("examples/job.xml"));
  reset_wrapper_job_for_test();
  MIOFILE in;
  in.init_buf_read(xml.c_str());
  EXPECT_EQ(0, parse_job_stream(in));
  EXPECT_EQ(2u, wrapper_job().tasks.size());
  EXPECT_EQ("prime_results.zip", wrapper_job().zip_filename);
  reset_wrapper_job_for_test();
}

}  // namespace
