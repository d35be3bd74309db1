// Faults tried on the wrapper end to end, each injected into a real run:
// a full file system at the output archive's place, links planted by an
// input archive or by a task, a crash at each step of the first start, an
// open pipe on standard input, FIFOs where the wrapper reads its own
// files, what an interrupted packing leaves, and a forged record of
// processes naming a bystander. In every case nothing
// outside the slot changes, and the job either finishes with every result
// whole or fails with a non-zero status and a message.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "wrapper/slot_job_test_util.h"

namespace {

using kavri_test::bin_path;
using kavri_test::file_exists;
using kavri_test::names_in;
using kavri_test::read_file;
using kavri_test::run_program;
using kavri_test::RunResult;
using kavri_test::ScopedTempDir;
using kavri_test::SLOT_RUN;
using kavri_test::SlotJob;
using kavri_test::write_file;

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

bool is_symlink(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// A job of one task whose outputs ending in ".out" go into results.zip.
std::string output_job(const std::string& extra = "") {
  return "<job_desc>\n" + extra +
         "  <task><application>make_outputs.sh</application></task>\n"
         "  <zip_output><zipfilename>results.zip</zipfilename>"
         "<filename>\\.out$</filename></zip_output>\n"
         "</job_desc>\n";
}

// The sorted member names of 'archive' as Python's zipfile reads them, after
// it has checked every member's CRC; "bad" when it is not a sound archive.
std::string python_members(const std::string& archive) {
  RunResult r = run_program({kavri_test::python3(), "-c",
                             "import sys, zipfile\n"
                             "z = zipfile.ZipFile(sys.argv[1])\n"
                             "assert z.testzip() is None\n"
                             "print(' '.join(sorted(z.namelist())))\n",
                             archive});
  return r.status == 0 ? r.out : "bad";
}

// A tmpfs of a given size mounted for the life of the object.
class SmallFileSystem {
 public:
  SmallFileSystem(const std::string& dir, const std::string& size) : dir_(dir) {
    ::mkdir(dir.c_str(), 0755);
    ok_ = ::mount("tmpfs", dir.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
    if (!ok_) why_ = std::strerror(errno);
  }
  ~SmallFileSystem() {
    if (ok_) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  bool ok() const { return ok_; }
  const std::string& why() const { return why_; }
  bool resize(const std::string& size) {
    return ::mount("tmpfs", dir_.c_str(), "tmpfs", MS_REMOUNT, ("size=" + size).c_str()) == 0;
  }

 private:
  std::string dir_;
  bool ok_ = false;
  std::string why_;
};

// Outcome of a run whose standard input is a pipe that stays open and is
// never written, as under a supervisor.
struct PIPED_RUN {
  int status = -1;
  bool timed_out = false;
  std::string output;  // standard output and error together
};

// Runs 'argv' in 'cwd' that way; file sizes are capped at 'fsize_kib'
// KiB when it is above 0 (writes past it fail, as on a full disk). A run
// still going after 'seconds' is killed and reported as timed out.
PIPED_RUN run_with_open_stdin(const std::vector<std::string>& argv, const std::string& cwd,
                              const std::string& output_file, long fsize_kib, double seconds) {
  int fds[2];
  PIPED_RUN r;
  if (::pipe(fds) != 0) return r;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[0], 0);
    ::close(fds[0]);
    ::close(fds[1]);
    const int out = ::open(output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out, 1);
    ::dup2(out, 2);
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::setpgid(0, 0);
    if (fsize_kib > 0) {
      struct rlimit limit = {static_cast<rlim_t>(fsize_kib) * 1024,
                             static_cast<rlim_t>(fsize_kib) * 1024};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(fds[0]);
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      r.timed_out = true;
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::close(fds[1]);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.output = read_file(output_file);
  return r;
}

// The output archive goes to another file system that cannot hold it: the
// run fails with the move's message and leaves nothing there, neither a
// cut archive nor a partial copy. With room again, the restart makes it
// whole.
TEST(SlotFaults, OutputArchiveOnAFullFileSystem) {
  ScopedTempDir outside;
  const std::string out_dir = outside.file("out");
  SmallFileSystem fs(out_dir, "1m");
  if (!fs.ok()) GTEST_SKIP() << "cannot mount a small tmpfs (needs root): " << fs.why();
  SlotJob job;
  job.script("make_outputs.sh", "head -c 3000000 /dev/urandom > big.out\necho small > small.out\n");
  job.job_xml(output_job());
  SLOT_RUN r = job.run({"--output-dir", out_dir});
  EXPECT_EQ(1, r.status) << r.client_err << r.wrapper_err;
  EXPECT_TRUE(has(r.client_err + r.wrapper_err, "failed to rename temp.zip: -109\n"))
      << r.client_err << r.wrapper_err;
  EXPECT_EQ(std::vector<std::string>{}, names_in(out_dir));

  ASSERT_TRUE(fs.resize("16m"));
  r = job.run({"--output-dir", out_dir});
  EXPECT_EQ(0, r.status) << r.client_err << r.wrapper_err;
  EXPECT_EQ("big.out small.out\n", python_members(out_dir + "/results.zip"));
  EXPECT_EQ(std::vector<std::string>{"results.zip"}, names_in(out_dir));
}

// An input archive whose members are links named like the wrapper's and
// the runtime's own files is refused member by member: the unpacking
// fails, no link is made, and nothing outside the slot is written.
TEST(SlotFaults, InputArchiveCannotPlantTheWrappersFiles) {
  SlotJob job;
  ScopedTempDir outside;
  const std::vector<std::string> own = {"stderr.txt",
                                        "kavri_finish_called",
                                        "kavri_lockfile",
                                        "wrapper_checkpoint.txt.tmp",
                                        "initial_file_list_temp",
                                        "wrapper_unpacked_inputs.txt",
                                        "temp.zip",
                                        "kavri_mmap_file",
                                        "init_data.xml",
                                        "wrapper_guardians",
                                        "zip_output_archive",
                                        "results.zip"};
  std::string members;
  for (const std::string& name : own) {
    ASSERT_TRUE(write_file(outside.file(name), "untouched"));
    members += "('" + name + "', '" + outside.file(name) + "'), ";
  }
  RunResult py = run_program({kavri_test::python3(), "-c",
                              "import sys, zipfile\n"
                              "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
                              "for name, target in [" +
                                  members +
                                  "]:\n"
                                  "    i = zipfile.ZipInfo(name)\n"
                                  "    i.create_system = 3\n"
                                  "    i.external_attr = 0o120777 << 16\n"
                                  "    z.writestr(i, target)\n"
                                  "z.writestr('data.txt', 'input data')\n"
                                  "z.close()\n",
                              job.job_dir() + "/inputs.zip"});
  ASSERT_EQ(0, py.status) << py.err;
  job.script("make_outputs.sh", "cp data.txt copy.out\n");
  job.job_xml(output_job("  <unzip_input><zipfilename>inputs.zip</zipfilename></unzip_input>\n"));
  SLOT_RUN r = job.run();
  const std::string log = r.client_err + r.wrapper_err;
  EXPECT_EQ(1, r.status) << log;
  EXPECT_TRUE(has(log, "kavri_unzip() error: 2\n")) << log;
  for (const std::string& name : own) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(has(log, "checkdir error:  " + name + " is a reserved name\n")) << log;
    EXPECT_FALSE(is_symlink(job.slot_file(name)));
    EXPECT_EQ("untouched", read_file(outside.file(name)));
  }
  EXPECT_EQ("input data", read_file(job.slot_file("data.txt")));
}

// Links that a task leaves under the names of the wrapper's files are
// never followed: the wrapper writes its checkpoint, the archive and the
// finish marker as new files. A task's output that is a link is packed as
// the file it points at, wherever that is; a link that came with an input
// archive is never packed, since it was there before the first task.
TEST(SlotFaults, LinksLeftByATaskAreNeverFollowed) {
  SlotJob job;
  ScopedTempDir outside;
  std::string body;
  for (const char* name : {"kavri_finish_called", "wrapper_checkpoint.txt.tmp",
                           "initial_file_list_temp", "temp.zip", "shared", "brought"}) {
    ASSERT_TRUE(write_file(outside.file(name), "untouched"));
  }
  for (const char* name : {"kavri_finish_called", "wrapper_checkpoint.txt.tmp",
                           "initial_file_list_temp", "temp.zip"}) {
    body += std::string("ln -s '") + outside.file(name) + "' " + name + "\n";
  }
  body += "ln -s '" + outside.file("shared") + "' linked.out\necho result > result.out\n";
  job.script("make_outputs.sh", body);
  RunResult py = run_program({kavri_test::python3(), "-c",
                              "import sys, zipfile\n"
                              "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
                              "i = zipfile.ZipInfo('brought.out')\n"
                              "i.create_system = 3\n"
                              "i.external_attr = 0o120777 << 16\n"
                              "z.writestr(i, sys.argv[2])\n"
                              "z.close()\n",
                              job.job_dir() + "/inputs.zip", outside.file("brought")});
  ASSERT_EQ(0, py.status) << py.err;
  job.job_xml(output_job("  <unzip_input><zipfilename>inputs.zip</zipfilename></unzip_input>\n"));
  SLOT_RUN r = job.run();
  EXPECT_EQ(0, r.status) << r.client_err << r.wrapper_err;
  ASSERT_TRUE(is_symlink(job.slot_file("brought.out")));
  const std::string archive = job.slot_dir() + ".out/results.zip";
  EXPECT_EQ("linked.out result.out\n", python_members(archive));
  RunResult member = run_program({kavri_test::python3(), "-c",
                                  "import sys, zipfile\n"
                                  "sys.stdout.write(zipfile.ZipFile(sys.argv[1]).read("
                                  "'linked.out').decode())\n",
                                  archive});
  EXPECT_EQ("untouched", member.out);
  for (const char* name : {"kavri_finish_called", "wrapper_checkpoint.txt.tmp",
                           "initial_file_list_temp", "temp.zip", "shared", "brought"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ("untouched", read_file(outside.file(name)));
  }
  struct stat st;
  ASSERT_EQ(0, ::lstat(job.slot_file("kavri_finish_called").c_str(), &st));
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ("1 ", read_file(job.slot_file("wrapper_checkpoint.txt")).substr(0, 2));
}

// The first start writes the initial file list and then the checkpoint. A
// crash may leave the slot as after any step of that; the next start
// either does the first start again or finds the whole list, and a file
// that was there before the first task is never packed. A checkpoint
// without its list cannot be told from a damaged slot: the job fails.
TEST(SlotFaults, CrashAtEachStepOfTheFirstStart) {
  struct Case {
    const char* what;
    const char* list_temp;   // initial_file_list_temp, or null
    const char* list;        // initial_file_list, or null
    const char* checkpoint;  // wrapper_checkpoint.txt, or null
    int status;
  };
  const Case cases[] = {
      {"before the list", nullptr, nullptr, nullptr, 0},
      {"while the list is written", "first.o", nullptr, nullptr, 0},
      {"after the list, before the checkpoint", nullptr, "first.out\n", nullptr, 0},
      {"after the checkpoint", nullptr, "first.out\n", "0 0.000000\n", 0},
      {"list removed since", nullptr, nullptr, "0 0.000000\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SlotJob job;
    job.script("make_outputs.sh", "echo result > result.out\n");
    job.job_xml(output_job());
    ASSERT_TRUE(write_file(job.slot_file("first.out"), "there before the first task"));
    if (c.list_temp) {
      ASSERT_TRUE(write_file(job.slot_file("initial_file_list_temp"), c.list_temp));
    }
    if (c.list) {
      ASSERT_TRUE(write_file(job.slot_file("initial_file_list"), c.list));
    }
    if (c.checkpoint) {
      ASSERT_TRUE(write_file(job.slot_file("wrapper_checkpoint.txt"), c.checkpoint));
    }
    SLOT_RUN r = job.run();
    EXPECT_EQ(c.status, r.status) << r.client_err << r.wrapper_err;
    const std::string archive = job.slot_dir() + ".out/results.zip";
    if (c.status == 0) {
      EXPECT_EQ("result.out\n", python_members(archive));
      EXPECT_TRUE(has(read_file(job.slot_file("initial_file_list")), "first.out\n"));
      EXPECT_FALSE(file_exists(job.slot_file("initial_file_list_temp")));
    } else {
      EXPECT_TRUE(has(r.client_err + r.wrapper_err,
                      "wrapper_checkpoint.txt exists but initial_file_list does not"))
          << r.client_err << r.wrapper_err;
      EXPECT_FALSE(file_exists(archive));
      EXPECT_FALSE(file_exists(job.slot_file("result.out")));
    }
  }
}

// Standard input is an open pipe that nobody writes: neither the extractor
// (an input archive too big for the room left) nor a task that reads its
// standard input without a stdin_filename waits on it.
TEST(SlotFaults, AnOpenPipeOnStandardInputIsNeverRead) {
  struct Case {
    const char* what;
    long fsize_kib;
    const char* task;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {"input archive larger than the room", 256, "true\n", 1, "kavri_unzip() error: 50\n"},
      {"task reading standard input", 0, "cat > read.out\n", 0, "called kavri_finish"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SlotJob job;
    ScopedTempDir scratch;
    RunResult py = run_program({kavri_test::python3(), "-c",
                                "import os, sys, zipfile\n"
                                "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
                                "z.writestr('big.bin', os.urandom(1 << 20))\n"
                                "z.close()\n",
                                job.job_dir() + "/inputs.zip"});
    ASSERT_EQ(0, py.status) << py.err;
    job.script("make_outputs.sh", c.task);
    job.job_xml(output_job("  <unzip_input><zipfilename>inputs.zip</zipfilename></unzip_input>\n"));
    PIPED_RUN r = run_with_open_stdin(
        {bin_path("kavri-slot"), "--quiet", "--slot", job.slot_dir(), job.job_dir()},
        scratch.path(), scratch.file("output"), c.fsize_kib, 60);
    ASSERT_FALSE(r.timed_out) << r.output;
    const std::string log = r.output + read_file(job.slot_file("stderr.txt"));
    EXPECT_EQ(c.status, r.status) << log;
    EXPECT_TRUE(has(log, c.message)) << log;
    EXPECT_FALSE(has(log, "Continue?")) << log;
  }
}

// A FIFO where the wrapper reads one of its own files is refused with a
// message, never opened for reading (which would wait for a writer
// forever); one in place of its log is replaced. The wrapper runs standalone in a scratch
// directory.
TEST(SlotFaults, FifosInPlaceOfTheWrappersInputs) {
  // The task makes its fraction-done file a FIFO only in the last case,
  // and then lives through two of the wrapper's polls.
  const auto job_xml = [](bool fifo_task) {
    return std::string("<job_desc><task><application>/bin/sh</application><command_line>-c '") +
           (fifo_task ? "mkfifo progress.txt; sleep 2" : "true") +
           "'</command_line><fraction_done_filename>progress.txt</fraction_done_filename>"
           "</task></job_desc>\n";
  };
  struct Case {
    const char* fifo;       // the name made a FIFO
    const char* soft_link;  // when set, job.xml is a soft-link file to the FIFO
    int status;
    const char* message;
  };
  const Case cases[] = {
      {"job.xml", nullptr, 148, "job file job.xml is not a regular file\n"},
      {"project_job.xml", "project_job.xml", 148, "project_job.xml is not a regular file\n"},
      {"init_data.xml", nullptr, 0, "init_data.xml is not a regular file\n"},
      {"wrapper_checkpoint.txt", nullptr, 1, "wrapper_checkpoint.txt is not a regular file\n"},
      // The log is written, not read: a FIFO there is replaced by the log.
      {"stderr.txt", nullptr, 0, "wrapper: starting\n"},
      {nullptr, nullptr, 0, "fraction done file progress.txt is not a regular file; not read\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fifo ? c.fifo : "fraction done file");
    ScopedTempDir dir;
    if (c.fifo) {
      ASSERT_EQ(0, ::mkfifo(dir.file(c.fifo).c_str(), 0644));
    }
    if (c.soft_link) {
      ASSERT_TRUE(write_file(dir.file("job.xml"),
                             "<soft_link>" + dir.file(c.soft_link) + "</soft_link>\n"));
    } else if (!c.fifo || std::string(c.fifo) != "job.xml") {
      ASSERT_TRUE(write_file(dir.file("job.xml"), job_xml(c.fifo == nullptr)));
    }
    RunResult r = run_program({"timeout", "60", bin_path("kavri-wrapper")}, dir.path());
    const std::string log = r.err + read_file(dir.file("stderr.txt"));
    EXPECT_EQ(c.status, r.status) << log;
    EXPECT_TRUE(has(log, c.message)) << log;
  }
}

// The wrapper under a file-size limit of 1 MiB (ulimit -f, as a client or
// an administrator may set it): a write past it fails like a write on a
// full disk instead of ending the wrapper by SIGXFSZ. Packing an archive
// larger than the limit fails with the writer's write error, status 14,
// and leaves no temporary file; unpacking a member larger than it fails
// with the extractor's status 50 (the job's status 1, the reason in the
// log); a log already at the limit loses its lines and the job goes on.
// Each task file stays under the limit: tasks run with SIGXFSZ's default.
TEST(SlotFaults, AFileSizeLimitFailsWritesInsteadOfKillingTheWrapper) {
  struct Case {
    const char* what;
    const char* task;
    bool input_archive;
    bool full_log;
    int status;
    const char* message;  // in the output or the log
  };
  const Case cases[] = {
      {"packing", "for i in 1 2 3; do head -c 900000 /dev/urandom > big$i.out; done\n", false,
       false, 14, "zip error: Output file write failure (write error on zip file)"},
      {"unpacking", "true\n", true, false, 1, "kavri_unzip() error: 50\n"},
      {"log at the limit", "echo done > done.out\n", false, true, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedTempDir dir;
    ScopedTempDir scratch;
    std::string job = "<job_desc>\n";
    if (c.input_archive) {
      RunResult py = run_program({kavri_test::python3(), "-c",
                                  "import os, sys, zipfile\n"
                                  "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
                                  "z.writestr('big.bin', os.urandom(2 << 20))\n"
                                  "z.close()\n",
                                  dir.file("inputs.zip")});
      ASSERT_EQ(0, py.status) << py.err;
      job += "<unzip_input><zipfilename>inputs.zip</zipfilename></unzip_input>\n";
    }
    job += std::string("<task><application>/bin/sh</application><command_line>-c '") + c.task +
           "'</command_line></task>\n"
           "<zip_output><zipfilename>results.zip</zipfilename><filename>\\.out$</filename>"
           "</zip_output></job_desc>\n";
    ASSERT_TRUE(write_file(dir.file("job.xml"), job));
    if (c.full_log) {
      ASSERT_TRUE(write_file(dir.file("stderr.txt"), std::string(1 << 20, '#')));
    }
    PIPED_RUN r = run_with_open_stdin({bin_path("kavri-wrapper")}, dir.path(),
                                      scratch.file("output"), 1024, 60);
    ASSERT_FALSE(r.timed_out) << r.output;
    const std::string log = r.output + read_file(dir.file("stderr.txt"));
    EXPECT_EQ(c.status, r.status) << log.substr(c.full_log ? 1 << 20 : 0);
    EXPECT_TRUE(has(log, c.message)) << log.substr(c.full_log ? 1 << 20 : 0);
    for (const std::string& name : names_in(dir.path())) {
      EXPECT_FALSE(name == "temp.zip" || (name.size() == 8 && name.compare(0, 2, "zi") == 0))
          << name;
    }
    if (c.status == 0) {
      EXPECT_TRUE(file_exists(dir.file("results.zip")));
    }
  }
}

// What the runtime maps and the wrapper reads in the slot is never reached
// through a link, and nothing the wrapper reads can hold it: a link or a
// FIFO as "kavri_mmap_file" leaves the runtime standalone (the file the
// link names stays as it was), a link as the checkpoint is refused, and a
// FIFO as an input archive (or as the file its soft link names) fails the
// unpacking at once. The wrapper runs standalone in a scratch directory.
TEST(SlotFaults, LinksAndFifosWhereTheWrapperOpensItsFiles) {
  const std::string plain_job =
      "<job_desc><task><application>/bin/true</application></task></job_desc>\n";
  const std::string unzip_job =
      "<job_desc><unzip_input><zipfilename>inputs.zip</zipfilename></unzip_input>"
      "<task><application>/bin/true</application></task></job_desc>\n";
  struct Case {
    const char* what;
    const char* name;  // made a link to a file outside, or a FIFO
    bool fifo;
    const std::string* job;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {"segment link", "kavri_mmap_file", false, &plain_job, 0,
       "Can't set up shared mem: -1. Will run in standalone mode.\n"},
      {"segment fifo", "kavri_mmap_file", true, &plain_job, 0,
       "Can't set up shared mem: -1. Will run in standalone mode.\n"},
      {"checkpoint link", "wrapper_checkpoint.txt", false, &plain_job, 1,
       "wrapper_checkpoint.txt is not a regular file\n"},
      {"archive fifo", "inputs.zip", true, &unzip_job, 1, "kavri_unzip() error: 9\n"},
      {"archive behind a soft link", "project_inputs.zip", true, &unzip_job, 1,
       "error:  cannot open zipfile [ "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedTempDir dir;
    ScopedTempDir outside;
    const std::string zeros(8192, '\0');
    ASSERT_TRUE(write_file(outside.file("target"), zeros));
    ASSERT_TRUE(write_file(dir.file("job.xml"), *c.job));
    ASSERT_TRUE(write_file(dir.file("init_data.xml"),
                           "<app_init_data>\n<shm_key>-1</shm_key>\n</app_init_data>\n"));
    if (c.fifo) {
      ASSERT_EQ(0, ::mkfifo(dir.file(c.name).c_str(), 0644));
    } else {
      ASSERT_EQ(0, ::symlink(outside.file("target").c_str(), dir.file(c.name).c_str()));
    }
    if (std::string(c.name) == "project_inputs.zip") {
      ASSERT_TRUE(
          write_file(dir.file("inputs.zip"), "<soft_link>" + dir.file(c.name) + "</soft_link>\n"));
    }
    RunResult r = run_program({"timeout", "60", bin_path("kavri-wrapper")}, dir.path());
    const std::string log = r.err + read_file(dir.file("stderr.txt"));
    EXPECT_EQ(c.status, r.status) << log;
    EXPECT_TRUE(has(log, c.message)) << log;
    EXPECT_EQ(zeros, read_file(outside.file("target")));
  }
}

// A packing killed half way leaves the writer's temporary file and
// "temp.zip" in the slot. The restart removes the temporary file and packs
// exactly the job's outputs, among them one whose name looks like the
// writer's but that was there before the packing began.
TEST(SlotFaults, WhatAnInterruptedPackingLeftIsNeverPacked) {
  SlotJob job;
  job.script("make_outputs.sh", "echo r > result.out\necho z > ziPcodes\n");
  job.job_xml(
      "<job_desc><task><application>make_outputs.sh</application></task>"
      "<zip_output><zipfilename>results.zip</zipfilename><filename>^zi</filename>"
      "<filename>\\.out$</filename></zip_output></job_desc>\n");
  SLOT_RUN r = job.run();
  ASSERT_EQ(0, r.status) << r.client_err << r.wrapper_err;
  const std::string archive = job.slot_dir() + ".out/results.zip";
  ASSERT_EQ("result.out ziPcodes\n", python_members(archive));

  // The slot as a kill during the packing leaves it: the archive not moved
  // yet, the names of the slot recorded, the writer's file half written.
  ASSERT_EQ(0, ::unlink(archive.c_str()));
  std::string names;
  for (const std::string& n : names_in(job.slot_dir())) names += n + "\n";
  ASSERT_TRUE(write_file(job.slot_file("zip_output_file_list"), names));
  ASSERT_TRUE(write_file(job.slot_file("ziQ1w2E3"), "PK\x03\x04 cut short"));
  ASSERT_TRUE(write_file(job.slot_file("temp.zip"), "PK\x03\x04 cut short"));
  r = job.run();
  EXPECT_EQ(0, r.status) << r.client_err << r.wrapper_err;
  EXPECT_TRUE(
      has(r.wrapper_err + r.client_err, "removing ziQ1w2E3, left by an interrupted packing\n"))
      << r.client_err << r.wrapper_err;
  EXPECT_FALSE(file_exists(job.slot_file("ziQ1w2E3")));
  EXPECT_FALSE(file_exists(job.slot_file("temp.zip")));
  EXPECT_EQ("result.out ziPcodes\n", python_members(archive));
}

// A shell of the test's own that notes in 'log' every signal it can
// catch; in the process group 'pgid' when it is above 0.
pid_t start_bystander(const std::string& log, pid_t pgid = 0) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (pgid > 0) ::setpgid(0, pgid);
    ::execl("/bin/sh", "sh", "-c",
            ("for s in TERM INT HUP CONT; do trap \"echo $s >> " + log +
             "\" $s; done; while :; do sleep 0.1; done")
                .c_str(),
            "slot-faults-bystander", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  if (pgid > 0) ::setpgid(pid, pgid);
  return pid;
}

// The start time of 'pid' (field 22 of its stat line).
std::string start_time_of(pid_t pid) {
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  std::size_t at = stat.rfind(')');
  for (int field = 2; field < 22 && at != std::string::npos; ++field) at = stat.find(' ', at + 1);
  return at == std::string::npos ? "0" : stat.substr(at + 1, stat.find(' ', at + 1) - at - 1);
}

// A record of processes in the slot, as an earlier wrapper kept one, now
// written by a task: it names a bystander by pid and start time, and the
// number of a process group whose leader has ended while a bystander is
// still in it. The wrapper signals neither.
TEST(SlotFaults, AForgedRecordOfProcessesTouchesNoBystander) {
  ScopedTempDir dir;
  const pid_t named = start_bystander(dir.file("named.log"));
  // The group's leader ends; its number stays the group's, held by no
  // process, while the test's second bystander is a member.
  const pid_t leader = ::fork();
  if (leader == 0) {
    ::setpgid(0, 0);
    ::pause();
    ::_exit(0);
  }
  ::setpgid(leader, leader);
  const pid_t member = start_bystander(dir.file("member.log"), leader);
  ::kill(leader, SIGKILL);
  ::waitpid(leader, nullptr, 0);
  for (int i = 0; i < 100 && start_time_of(named) == "0"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const std::string boot = read_file("/proc/sys/kernel/random/boot_id");
  ASSERT_TRUE(write_file(dir.file("wrapper_processes.txt"),
                         "boot " + boot + "wrapper " + std::to_string(leader) + " 1\nprocess " +
                             std::to_string(named) + " " + start_time_of(named) + "\ngroup " +
                             std::to_string(leader) + " 0\n"));
  ASSERT_TRUE(write_file(dir.file("job.xml"),
                         "<job_desc><task><application>/bin/true</application></task></job_desc>"));
  RunResult r = run_program({"timeout", "60", bin_path("kavri-wrapper")}, dir.path());
  EXPECT_EQ(0, r.status) << r.err << read_file(dir.file("stderr.txt"));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // a trap's echo
  for (pid_t p : {named, member}) {
    EXPECT_EQ(0, ::kill(p, 0));
    int status = 0;
    EXPECT_EQ(0, ::waitpid(p, &status, WNOHANG));  // still running
  }
  EXPECT_EQ("", read_file(dir.file("named.log")));
  EXPECT_EQ("", read_file(dir.file("member.log")));
  for (pid_t p : {named, member}) {
    ::kill(p, SIGKILL);
    ::waitpid(p, nullptr, 0);
  }
}

}  // namespace
