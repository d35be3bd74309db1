// The --nthreads scan of the wrapper's arguments, and the check request.
#include "wrapper/wrapper_args.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wrapper/job_file.h"
#include "wrapper/wrapper_test_hooks.h"

namespace {

// Runs scan_wrapper_args over a table of argument lists and compares the job's nthreads and the
// captured standard error with what each row expects. The job is shared state, so it is reset
// before each row, which makes 1 the result when no value is taken, and once more at the end for
// later tests. Rows without a message require standard error to be empty.
TEST(WrapperArgs, Nthreads) {
  struct Case {
    std::vector<std::string> args;  // after the program name
    int want;
    bool message;  // the "no value" line is printed
  };
  const Case cases[] = {
      {{}, 1, false},
      {{"--nthreads", "4"}, 4, false},
      {{"x", "--nthreads", "4", "y"}, 4, false},
      {{"--nthreads", "2", "--nthreads", "8"}, 8, false},
      {{"--nthreads", "many"}, 0, false},
      {{"--nthreads", "3x"}, 3, false},
      {{"--nthreads", "99999999999"}, 2147483647, false},
      {{"--nthreads=4"}, 1, false},
      {{"--nthreads", "--nthreads"}, 0, false},  // the value is skipped, not scanned
      {{"--nthreads"}, 1, true},
      {{"--nthreads", "6", "--nthreads"}, 6, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    reset_wrapper_job_for_test();
    std::vector<std::string> storage = {"wrapper"};
    storage.insert(storage.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    // The pointers refer to the strings inside storage, so storage must be complete before this
    // loop: a later insertion could move them.
    for (std::string& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    testing::internal::CaptureStderr();
    scan_wrapper_args(static_cast<int>(storage.size()), argv.data());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(c.want, wrapper_job().nthreads);
    if (c.message) {
      EXPECT_NE(std::string::npos, err.find(" --nthreads has no value; keeping ")) << err;
    } else {
      EXPECT_EQ("", err);
    }
  }
  reset_wrapper_job_for_test();
}

// "--check" asks for the check only as the first argument: anywhere else
// it is an argument for the tasks, and the job runs.
TEST(WrapperArgs, CheckRequest) {
  struct Case {
    std::vector<std::string> args;  // after the program name
    bool check;
    const char* file;  // null: the default job.xml
    bool too_many;
  };
  const Case cases[] = {
      {{}, false, nullptr, false},
      {{"--check"}, true, nullptr, false},
      {{"--check", "a.xml"}, true, "a.xml", false},
      {{"--check", "a.xml", "b.xml"}, true, "a.xml", true},
      {{"--nthreads", "2", "--check"}, false, nullptr, false},
      {{"x", "--check", "a.xml"}, false, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::vector<std::string> storage = {"wrapper"};
    storage.insert(storage.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (std::string& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    const WRAPPER_REQUEST r = wrapper_request(static_cast<int>(storage.size()), argv.data());
    EXPECT_EQ(c.check, r.check);
    EXPECT_EQ(c.file == nullptr, r.check_file == nullptr);
    if (c.file != nullptr && r.check_file != nullptr) {
      EXPECT_STREQ(c.file, r.check_file);
    }
    EXPECT_EQ(c.too_many, r.too_many);
  }
}

}  // namespace
