// api/init_data_file_test.cpp - reading, writing and copying the init data.
#include "api/init_data_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "lib/error_numbers.h"
#include "lib/str_util.h"
#include "test_support/record_compare.h"
#include "test_support/test_util.h"

namespace {

// Runs the writer on a stream in memory, so the string that comes back holds exactly the bytes a
// file would get. The tests use it to inspect the output and to feed it back through parse_string.
std::string write_to_string(const APP_INIT_DATA& aid) {
  char* buf = nullptr;
  size_t len = 0;
  FILE* f = open_memstream(&buf, &len);
  EXPECT_EQ(0, write_init_data_file(f, aid));
  // The stream must be closed before buf and len are used, because open_memstream settles both
  // only on a flush or close. The buffer then belongs to the caller, hence the free once it is
  // copied.
  std::fclose(f);
  std::string out(buf, len);
  std::free(buf);
  return out;
}

// Parses 'text'; the standard-error output goes to 'err' when given.
int parse_string(const std::string& text, APP_INIT_DATA& aid, std::string* err = nullptr) {
  // The stream reads straight from the storage of 'text', so the string must outlive it. Mode "r"
  // never writes, which is what makes the const_cast permissible. ReaderErrors passes a document
  // of no characters, so fmemopen must accept a size of 0 here.
  FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  // Google Test allows one capture of standard error at a time, so a caller must not have its own
  // capture open around this helper.
  testing::internal::CaptureStderr();
  int rc = parse_init_data_file(f, aid);
  std::string captured = testing::internal::GetCapturedStderr();
  if (err) *err = captured;
  std::fclose(f);
  return rc;
}

// The extra byte is for the terminating zero. Callers store the pointer in project_preferences and
// from then on release it only through the record.
char* heap_text(const char* s) {
  char* p = static_cast<char*>(std::malloc(std::strlen(s) + 1));
  std::strcpy(p, s);
  return p;
}

// Proxy credentials that must never appear in a message.
const char* const SECRETS[] = {"AnnUserX", "Pa55&<word>", "BobSocksY", "S0cks!pass"};

// An init data record whose host, proxy and preference records all hold
// values other than their cleared ones.
void fill_nested(APP_INIT_DATA& aid) {
  HOST_INFO& h = aid.host_info;
  h.timezone = 7200;
  std::snprintf(h.domain_name, sizeof h.domain_name, "node3");
  h.p_ncpus = 8;
  std::snprintf(h.p_vendor, sizeof h.p_vendor, "GenuineIntel");
  // The angle brackets and the ampersand make the round trip depend on the writer escaping host
  // text and the reader undoing it.
  std::snprintf(h.p_model, sizeof h.p_model, "Xeon <Gold> & Co");
  std::snprintf(h.p_features, sizeof h.p_features, "fpu sse2 avx512f");
  h.p_fpops = 4e9;
  h.m_nbytes = 17179869184.0;
  h.m_swap = 1073741824.0;
  h.d_total = 5e11;
  h.d_free = 1.25e11;
  std::snprintf(h.os_name, sizeof h.os_name, "Linux");
  std::snprintf(h.os_version, sizeof h.os_version, "Debian GNU/Linux 12 (bookworm) 6.1.0");
  // The ATI record has to be filled before it is passed to add. A cleared list already has one
  // slot, so this entry lands at index 1 and brings n_slots to 2, which
  // NestedRecordsWrittenAndReadBack checks.
  h.coprocs.ati.fake(4.0 * 1048576 * 1024, 3.0 * 1048576 * 1024, 1);
  h.coprocs.add(h.coprocs.ati);

  PROXY_INFO& p = aid.proxy_info;
  p.present = p.use_http_proxy = p.use_http_auth = p.use_socks_proxy = true;
  std::snprintf(p.http_server_name, sizeof p.http_server_name, "proxy.lan");
  p.http_server_port = 3128;
  // The credentials come from SECRETS so that holds_a_secret looks for the same strings that the
  // record holds. Passing them through "%s" keeps them data, not a format.
  std::snprintf(p.http_user_name, sizeof p.http_user_name, "%s", SECRETS[0]);
  std::snprintf(p.http_user_passwd, sizeof p.http_user_passwd, "%s", SECRETS[1]);
  std::snprintf(p.socks_server_name, sizeof p.socks_server_name, "socks.lan");
  p.socks_server_port = 1080;
  std::snprintf(p.socks5_user_name, sizeof p.socks5_user_name, "%s", SECRETS[2]);
  std::snprintf(p.socks5_user_passwd, sizeof p.socks5_user_passwd, "%s", SECRETS[3]);
  std::snprintf(p.no_proxy, sizeof p.no_proxy, "localhost");

  GLOBAL_PREFS& g = aid.global_prefs;
  g.mod_time = 1600000000;
  g.run_on_batteries = false;
  g.run_if_user_active = false;
  g.confirm_before_connecting = false;
  g.network_wifi_only = true;
  g.cpu_usage_limit = 60;
  g.disk_max_used_gb = 25;
  g.ram_max_used_busy_frac = 0.4;
  g.max_ncpus = 4;
  // The start hour is greater than the end hour, so the round trip also shows that such a pair is
  // neither swapped nor refused.
  g.cpu_times.start_hour = 22;
  g.cpu_times.end_hour = 6;
  // The first argument is the index of the day. 6 is the last one accepted: FailedNestedRecords
  // shows that a document with day 7 is refused.
  g.cpu_times.week.set(6, 0, 24);
  g.net_times.week.set(1, 1, 5);
}

// A match needs a whole credential, spelled as it stands in SECRETS; an escaped or shortened form
// does not count.
bool holds_a_secret(const std::string& text) {
  for (const char* s : SECRETS) {
    if (text.find(s) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

// Fills the flat fields, writes them, checks the layout of the text, then reads it back and writes
// it a second time. The values differ from what the reader sets by itself (0.5 and 0.75 against 0
// and 1 for the fractions, for example), so a field that was not read would show up.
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
  // Nested elements and line feeds are used because this text is carried as raw markup, not
  // escaped like the other strings.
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
  // Only the ampersand and the opening bracket are escaped; the closing bracket stays as it is.
  // "Ann & <Bob>" therefore ends in a plain ">" before the end tag.
  EXPECT_NE(std::string::npos, text.find("<user_name>Ann &amp; &lt;Bob></user_name>\n"));
  EXPECT_LT(text.find("<team_name>"), text.find("<user_name>"));
  EXPECT_NE(std::string::npos, text.find("<project_preferences>\n  <color>red</color>\n"));
  EXPECT_NE(std::string::npos, text.find("<wu_cpu_time>12.500000</wu_cpu_time>\n"));
  EXPECT_EQ(std::string::npos, text.find("<symstore>"));  // empty texts are left out
  // Position 0 means that the document starts with the root element: the writer puts no XML
  // declaration before it, though the reader accepts one.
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
  // The insertion point is just after the line feed that follows the start tag. The writer adds
  // that line feed and the reader keeps it as part of the text, so each round of reading and
  // writing makes the text one line feed longer.
  again.insert(again.find("<project_preferences>\n") + std::strlen("<project_preferences>\n"),
               "\n");
  EXPECT_EQ(again, write_to_string(back));
}

// One document mixes an XML declaration, an unknown element with a known name inside it, the three
// nested records and loose text. The slot and process id come last, so they are right only if the
// reader resumed at the correct place after each of these.
TEST(AppInitData, ReaderDefaultsAndSkipping) {
  APP_INIT_DATA aid;
  std::string err;
  ASSERT_EQ(0,
            parse_string(
                "<?xml version=\"1.0\"?>\n<app_init_data>\n"
                "<unknown><deep><deeper>1</deeper></deep><slot>99</slot></unknown>\n"
                "<host_info><p_ncpus>4</p_ncpus></host_info>\n"
                "<global_preferences><run_on_batteries>1</run_on_batteries></global_preferences>\n"
                "<proxy_info><http_server_port>81</http_server_port></proxy_info>\n"
                "stray text\n"
                "<slot>4</slot>\n<client_pid>77</client_pid>\n"
                "</app_init_data>\n",
                aid, &err));
  // Loose text is reported without its surrounding white space and does not change the return
  // code.
  EXPECT_EQ("unexpected text in init_data.xml: stray text\n", err);
  EXPECT_EQ(4, aid.slot);  // not the 99 inside the skipped element
  EXPECT_EQ(77, aid.client_pid);
  EXPECT_EQ(0, aid.shm_key);  // absent key: 0, not the mapped-file value
  EXPECT_DOUBLE_EQ(0, aid.fraction_done_start);
  EXPECT_DOUBLE_EQ(1, aid.fraction_done_end);
  EXPECT_EQ(-1, aid.gpu_device_num);
  EXPECT_EQ(nullptr, aid.project_preferences);
  EXPECT_EQ(4, aid.host_info.p_ncpus);
  EXPECT_TRUE(aid.global_prefs.run_on_batteries);
  EXPECT_FALSE(aid.global_prefs.run_if_user_active);  // read as a file gives it
  EXPECT_EQ(81, aid.proxy_info.http_server_port);
  EXPECT_EQ(0, aid.proxy_info.socks_server_port);
}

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
    // The code is the same for a wrong root, an empty document and a missing end tag; only the
    // message tells them apart.
    EXPECT_EQ(ERR_XML_PARSE, parse_string(c.text, aid, &err));
    EXPECT_NE(std::string::npos, err.find(c.message)) << err;
  }
  // What was read before the end stays in the record.
  APP_INIT_DATA aid;
  // The result is left unchecked because the loop above has covered this document. The slot is
  // filled in despite the error, so a caller has to go by the return code, not by the contents of
  // the record.
  parse_string("<app_init_data><slot>3</slot>", aid);
  EXPECT_EQ(3, aid.slot);
}

// A value that cannot be used costs only its own field. "abc" has no digits, "12x" is refused
// whole instead of being read as 12, and 1e999 is beyond the range of a double; the hostid that
// follows them is still read.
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
  // 400 characters come back as 255, with the last byte of the field left for the terminating
  // zero. The cut is not an error: the return code is 0.
  EXPECT_EQ(std::string(255, 'n'), aid.app_name);  // cut to the field
  EXPECT_EQ(8, aid.hostid);
}

TEST(AppInitData, CopyOwnsItsPreferences) {
  APP_INIT_DATA a;
  a.project_preferences = heap_text("<p>1</p>\n");
  a.slot = 6;
  APP_INIT_DATA b(a);
  APP_INIT_DATA c;
  // The target already has a text of its own, so the assignment has to replace an existing buffer,
  // a case the copy constructor never meets.
  c.project_preferences = heap_text("old");
  c = a;
  // The source text is released before the copies are looked at. If b or c merely shared the
  // pointer, the checks below would not find the text.
  a.free_project_preferences();
  ASSERT_NE(nullptr, b.project_preferences);
  EXPECT_STREQ("<p>1</p>\n", b.project_preferences);
  EXPECT_STREQ("<p>1</p>\n", c.project_preferences);
  EXPECT_EQ(6, c.slot);
  APP_INIT_DATA& self = c;
  // Self-assignment: an operator that dropped the target's text before copying the source's would
  // lose it here, since both are the same object.
  c = self;
  EXPECT_STREQ("<p>1</p>\n", c.project_preferences);
  // This depends on free_project_preferences having left a null pointer in 'a' further up.
  APP_INIT_DATA none(a);  // a null text copies as null
  EXPECT_EQ(nullptr, none.project_preferences);
}

// Takes the runtime's record through three states in order: no file, a file cut short, a complete
// file. The order matters, since the last step shows that values from the earlier ones do not
// linger.
TEST(AppInitData, SlotFileMissingOrBroken) {
  kavri_test::ScopedTempDir dir;
  char old_cwd[1024];
  // The reader opens its file relative to the working directory, which the whole process shares.
  // The old one is kept so that it can be restored at the end, before the temporary directory goes
  // out of scope.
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
  // The period of 300 set by the first attempt is gone. It stands in for a file that was not read;
  // a file that parses but lacks the element gives 0.
  EXPECT_DOUBLE_EQ(0, runtime_init_data().checkpoint_period);
  ASSERT_EQ(0, chdir(old_cwd));
}

TEST(AppInitData, NestedRecordsWrittenAndReadBack) {
  APP_INIT_DATA aid;
  aid.slot = 2;
  fill_nested(aid);
  std::string text = write_to_string(aid);
  // Host, proxy and preferences come last, in that order.
  std::size_t host = text.find("<host_info>\n");
  std::size_t proxy = text.find("<proxy_info>\n");
  std::size_t prefs = text.find("<global_preferences>\n");
  ASSERT_NE(std::string::npos, host);
  // The flat fields come before the nested records, and vbox_window serves as the sample for them.
  EXPECT_LT(text.find("<vbox_window>"), host);
  EXPECT_LT(host, proxy);
  EXPECT_LT(proxy, prefs);
  EXPECT_LT(prefs, text.find("</app_init_data>\n"));
  EXPECT_NE(std::string::npos, text.find("    <domain_name>node3</domain_name>\n"));
  EXPECT_NE(std::string::npos, text.find("<coproc_ati>"));
  EXPECT_NE(std::string::npos,
            text.find("<http_user_passwd>Pa55&amp;&lt;word></http_user_passwd>"));

  APP_INIT_DATA back;
  std::string err;
  ASSERT_EQ(0, parse_string(text, back, &err));
  EXPECT_EQ("", err);
  EXPECT_EQ(2, back.slot);
  // The diff helpers return a description of the differences, so an empty result means that the
  // records agree and a failure prints which fields do not.
  EXPECT_EQ("", kavri_test::diff_host_info(aid.host_info, back.host_info));
  // The autodetection settings are not read (the reader starts them at 0).
  PROXY_INFO want_proxy = aid.proxy_info;
  // Only the expected copy is changed; 'aid' itself stays as it was written.
  want_proxy.autodetect_port = 0;
  EXPECT_EQ("", kavri_test::diff_proxy_info(want_proxy, back.proxy_info));
  EXPECT_EQ("", kavri_test::diff_written_prefs(aid.global_prefs, back.global_prefs));
  // The coprocessors are reached through the host record.
  EXPECT_EQ(2, back.host_info.coprocs.n_slots);
  EXPECT_STREQ("ATI", back.host_info.coprocs.slots[1].type);
  EXPECT_EQ(1, back.host_info.coprocs.ati.count);
  // The bytes match exactly here because the record has no project_preferences, the one text that
  // grows by a line feed on each round.
  EXPECT_EQ(text, write_to_string(back));
}

TEST(AppInitData, FailedNestedRecords) {
  struct Case {
    const char* what;
    std::string text;
    int rc;
    int slot;         // the slot number read
    const char* err;  // part of the messages, or null
  };
  // A password so long that the tokenizer gives up inside it twice: the
  // reading goes on after the failed record, and its rest is not printed.
  const std::string long_secret = std::string(262144 + 4096, 'S') + std::string(10, 'T') +
                                  "TailOfTheSecret" + std::string(10, 'T');
  // The slot element is placed to show how far the reading got. It follows the failing
  // preferences, so 0 means the reading stopped there; it follows the overlong host and proxy
  // tokens, so 4 means the reading went on; in the cut documents it comes first and is kept.
  const Case cases[] = {
      // Preferences that fail end the reading.
      {"day without its number",
       "<app_init_data><global_preferences><day_prefs><start_hour>1</start_hour>"
       "</day_prefs></global_preferences><slot>5</slot></app_init_data>",
       ERR_XML_PARSE, 0, nullptr},
      {"day out of the week",
       "<app_init_data><global_preferences><day_prefs><day_of_week>7</day_of_week>"
       "</day_prefs></global_preferences><slot>5</slot></app_init_data>",
       ERR_XML_PARSE, 0, nullptr},
      // A host or proxy record that fails does not.
      {"host record cut", "<app_init_data><slot>3</slot><host_info><p_ncpus>2</p_ncpus>",
       ERR_XML_PARSE, 3, "parse_init_data_file: no end tag\n"},
      {"proxy record cut", "<app_init_data><slot>3</slot><proxy_info><no_proxy>x</no_proxy>",
       ERR_XML_PARSE, 3, "parse_init_data_file: no end tag\n"},
      {"host token too long",
       "<app_init_data><host_info><x>" + std::string(5000, 'x') +
           "</x><p_ncpus>2</p_ncpus></host_info><slot>4</slot></app_init_data>",
       0, 4, "unexpected text in init_data.xml: xxx"},
      {"proxy password too long",
       "<app_init_data><proxy_info><http_user_passwd>" + long_secret +
           "</http_user_passwd></proxy_info><slot>4</slot></app_init_data>",
       0, 4, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    APP_INIT_DATA aid;
    std::string err;
    EXPECT_EQ(c.rc, parse_string(c.text, aid, &err));
    EXPECT_EQ(c.slot, aid.slot);
    if (c.err != nullptr) {
      EXPECT_NE(std::string::npos, err.find(c.err)) << err.substr(0, 200);
    } else {
      // A null 'err' demands that nothing at all was printed. The cut to 200 characters does not
      // weaken that, and it keeps a failure report short when the input runs to hundreds of
      // thousands of characters.
      EXPECT_EQ("", err.substr(0, 200));
    }
    // This search covers the complete output, not only its first 200 characters.
    EXPECT_EQ(std::string::npos, err.find("TailOfTheSecret")) << err.substr(0, 200);
  }

  // The preferences of the venue named "" end their reading at its end tag;
  // the rest of their element is not read as init data.
  APP_INIT_DATA aid;
  std::string err;
  ASSERT_EQ(0, parse_string("<app_init_data><global_preferences><venue name=\"\">"
                            "<disk_interval>5</disk_interval></venue><shm_key>9</shm_key>stray"
                            "</global_preferences><slot>3</slot></app_init_data>",
                            aid, &err));
  // The 9 stands inside global_preferences, after the venue has ended the preference reading.
  // Taking it would mean that the remainder of that element had been treated as top-level content;
  // the slot after the end tag is still read.
  EXPECT_EQ(0, aid.shm_key);
  EXPECT_EQ(3, aid.slot);
  EXPECT_EQ(5, aid.global_prefs.disk_interval);
  EXPECT_EQ("", err);
}

TEST(AppInitData, ClearAndCopyCoverTheNestedRecords) {
  APP_INIT_DATA a;
  fill_nested(a);
  a.project_preferences = heap_text("<p/>");
  // This form calls the copy constructor, not the assignment operator.
  APP_INIT_DATA b = a;
  // The copy holds its own records: changing the source leaves it alone.
  a.host_info.coprocs.ati.count = 0;
  a.host_info.p_ncpus = 1;
  a.proxy_info.http_server_port = 1;
  a.global_prefs.cpu_times.week.unset(6);
  EXPECT_EQ(1, b.host_info.coprocs.ati.count);
  EXPECT_EQ(8, b.host_info.p_ncpus);
  EXPECT_EQ(3128, b.proxy_info.http_server_port);
  EXPECT_TRUE(b.global_prefs.cpu_times.week.days[6].present);
  // Compares the addresses, not the characters: each record must have a buffer of its own.
  EXPECT_NE(a.project_preferences, b.project_preferences);

  // The text is released before clear, so the test does not depend on what clear does with the
  // pointer.
  b.free_project_preferences();
  b.clear();
  EXPECT_EQ("", kavri_test::diff_host_info(HOST_INFO(), b.host_info));
  // A cleared list is not empty but keeps one slot, so added coprocessors start at index 1.
  EXPECT_EQ(1, b.host_info.coprocs.n_slots);
  EXPECT_EQ("", kavri_test::diff_proxy_info(PROXY_INFO(), b.proxy_info));
  EXPECT_EQ(80, b.proxy_info.http_server_port);
  EXPECT_EQ("", kavri_test::diff_written_prefs(GLOBAL_PREFS(), b.global_prefs));
  EXPECT_TRUE(b.global_prefs.run_on_batteries);  // the defaults, not cleared flags
  EXPECT_EQ(100, b.global_prefs.cpu_usage_limit);
}

TEST(AppInitData, NoMessageHoldsACredential) {
  APP_INIT_DATA aid;
  fill_nested(aid);
  std::string good = write_to_string(aid);
  // Each cut ends just before the tag it looks for. Should the writer stop producing one of these
  // tags, find would return npos and substr would give the whole document, so the names here must
  // follow the writer.
  std::string shapes[] = {
      good, good.substr(0, good.find("</http_user_passwd>")),  // cut inside a password
      good.substr(0, good.find("<no_proxy>")),                 // cut after the credentials
  };
  // Credentials in the wrong places or shapes: at the top level, inside
  // unknown elements, with markup inside them.
  const std::string s = SECRETS[3];
  const std::string odd[] = {
      "<app_init_data><http_user_passwd>" + s + "</http_user_passwd></app_init_data>",
      "<app_init_data><proxy_info><http_user_passwd>" + s +
          "<b/></http_user_passwd></proxy_info></app_init_data>",
      "<app_init_data><proxy_info><http_user_passwd><b>" + s +
          "</b></http_user_passwd></proxy_info></app_init_data>",
      "<app_init_data><authenticator>" + s + "<x/></authenticator></app_init_data>",
      "<app_init_data><authenticator>" + s + std::string(400, 'a') +
          "</authenticator></app_init_data>",
      "<app_init_data><proxy_info>" + s + "</proxy_info></app_init_data>",
  };
  for (const std::string& doc : shapes) {
    APP_INIT_DATA back;
    std::string err;
    // The return code is ignored on purpose: some documents are complete and others are cut, and
    // the messages are what counts.
    parse_string(doc, back, &err);
    EXPECT_FALSE(holds_a_secret(err)) << err;
  }
  for (const std::string& doc : odd) {
    APP_INIT_DATA back;
    std::string err;
    parse_string(doc, back, &err);
    EXPECT_FALSE(holds_a_secret(err)) << err;
  }
}

// A text run repeated for every element of a hostile file is printed a
// few times, then counted in one line.
TEST(AppInitData, RepeatedUnexpectedTextIsCounted) {
  std::string text = "<app_init_data>";
  // Each pass adds one loose run and one element. The element separates the runs, so the reader
  // meets 100 of them instead of a single long one.
  for (int i = 0; i < 100; ++i) text += "junk<slot>3</slot>";
  text += "</app_init_data>";
  APP_INIT_DATA aid;
  std::string err;
  EXPECT_EQ(0, parse_string(text, aid, &err));
  EXPECT_EQ(3, aid.slot);
  std::size_t lines = 0;
  for (std::size_t p = err.find("unexpected text in init_data.xml: junk\n"); p != std::string::npos;
       p = err.find("unexpected text in init_data.xml: junk\n", p + 1)) {
    ++lines;
  }
  // 5 printed runs and the 95 in the closing line add up to the 100 in the document. A change to
  // the reader's limit has to change both numbers.
  EXPECT_EQ(5u, lines) << err;
  EXPECT_NE(std::string::npos,
            err.find("95 more runs of unexpected text in init_data.xml not shown\n"))
      << err;
}
