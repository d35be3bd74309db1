// api/trickle_graphics_e2etest.cpp - trickles, upload requests, the
// graphics program and the published addresses, driven from the client's
// side of a real slot.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "api/client_side_test_util.h"
#include "lib/str_util.h"

using kavri_test::AppProcess;
using kavri_test::file_exists;
using kavri_test::read_file;
using kavri_test::TestSlot;
using kavri_test::write_file;

namespace {

// Each caller creates the mmap segment before writing this data, and the application then reports
// standalone=0.
APP_INIT_DATA connected_init_data() {
  APP_INIT_DATA aid;
  aid.shm_key = -1;
  aid.checkpoint_period = 1000;
  bounded_copy(aid.app_name, "test_app");
  return aid;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Matches may overlap, since the search resumes one character after the last hit: "aa" is counted
// twice in "aaa".
std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
  return n;
}

// A client that writes a whole buffer without a terminating NUL.
void send_unterminated(MSG_CHANNEL& ch) {
  std::memset(ch.buf, 'x', sizeof ch.buf);
  // The flag is raised after the fill and with release order, so a reader that acquires it sees
  // the whole buffer. Raised first, it could let the reader take a half-filled message.
  __atomic_store_n(&ch.full, 1, __ATOMIC_RELEASE);
}

// Starts a connected slot's application with 'args'.
void start_connected(TestSlot& slot, AppProcess& app, const std::vector<std::string>& args) {
  // The segment and the init data must be in place before the application starts, because it
  // connects during its init. The function returns void because gtest's ASSERT macros need that.
  ASSERT_TRUE(slot.create_mmap_segment());
  ASSERT_TRUE(slot.write_init_data(connected_init_data()));
  ASSERT_TRUE(app.start_app(args, slot));
  ASSERT_TRUE(app.wait_for("init rc=0 standalone=0", 10)) << app.output();
}

// True while 'pid' runs: it exists and is no zombie.
bool alive(int pid) {
  // Signal 0 delivers nothing and only probes the pid. Failures other than ESRCH, such as EPERM,
  // still mean that the process exists.
  if (kill(pid, 0) != 0 && errno == ESRCH) return false;
  // The stat line reads "pid (name) state ...", and the name may itself hold spaces or
  // parentheses, so the state is found from the last ')': in "12 (a) b) S 1" it is the character
  // two places on, 'S'. If the process ended since the probe, nothing is read and the result is
  // false.
  std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  std::size_t paren = stat.rfind(')');
  return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z';
}

// Looks about every 50 ms, so a timeout of 3 gives about 60 looks. A timeout of 0 returns false
// without looking.
bool wait_gone(int pid, double timeout) {
  for (double t = 0; t < timeout; t += 0.05) {
    if (!alive(pid)) return true;
    usleep(50000);
  }
  return false;
}

}  // namespace

TEST(TrickleE2E, TrickleUpAndUploadRequestsAreAnnouncedOnce) {
  TestSlot slot;
  // This directory lets "kavri_ufr_" + "x/../../" + escaped resolve to a path in the slot's
  // parent. Without it the open would fail on the missing component, and the test would pass even
  // if the name were not checked.
  ASSERT_TRUE(mkdir(slot.file("kavri_ufr_x").c_str(), 0755) == 0);
  // The pid keeps a file left by another run from being taken for an escaped request.
  const std::string escaped = "escaped_" + std::to_string(getpid());
  ASSERT_TRUE(slot.create_mmap_segment());
  // The client has not yet taken an earlier notice.
  ASSERT_TRUE(slot.shm()->trickle_up_out.send_msg("earlier"));
  ASSERT_TRUE(slot.write_init_data(connected_init_data()));
  AppProcess app;
  ASSERT_TRUE(app.start_app({"--trickle-up", "v1", "first", "--trickle-up", "v2", "second",
                             "--upload", "out.dat", "--upload", "x/../../" + escaped, "--upload",
                             "..", "--upload", "", "--upload", std::string(1100, 'n')},
                            slot));
  ASSERT_TRUE(app.wait_for("init rc=0 standalone=0", 10)) << app.output();
  // The four refusals come last in the output, so once they are seen the earlier calls have
  // finished and their files can be examined. -108 is ERR_FOPEN, for the name with slashes, "..",
  // the empty name and the overlong one.
  ASSERT_TRUE(app.wait_for("upload rc=-108\nupload rc=-108\nupload rc=-108\nupload rc=-108\n", 5))
      << app.output();
  EXPECT_TRUE(contains(app.output(), "trickle_up rc=0\ntrickle_up rc=0\nupload rc=0\n"))
      << app.output();
  // The second trickle-up replaced the first; the request file is empty.
  EXPECT_EQ("<variety>v2</variety>\nsecond", slot.read("trickle_up.xml"));
  EXPECT_TRUE(slot.exists("kavri_ufr_out.dat"));
  EXPECT_EQ("", slot.read("kavri_ufr_out.dat"));
  // No request escaped the slot or named a file elsewhere.
  EXPECT_FALSE(file_exists(slot.path() + "/../" + escaped));
  // The prefix joined to ".." and to "" would give these two names, which are ordinary legal file
  // names, so only the check in kavri_upload_file keeps them from being created.
  EXPECT_FALSE(slot.exists("kavri_ufr_.."));
  EXPECT_FALSE(slot.exists("kavri_ufr_"));

  // The full channel keeps the notice pending.
  app.pause_for(1.5);
  // The notice is tried once a second, so during the 1.5 s pause at least one attempt met the full
  // channel and had to put both flags back.
  EXPECT_EQ("earlier", slot.receive(slot.shm()->trickle_up_out, 0));
  // Both flags travel in one message, trickle first. Two trickle-ups give a single tag because the
  // flag only records that something is pending.
  EXPECT_EQ("<have_new_trickle_up/>\n<have_new_upload_file/>\n",
            slot.receive(slot.shm()->trickle_up_out, 3));
  EXPECT_EQ("", slot.receive(slot.shm()->trickle_up_out, 1.5));
}

TEST(TrickleE2E, TrickleUpNeedsItsOptionAndAcceptsAnEmptyText) {
  {
    TestSlot slot;
    AppProcess app;
    ASSERT_TRUE(
        app.start_app({"--no-trickle-up", "--trickle-up", "v", "text", "--seconds", "0.2"}, slot));
    EXPECT_EQ(0, app.wait_exit(20));
    // -191 is ERR_NO_OPTION, returned before the file is opened, so no file may appear.
    EXPECT_TRUE(contains(app.output(), "trickle_up rc=-191\n")) << app.output();
    EXPECT_FALSE(slot.exists("trickle_up.xml"));
  }
  {
    TestSlot slot;
    AppProcess app;
    ASSERT_TRUE(app.start_app({"--trickle-up", "v", "", "--seconds", "0.2"}, slot));
    EXPECT_EQ(0, app.wait_exit(20));
    EXPECT_TRUE(contains(app.output(), "trickle_up rc=0\n")) << app.output();
    // The empty text skips fwrite, which would return 0 for a zero-sized item and be mistaken for
    // a write error.
    EXPECT_EQ("<variety>v</variety>\n", slot.read("trickle_up.xml"));
  }
}

TEST(TrickleE2E, TrickleDownNamesAndUploadOutcomes) {
  TestSlot slot;
  // The hexadecimal value checks the number parsing: 0x10 must come out as 16 below. The next two
  // files fail in different ways, one with a tag but no number, the other with no tag.
  ASSERT_TRUE(write_file(slot.file("kavri_ufs_a"), "<status>0x10</status>\n"));
  ASSERT_TRUE(write_file(slot.file("kavri_ufs_b"), "<status>oops</status>\n"));
  ASSERT_TRUE(write_file(slot.file("kavri_ufs_c"), "no status here\n"));
  ASSERT_EQ(0,
            mkfifo(slot.file("kavri_ufs_fifo").c_str(), 0600));  // would block an open for reading
  ASSERT_EQ(0, mkdir(slot.file("kavri_ufs_dir").c_str(), 0755));
  // This name contains the mark too, so the test holds only while the directory scan passes over
  // names that start with a dot.
  ASSERT_TRUE(write_file(slot.file(".hidden_trickle_down"), "x"));
  ASSERT_TRUE(write_file(slot.file("msg_trickle_down_1"), "x"));
  AppProcess app;
  start_connected(slot, app, {"--poll-trickle-down", "--watch-upload", "a", "--watch-upload", "b"});
  ASSERT_TRUE(app.wait_for("trickle_down msg_trickle_down_1\n", 5)) << app.output();
  // kavri_ufs_a already exists, but status files are read only on the client's notice. Until then
  // the list has no entry and the answer is -161, ERR_NOT_FOUND.
  EXPECT_TRUE(contains(app.output(), "upload_status a=-161\n")) << app.output();

  // Text without a terminator is taken and ignored.
  send_unterminated(slot.shm()->trickle_down_in);
  app.pause_for(0.5);
  EXPECT_FALSE(slot.shm()->trickle_down_in.has_msg());

  // Once none is found the runtime stops looking until the client's notice.
  ASSERT_EQ(0, unlink(slot.file("msg_trickle_down_1").c_str()));
  // Wait for this before making the next file: the failed scan is what clears have_trickle_down. A
  // file made earlier could be found by a poll that still sees the flag set.
  ASSERT_TRUE(app.wait_for("trickle_down none\n", 5)) << app.output();
  ASSERT_TRUE(write_file(slot.file("trickle_down_2"), "x"));
  app.pause_for(0.5);
  EXPECT_FALSE(contains(app.output(), "trickle_down trickle_down_2")) << app.output();
  ASSERT_TRUE(slot.send(slot.shm()->trickle_down_in, "<have_trickle_down/>"));
  ASSERT_TRUE(app.wait_for("trickle_down trickle_down_2\n", 5)) << app.output();

  ASSERT_TRUE(slot.send(slot.shm()->trickle_down_in, "<upload_file_status/>"));
  ASSERT_TRUE(app.wait_for("upload_status a=16\n", 5)) << app.output();
  std::string err = slot.read("stderr.txt");
  // There are two newlines because fgets keeps the one from the file and the log format adds its
  // own.
  EXPECT_TRUE(contains(err, " handle_upload_file_status: can't parse <status>oops</status>\n\n"))
      << err;
  EXPECT_TRUE(contains(err, " handle_upload_file_status: can't parse no status here\n\n")) << err;
  EXPECT_TRUE(contains(err, " handle_file_upload_status: can't open kavri_ufs_fifo\n")) << err;
  EXPECT_TRUE(contains(err, " handle_file_upload_status: can't open kavri_ufs_dir\n")) << err;

  // A later outcome for the same name is appended; the earliest one counts.
  ASSERT_TRUE(write_file(slot.file("kavri_ufs_a"), "<status>3</status>\n"));
  ASSERT_TRUE(slot.send(slot.shm()->trickle_down_in, "<upload_file_status/>"));
  // A correct second pass changes nothing in the application's output, so the repeated fifo error
  // is used as the sign that it ran. Directory order is not fixed, so kavri_ufs_a may be read
  // after the fifo; the pause below leaves time for that and for another poll.
  for (int i = 0; i < 50 && count(slot.read("stderr.txt"), "can't open kavri_ufs_fifo") < 2; i++)
    usleep(100000);
  EXPECT_EQ(2u, count(slot.read("stderr.txt"), "can't open kavri_ufs_fifo"));
  app.pause_for(0.3);
  EXPECT_FALSE(contains(app.output(), "upload_status a=3")) << app.output();
  EXPECT_EQ(1u, count(app.output(), "upload_status b=")) << app.output();  // only its first -161
  EXPECT_EQ(-1, app.wait_exit(0));                                         // still running
}

TEST(GraphicsE2E, WithoutAProgramOnlyTheAddressesAreSent) {
  TestSlot slot;
  const std::string long_url(300, 'u');
  AppProcess app;
  // The steps of start_connected are written out here because the graphics request must be in the
  // channel before the application starts.
  ASSERT_TRUE(slot.create_mmap_segment());
  ASSERT_TRUE(slot.shm()->graphics_in.send_msg("<mode_window/>"));
  ASSERT_TRUE(slot.write_init_data(connected_init_data()));
  ASSERT_TRUE(app.start_app({"--web-url", long_url, "--remote-desktop", "host:5900"}, slot));
  ASSERT_TRUE(app.wait_for("init rc=0 standalone=0", 10)) << app.output();
  // The 300-character address arrives cut to 255 characters. The two addresses come as separate
  // messages, the second after the first has been taken.
  EXPECT_EQ("<web_graphics_url>" + long_url.substr(0, 255) + "</web_graphics_url>",
            slot.receive(slot.shm()->graphics_out, 5));
  EXPECT_EQ("<remote_desktop_addr>host:5900</remote_desktop_addr>",
            slot.receive(slot.shm()->graphics_out, 3));
  EXPECT_EQ("", slot.receive(slot.shm()->graphics_out, 1.5));
  EXPECT_TRUE(slot.shm()->graphics_in.has_msg());  // never read
}

TEST(GraphicsE2E, TheProgramFollowsTheClientsModes) {
  TestSlot slot;
  const std::string script = slot.file("gfx.sh");
  // "$$" is the shell's pid, and exec lets sleep take over that same process, so the logged pid is
  // the one to probe and kill. Without exec, sleep would be a child with another pid.
  ASSERT_TRUE(write_file(
      script, "#!/bin/sh\necho \"$$ $*\" >> " + slot.file("gfx.log") + "\nexec sleep 60\n"));
  ASSERT_EQ(0, chmod(script.c_str(), 0755));
  ASSERT_TRUE(write_file(slot.file("graphics_app"), "<soft_link>" + script + "</soft_link>\n"));
  AppProcess app;
  start_connected(slot, app, {"--web-url", "http://host/g"});
  MSG_CHANNEL& out = slot.shm()->graphics_out;
  MSG_CHANNEL& in = slot.shm()->graphics_in;

  // The first word is a hide; the address waits until the client takes it.
  app.pause_for(1.5);
  EXPECT_EQ("<mode_hide_graphics/>", slot.receive(out, 0));
  EXPECT_EQ("<web_graphics_url>http://host/g</web_graphics_url>", slot.receive(out, 2.5));

  // Each request is answered with its mode's tag; the log gets one line,
  // "<pid> <arguments>", per start.
  auto request = [&](const char* text) {
    // EXPECT is used because ASSERT cannot appear in a lambda that returns a value.
    EXPECT_TRUE(slot.send(in, text));
    return slot.receive(out, 5);
  };
  // Polls the log for up to about 5 s and returns its n-th line, counted from 1, or an empty
  // string if that start never came.
  auto started = [&](std::size_t n) {
    for (int i = 0; i < 100; i++) {
      std::vector<std::string> lines;
      std::istringstream log(slot.read("gfx.log"));
      for (std::string line; std::getline(log, line);) lines.push_back(line);
      if (lines.size() >= n) return lines[n - 1];
      usleep(50000);
    }
    return std::string();
  };
  // atoi stops at the space, so "4711 --fullscreen" gives 4711. An empty line gives 0, which the
  // ASSERT_GT checks below catch.
  auto pid_of = [](const std::string& line) { return std::atoi(line.c_str()); };

  send_unterminated(in);
  EXPECT_EQ("<mode_unsupported/>", slot.receive(out, 5));

  EXPECT_EQ("<mode_window/>", request("<mode_window/>"));
  std::string window = started(1);
  ASSERT_EQ(window.size(), window.find(' ') + 1) << window;  // no arguments
  EXPECT_EQ("<mode_window/>", request("<mode_window/>"));    // already running: not started again
  EXPECT_EQ("<mode_fullscreen/>", request("<mode_fullscreen/>"));
  std::string full = started(2);
  EXPECT_TRUE(contains(full, " --fullscreen")) << full;
  // Checked only after the fullscreen start was logged, so an extra start from the repeated window
  // request would show up as a third line.
  EXPECT_EQ(2u, count(slot.read("gfx.log"), "\n"));

  EXPECT_EQ("<mode_blankscreen/>", request("<mode_blankscreen/>"));
  EXPECT_TRUE(wait_gone(pid_of(full), 3));
  // Looked at only after the fullscreen program is gone, when the blank-screen request has taken
  // effect: it ends that program but leaves the window one running.
  EXPECT_TRUE(alive(pid_of(window)));
  // A hide stops both programs.
  EXPECT_EQ("<mode_fullscreen/>", request("<mode_fullscreen/>"));
  int second_full = pid_of(started(3));
  ASSERT_GT(second_full, 0);
  EXPECT_EQ("<mode_hide_graphics/>", request("<mode_hide_graphics/>"));
  EXPECT_TRUE(wait_gone(second_full, 3));
  EXPECT_TRUE(wait_gone(pid_of(window), 3));

  // A window program that ends by itself is reported as a hide.
  EXPECT_EQ("<mode_window/>", request("<mode_window/>"));
  int second_window = pid_of(started(4));
  // Must come before the kill: pid 0 would send SIGKILL to the test's own process group.
  ASSERT_GT(second_window, 0);
  kill(second_window, SIGKILL);
  EXPECT_EQ("<mode_hide_graphics/>", slot.receive(out, 3));

  // At exit the running programs are killed.
  EXPECT_EQ("<mode_fullscreen/>", request("<mode_fullscreen/>"));
  int last_full = pid_of(started(5));
  ASSERT_GT(last_full, 0);
  ASSERT_TRUE(slot.send(slot.shm()->control_in, "<quit/>"));
  EXPECT_EQ(0, app.wait_exit(10));
  // The application has exited by now and can no longer reap its child; alive counts a zombie as
  // gone, so the check does not depend on who reaps it.
  EXPECT_TRUE(wait_gone(last_full, 5));
}
