// The wrapper program run in a scratch slot directory: its exit statuses and
// messages when the job file is missing, cut off or holds a bad pattern
// (before the runtime starts, so the messages stay on standard error).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "lib/miofile.h"
#include "test_support/test_util.h"
#include "wrapper/job_file.h"
#include "wrapper/wrapper_test_hooks.h"

namespace {

using kavri_test::bin_path;
using kavri_test::run_program;
using kavri_test::RunResult;
using kavri_test::ScopedTempDir;
using kavri_test::write_file;

// Standard error without its line prefixes "HH:MM:SS (pid): ".
std::string messages(const std::string& err) {
  std::string out;
  size_t pos = 0;
  while (pos < err.size()) {
    size_t eol = err.find('\n', pos);
    if (eol == std::string::npos) eol = err.size() - 1;
    std::string line = err.substr(pos, eol + 1 - pos);
    const size_t close = line.find("): ");
    if (line.size() > 10 && line[2] == ':' && line[5] == ':' && close != std::string::npos) {
      line = line.substr(close + 3);
    }
    out += line;
    pos = eol + 1;
  }
  return out;
}

TEST(WrapperProgram, ParseFailures) {
  struct Case {
    const char* job;  // null: no job.xml at all
    int status;
    const char* err;
  };
  const Case cases[] = {
      {nullptr, 148,
       "can't open job file job.xml\ncan't parse job file: -108\ncalled kavri_finish\n"},
      {"<job_desc><task><application>a</application>", 144,
       "can't parse job file: -112\ncalled kavri_finish\n"},
      {"<job_desc><zip_output><filename>(ab</filename></zip_output></job_desc>", 1,
       "REGEXP ERROR: unterminated ()\nre_comp_w() failed: -4\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.job ? c.job : "(none)");
    ScopedTempDir slot;
    if (c.job != nullptr) {
      ASSERT_TRUE(write_file(slot.file("job.xml"), c.job));
    }
    const RunResult r = run_program({bin_path("wrapper")}, slot.path());
    EXPECT_EQ(c.status, r.status);
    EXPECT_EQ(c.err, messages(r.err));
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
    const RunResult r = run_program({bin_path("wrapper"), option, "--nthreads", "2"}, slot.path());
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("", r.err);
    EXPECT_NE(std::string::npos,
              r.out.find(option[2] == 'h' ? "usage: wrapper" : "wrapper (KAVRI) "))
        << r.out;
    EXPECT_EQ(std::vector<std::string>{"job.xml"}, kavri_test::names_in(slot.path()));
  }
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
                                   bin_path("wrapper")},
                                  slot.path());
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(std::string::npos, r.err.find("app exit status")) << r.err;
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
