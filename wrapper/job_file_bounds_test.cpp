// What one hostile job file can cost: lines that repeat for every bad
// element are printed a few times and then counted, lists past their
// limits end the parse, and neither a huge file nor a FIFO is read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "lib/error_numbers.h"
#include "lib/file_open.h"
#include "lib/message_repeats.h"
#include "test_support/test_util.h"
#include "wrapper/job_file.h"
#include "wrapper/wrapper_test_hooks.h"

namespace {

struct Parsed {
  int rc;
  std::string messages;  // standard error
};

Parsed parse(const std::string& xml) {
  reset_wrapper_job_for_test();
  MIOFILE mf;
  mf.init_buf_read(xml.c_str());
  testing::internal::CaptureStderr();
  const int rc = parse_job_stream(mf);
  return {rc, testing::internal::GetCapturedStderr()};
}

std::string repeated(const std::string& piece, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += piece;
  return s;
}

int lines_with(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + 1)) ++n;
  return n;
}

class JobFileBounds : public testing::Test {
 protected:
  void TearDown() override { reset_wrapper_job_for_test(); }
};

// Each kind of repeated line: the first few, then one line with the count
// of the rest.
TEST_F(JobFileBounds, RepeatedMessagesAreCounted) {
  struct Case {
    const char* piece;    // repeated 100 times inside the job
    const char* line;     // the line each would print
    const char* summary;  // the closing count
  };
  const Case cases[] = {
      {"<bogus/>", "unexpected tag in job.xml: bogus/\n",
       "95 more unexpected tags in job.xml not shown\n"},
      {"<zip_output>x</zip_output>", "unexpected tag in job.xml: x\n",
       "95 more unexpected tags in job.xml not shown\n"},
      {"word<a/>", "unexpected text in job.xml: word\n",
       "95 more runs of unexpected text in job.xml not shown\n"},
      {"<task>word<application>a</application></task>", "TASK::parse(): unexpected text word\n",
       "95 more runs of unexpected text in tasks in job.xml not shown\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.piece);
    // "<a/>" after the text keeps the runs apart (and is reported too).
    Parsed p = parse("<job_desc>" + repeated(c.piece, 100) + "</job_desc>");
    EXPECT_EQ(0, p.rc);
    EXPECT_EQ(MESSAGE_REPEATS_SHOWN, lines_with(p.messages, c.line)) << p.messages;
    EXPECT_EQ(1, lines_with(p.messages, c.summary)) << p.messages;
  }
  // Up to the limit nothing is held back, and no count is printed.
  Parsed p = parse("<job_desc>" + repeated("<bogus/>", 5) + "</job_desc>");
  EXPECT_EQ(5, lines_with(p.messages, "unexpected tag in job.xml: bogus/\n"));
  EXPECT_EQ(0, lines_with(p.messages, "not shown"));
}

// Lists past their limits end the parse with the parse error and a line
// naming the limit; at the limit the job is read.
TEST_F(JobFileBounds, ListsPastTheirLimits) {
  struct Case {
    const char* piece;
    std::size_t limit;
    const char* message;
    std::string before = "";  // around the pieces
    std::string after = "";
    const char* closing = "";  // what each piece needs closed, after them all
  };
  const Case cases[] = {
      {"<task><application>a</application></task>", JOB_MAX_TASKS,
       "job.xml has more than 10000 tasks\n"},
      {"<task><application>a</application><daemon/></task>", JOB_MAX_TASKS,
       "job.xml has more than 10000 tasks\n"},
      {"<zip_output><filename>x</filename></zip_output>", JOB_MAX_PATTERNS,
       "job.xml has more than 1000 output patterns\n"},
      {"<unzip_input><zipfilename>a.zip</zipfilename></unzip_input>", JOB_MAX_UNZIP_INPUTS,
       "job.xml has more than 1000 input archives\n"},
      {"<setenv>A=1</setenv>", JOB_MAX_SETENV, "job.xml has more than 10000 setenv entries\n",
       "<task><application>a</application>", "</task>"},
      // Each unclosed element is kept until its end tag comes.
      {"<n>", static_cast<std::size_t>(XML_MAX_NESTING),
       "job.xml has more than 1000 levels of unclosed unknown elements\n", "", "", "</n>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const auto job = [&](std::size_t n) {
      return "<job_desc>" + c.before + repeated(c.piece, n) + repeated(c.closing, n) + c.after +
             "</job_desc>";
    };
    Parsed p = parse(job(c.limit));
    EXPECT_EQ(0, p.rc) << p.messages;
    p = parse(job(c.limit + 1));
    EXPECT_EQ(ERR_XML_PARSE, p.rc);
    EXPECT_NE(std::string::npos, p.messages.find(c.message)) << p.messages;
  }
}

// A weight or time limit too large for a number is as infinite as "inf":
// the job file is refused, the task never runs without its limit.
TEST_F(JobFileBounds, NumbersTooLargeAreRefused) {
  for (const char* element : {"weight", "time_limit"}) {
    SCOPED_TRACE(element);
    const std::string e = element;
    Parsed p = parse("<job_desc><task><application>a</application><" + e + ">1e999</" + e +
                     "></task></job_desc>");
    EXPECT_EQ(ERR_XML_PARSE, p.rc) << p.messages;
  }
}

// Unknown elements nested past the limit inside a task: the parse stops
// with a message instead of keeping every open element in memory.
TEST_F(JobFileBounds, DeepNestingStopsTheParse) {
  const std::string deep = repeated("<n>", XML_MAX_NESTING + 10) + "x";
  Parsed p = parse("<job_desc><task><application>a</application><deep>" + deep +
                   "</deep></task></job_desc>");
  EXPECT_EQ(ERR_XML_PARSE, p.rc);
  EXPECT_NE(std::string::npos, p.messages.find("XML elements nested deeper than 1000 levels in "
                                               "TASK::parse; input not read further\n"))
      << p.messages;
  // Nesting within the limit is skipped whole.
  const std::string fine = repeated("<n>", 100) + repeated("</n>", 100);
  p = parse("<job_desc><task><application>a</application><deep>" + fine +
            "</deep></task></job_desc>");
  EXPECT_EQ(0, p.rc) << p.messages;
  ASSERT_EQ(1u, wrapper_job().tasks.size());
}

// The job file is read only when it is a regular file of at most 64 MiB:
// a larger one (sparse here, so nothing is written) and a FIFO are
// refused at once with their messages.
TEST_F(JobFileBounds, HugeFilesAndFifosAreNotRead) {
  kavri_test::ScopedTempDir dir;
  char cwd[4096];
  ASSERT_NE(nullptr, ::getcwd(cwd, sizeof cwd));
  ASSERT_EQ(0, ::chdir(dir.path().c_str()));
  const int fd = ::open("job.xml", O_WRONLY | O_CREAT, 0644);
  ASSERT_LE(0, fd);
  ASSERT_EQ(0, ::ftruncate(fd, static_cast<off_t>(KAVRI_INPUT_FILE_MAX_LEN) + 1));
  ::close(fd);
  testing::internal::CaptureStderr();
  EXPECT_EQ(ERR_XML_PARSE, parse_job_file());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, err.find("job file job.xml is larger than 67108864 bytes\n")) << err;

  ASSERT_EQ(0, ::unlink("job.xml"));
  ASSERT_EQ(0, ::mkfifo("job.xml", 0644));
  testing::internal::CaptureStderr();
  EXPECT_EQ(ERR_FOPEN, parse_job_file());
  err = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, err.find("job file job.xml is not a regular file\n")) << err;
  ASSERT_EQ(0, ::chdir(cwd));
}

}  // namespace
