// wrapper/archive_threads_e2etest.cpp - the wrapper's threads while it
// unpacks and packs under ncpus 1 and 2 in the init data.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "test_support/test_util.h"

namespace {

using kavri_test::read_file;
using kavri_test::ScopedTempDir;
using kavri_test::write_file;

// Threads of process 'pid' now, 0 once it is gone.
int threads_of(pid_t pid) {
  const std::string status = read_file("/proc/" + std::to_string(pid) + "/status");
  const std::size_t at = status.find("\nThreads:");
  return at == std::string::npos ? 0 : std::atoi(status.c_str() + at + 9);
}

// Runs the wrapper in 'slot' to its end. Returns its exit status and, in
// 'most', the most threads it was seen with (looked at as often as the
// test can: a count is never overstated, only a short peak can be missed).
int run_counting_threads(const std::string& slot, int& most) {
  const std::string wrapper = kavri_test::bin_path("wrapper");
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(slot.c_str()) != 0) _exit(127);
    execl(wrapper.c_str(), "wrapper", static_cast<char*>(nullptr));
    _exit(127);
  }
  most = 0;
  int status = 0;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (waitpid(pid, &status, WNOHANG) == 0) {
    most = std::max(most, threads_of(pid));
    if (std::chrono::steady_clock::now() > give_up) kill(pid, SIGKILL);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Eight members of 2 MiB that take a while to decode, written by Python's
// zipfile; the task copies four of them to outputs for the packing.
constexpr char MAKE_INPUT[] = R"PY(
import random, sys, zipfile
rng = random.Random(20)
letters = bytes(range(97, 113)) * 16
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED, compresslevel=1) as z:
    for i in range(8):
        z.writestr("in_%d.txt" % i, rng.randbytes(2 << 20).translate(letters))
)PY";

// Under ncpus 1 the wrapper unpacks and packs on its own thread (the
// runtime's timer thread beside it while it packs); under ncpus 2 on at
// most two workers more.
TEST(ArchiveThreads, TheWrapperKeepsToTheCpusOfTheJob) {
  if (kavri_test::python3().empty()) GTEST_SKIP() << "no python3";
  for (int ncpus : {1, 2}) {
    SCOPED_TRACE(ncpus);
    ScopedTempDir slot;
    kavri_test::RunResult made =
        kavri_test::run_program({kavri_test::python3(), "-c", MAKE_INPUT, slot.file("in.zip")});
    ASSERT_EQ(0, made.status) << made.err;
    ASSERT_TRUE(write_file(slot.file("task.sh"),
                           "#!/bin/sh\nfor i in 0 1 2 3; do cp in_$i.txt out_$i.txt; done\n"));
    chmod(slot.file("task.sh").c_str(), 0755);
    ASSERT_TRUE(write_file(slot.file("job.xml"),
                           "<job_desc><task><application>task.sh</application></task>"
                           "<unzip_input><zipfilename>in.zip</zipfilename></unzip_input>"
                           "<zip_output><zipfilename>out.zip</zipfilename>"
                           "<filename>^out_</filename></zip_output></job_desc>"));
    // No segment to attach: the runtime runs standalone, the init data's
    // CPUs still count.
    ASSERT_TRUE(write_file(slot.file("init_data.xml"),
                           "<app_init_data>\n<shm_key>-1</shm_key>\n<ncpus>" +
                               std::to_string(ncpus) + ".000000</ncpus>\n</app_init_data>\n"));
    int most = 0;
    EXPECT_EQ(0, run_counting_threads(slot.path(), most)) << read_file(slot.file("stderr.txt"));
    EXPECT_TRUE(kavri_test::file_exists(slot.file("out.zip")));
    EXPECT_GE(most, 1);
    EXPECT_LE(most, ncpus == 1 ? 2 : 2 + ncpus);
  }
}

}  // namespace
