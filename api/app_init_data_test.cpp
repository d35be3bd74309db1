// api/app_init_data_test.cpp - reading, writing and copying the init data.
#include "api/app_init_data.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "lib/error_numbers.h"
#include "lib/str_util.h"
#include "test_support/test_util.h"

namespace {

// Checks the init data record by passing it through the writer and the reader in memory, and
// checks the start-up read with real files in a temporary directory. write_to_string and
// parse_string wrap the two functions in memory streams, the latter also catching standard error
// so that messages can be compared. heap_text supplies preferences the record can own and free.
// The last test works on the runtime's shared record and the process's working directory, so its
// steps depend on their order.
std::string write_to_string(const APP_INIT_DATA& aid) {
  char* buf = nullptr;
  size_t len = 0;
  FILE* f = open_memstream(&buf, &len);
  EXPECT_EQ(0, write_init_data_file(f, aid));
  // open_memstream brings buf and len up to date on a flush or close, so the stream is closed
  // before they are used. The buffer is then ours to free.
  std::fclose(f);
  std::string out(buf, len);
  std::free(buf);
  return out;
}

// Parses 'text'; the standard-error output goes to 'err' when given.
int parse_string(const std::string& text, APP_INIT_DATA& aid, std::string* err = nullptr) {
  // The stream is opened for reading only, so the text behind the const_cast is not written to.
  FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  testing::internal::CaptureStderr();
  int rc = parse_init_data_file(f, aid);
  // The capture ends before any check is made, so failure messages of the test itself stay out of
  // the captured text.
  std::string captured = testing::internal::GetCapturedStderr();
  if (err) *err = captured;
  std::fclose(f);
  return rc;
}

// Uses malloc because the record releases its preferences with std::free.
char* heap_text(const char* s) {
  char* p = static_cast<char*>(std::malloc(std::strlen(s) + 1));
  std::strcpy(p, s);
  return p;
}

}  // namespace

TEST(AppInitData, WriteThenReadGivesTheSameRecord) {
  APP_INIT_DATA aid;
  aid.major_version = 7;
  aid.minor_version = 1;
  aid.release = 3;
  aid.app_version = 42;
  bounded_copy(aid.app_name, "wrapper");
  bounded_copy(aid.user_name, "Ann & <Bob>");
  std::strcpy(aid.team_name, "t\"eam");
  bounded_copy(aid.project_dir, "/var/lib/kavri/projects/p");
  bounded_copy(aid.authenticator, "secret");
  bounded_copy(aid.wu_name, "wu_1");
  bounded_copy(aid.gpu_type, "nvidia");
  aid.project_preferences = heap_text("  <color>red</color>\n<nested>\n  <x>1</x>\n</nested>\n");
  aid.userid = 5;
  aid.hostid = 9;
  aid.slot = 3;
  aid.client_pid = 1234;
  aid.shm_key = -1;
  aid.wu_cpu_time = 12.5;
  aid.checkpoint_period = 60;
  aid.fraction_done_start = 0.5;
  aid.fraction_done_end = 0.75;
  aid.using_sandbox = true;
  aid.gpu_device_num = 2;
  aid.rsc_disk_bound = 1e9;

  std::string text = write_to_string(aid);
  EXPECT_NE(std::string::npos, text.find("<user_name>Ann &amp; &lt;Bob></user_name>\n"));
  EXPECT_LT(text.find("<team_name>"), text.find("<user_name>"));
  EXPECT_NE(std::string::npos, text.find("<project_preferences>\n  <color>red</color>\n"));
  EXPECT_NE(std::string::npos, text.find("<wu_cpu_time>12.500000</wu_cpu_time>\n"));
  EXPECT_EQ(std::string::npos, text.find("<symstore>"));  // empty texts are left out
  EXPECT_EQ(0u, text.find("<app_init_data>\n<major_version>7</major_version>\n"));

  APP_INIT_DATA back;
  std::string err;
  ASSERT_EQ(0, parse_string(text, back, &err));
  EXPECT_EQ("", err);
  EXPECT_EQ(7, back.major_version);
  EXPECT_EQ(3, back.release);
  EXPECT_EQ(42, back.app_version);
  EXPECT_STREQ("wrapper", back.app_name);
  EXPECT_STREQ("Ann & <Bob>", back.user_name);
  EXPECT_STREQ("t\"eam", back.team_name);
  EXPECT_STREQ("/var/lib/kavri/projects/p", back.project_dir);
  EXPECT_STREQ("secret", back.authenticator);
  EXPECT_STREQ("nvidia", back.gpu_type);
  // The text is kept as it stands in the file, the line feed that the
  // writer puts after the start tag included.
  ASSERT_NE(nullptr, back.project_preferences);
  EXPECT_EQ("\n" + std::string(aid.project_preferences), back.project_preferences);
  EXPECT_EQ(1234, back.client_pid);
  EXPECT_EQ(-1, back.shm_key);
  EXPECT_DOUBLE_EQ(12.5, back.wu_cpu_time);
  EXPECT_DOUBLE_EQ(0.5, back.fraction_done_start);
  EXPECT_DOUBLE_EQ(0.75, back.fraction_done_end);
  EXPECT_TRUE(back.using_sandbox);
  EXPECT_FALSE(back.vbox_window);
  EXPECT_EQ(2, back.gpu_device_num);
  EXPECT_DOUBLE_EQ(1e9, back.rsc_disk_bound);
  // A second round gives the same bytes, except that the stored text now
  // begins with the line feed that was read after the start tag.
  std::string again = text;
  again.insert(again.find("<project_preferences>\n") + std::strlen("<project_preferences>\n"),
               "\n");
  EXPECT_EQ(again, write_to_string(back));
}

TEST(AppInitData, ReaderDefaultsAndSkipping) {
  APP_INIT_DATA aid;
  std::string err;
  ASSERT_EQ(0,
            parse_string(
                "<?xml version=\"1.0\"?>\n<app_init_data>\n"
                "<unknown><deep><deeper>1</deeper></deep><slot>99</slot></unknown>\n"
                "<host_info><p_ncpus>4</p_ncpus></host_info>\n"
                "<global_preferences><run_on_batteries>0</run_on_batteries></global_preferences>\n"
                "<proxy_info><http_server_port>80</http_server_port></proxy_info>\n"
                "stray text\n"
                "<slot>4</slot>\n<client_pid>77</client_pid>\n"
                "</app_init_data>\n",
                aid, &err));
  EXPECT_EQ("unexpected text in init_data.xml: stray text\n", err);
  EXPECT_EQ(4, aid.slot);  // not the 99 inside the skipped element
  EXPECT_EQ(77, aid.client_pid);
  EXPECT_EQ(0, aid.shm_key);  // absent key: 0, not the mapped-file value
  EXPECT_DOUBLE_EQ(0, aid.fraction_done_start);
  EXPECT_DOUBLE_EQ(1, aid.fraction_done_end);
  EXPECT_EQ(-1, aid.gpu_device_num);
  EXPECT_EQ(nullptr, aid.project_preferences);
}

// Each way the reader can fail on its input gives the same code, so the message is what tells the
// cases apart.
TEST(AppInitData, ReaderErrors) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"<other_root><slot>1</slot></other_root>", "no start tag in app init data\n"},
      {"", "no start tag in app init data\n"},
      {"<app_init_data><slot>3</slot>", "parse_init_data_file: no end tag\n"},
      {"<app_init_data><project_preferences><a/>", ""},  // the copy fails: its own error
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    APP_INIT_DATA aid;
    std::string err;
    EXPECT_EQ(ERR_XML_PARSE, parse_string(c.text, aid, &err));
    // Searching for an empty text succeeds at position 0, so the case without a message is checked
    // by its return code alone.
    EXPECT_NE(std::string::npos, err.find(c.message)) << err;
  }
  // What was read before the end stays in the record.
  APP_INIT_DATA aid;
  parse_string("<app_init_data><slot>3</slot>", aid);
  EXPECT_EQ(3, aid.slot);
}

TEST(AppInitData, BadValuesLeaveDefaultsAndReadingGoesOn) {
  APP_INIT_DATA aid;
  ASSERT_EQ(
      0, parse_string(
             "<app_init_data><slot>abc</slot><shm_key>12x</shm_key>"
             "<app_name>" +
                 std::string(400, 'n') +
                 "</app_name>"
                 "<checkpoint_period>1e999</checkpoint_period><hostid>8</hostid></app_init_data>",
             aid));
  EXPECT_EQ(0, aid.slot);
  EXPECT_EQ(0, aid.shm_key);
  EXPECT_EQ(std::string(255, 'n'), aid.app_name);  // cut to the field
  EXPECT_EQ(8, aid.hostid);
}

TEST(AppInitData, CopyOwnsItsPreferences) {
  APP_INIT_DATA a;
  a.project_preferences = heap_text("<p>1</p>\n");
  a.slot = 6;
  APP_INIT_DATA b(a);
  APP_INIT_DATA c;
  // c starts with a text of its own, so the assignment has to replace an owned pointer and not
  // just fill a null one.
  c.project_preferences = heap_text("old");
  c = a;
  // The source text is freed before the copies are read; had b or c shared the pointer, they would
  // now refer to freed memory.
  a.free_project_preferences();
  ASSERT_NE(nullptr, b.project_preferences);
  EXPECT_STREQ("<p>1</p>\n", b.project_preferences);
  EXPECT_STREQ("<p>1</p>\n", c.project_preferences);
  EXPECT_EQ(6, c.slot);
  // Assigning through a reference reaches the same-address test in copy, after which the text must
  // still be there.
  APP_INIT_DATA& self = c;
  c = self;
  EXPECT_STREQ("<p>1</p>\n", c.project_preferences);
  APP_INIT_DATA none(a);  // a null text copies as null
  EXPECT_EQ(nullptr, none.project_preferences);
}

TEST(AppInitData, SlotFileMissingOrBroken) {
  kavri_test::ScopedTempDir dir;
  char old_cwd[1024];
  ASSERT_NE(nullptr, getcwd(old_cwd, sizeof old_cwd));
  ASSERT_EQ(0, chdir(dir.path().c_str()));

  testing::internal::CaptureStderr();
  EXPECT_EQ(ERR_FOPEN, kavri_parse_init_data_file());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos,
            err.find(" Can't open init data file - running in standalone mode\n"))
      << err;
  EXPECT_DOUBLE_EQ(300, runtime_init_data().checkpoint_period);

  ASSERT_TRUE(kavri_test::write_file("init_data.xml", "<app_init_data><slot>2</slot>"));
  testing::internal::CaptureStderr();
  EXPECT_EQ(ERR_XML_PARSE, kavri_parse_init_data_file());
  err = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos,
            err.find(" Can't parse init data file - running in standalone mode\n"))
      << err;

  ASSERT_TRUE(
      kavri_test::write_file("init_data.xml", "<app_init_data><slot>2</slot></app_init_data>"));
  EXPECT_EQ(0, kavri_parse_init_data_file());
  EXPECT_EQ(2, runtime_init_data().slot);
  EXPECT_DOUBLE_EQ(0, runtime_init_data().checkpoint_period);
  ASSERT_EQ(0, chdir(old_cwd));
}
