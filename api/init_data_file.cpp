// api/init_data_file.cpp - the init data the client writes into the slot.
#include "api/init_data_file.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "api/runtime_state.h"
#include "lib/error_numbers.h"
#include "lib/file_open.h"
#include "lib/global_prefs_xml.h"
#include "lib/host_info_xml.h"
#include "lib/message_repeats.h"
#include "lib/miofile.h"
#include "lib/msg_prefix.h"
#include "lib/proxy_info_xml.h"
#include "lib/slot_files.h"
#include "lib/str_util.h"
#include "lib/tag_parse.h"
#include "lib/xml_escape.h"
#include "lib/xml_parser.h"

// Declared in api/runtime_state.h, for the test hooks.
APP_INIT_DATA g_aid;

namespace {

// Returns a malloc'd copy that the caller owns, to be released with free(). Null comes back both
// for null input and for a failed allocation; an empty text still gets a block of one byte for its
// NUL, so empty and absent stay distinct.
char* dup_text(const char* text) noexcept {
  if (text == nullptr) return nullptr;
  std::size_t n = std::strlen(text) + 1;
  char* p = static_cast<char*>(std::malloc(n));
  if (p != nullptr) std::memcpy(p, text, n);
  return p;
}

// The text elements of the record, each with its array size.
struct TEXT_FIELD {
  const char* name;
  char* dest;
  // The size of the whole array, terminating NUL included, as taken by sizeof in the table.
  int len;
};

// Reads the project preferences: the raw characters up to the end tag,
// unchanged (white space included), as the client wrote them.
int read_project_preferences(FILE* f, APP_INIT_DATA& aid) noexcept {
  std::string text;
  // Reads from the FILE itself and not through the parser. This works only while both use the same
  // stream and the parser has taken nothing beyond the start tag.
  int rc = copy_element_contents(f, "</project_preferences>", text);
  if (rc) return rc;
  // Released first, so that a second preferences element in one file replaces the earlier text
  // without leaking it.
  aid.free_project_preferences();
  aid.project_preferences = dup_text(text.c_str());
  // The source is never null here, so a null result can only mean that the allocation failed; an
  // empty element gives an empty text and 0.
  return aid.project_preferences == nullptr ? ERR_MALLOC : 0;
}

}  // namespace

// copy() frees whatever text this object holds, so project_preferences must already be null from
// its member initializer when this body runs.
APP_INIT_DATA::APP_INIT_DATA(const APP_INIT_DATA& other) noexcept { copy(other); }

APP_INIT_DATA& APP_INIT_DATA::operator=(const APP_INIT_DATA& other) noexcept {
  copy(other);
  return *this;
}

APP_INIT_DATA::~APP_INIT_DATA() { free_project_preferences(); }

void APP_INIT_DATA::free_project_preferences() noexcept {
  std::free(project_preferences);
  // Resetting the pointer makes a repeated call harmless, since free() accepts null; the
  // destructor relies on this after an explicit release.
  project_preferences = nullptr;
}

void APP_INIT_DATA::clear() noexcept {
  // Drops the pointer without freeing it, so a caller whose record may own a text must call
  // free_project_preferences() first, as both callers in this file do. Otherwise the block is
  // lost.
  project_preferences = nullptr;
  *this = APP_INIT_DATA{};  // the new record has no text to copy
}

void APP_INIT_DATA::copy(const APP_INIT_DATA& other) noexcept {
  // Self-assignment ends here, because memcpy must not be given overlapping objects.
  if (this == &other) return;
  // Duplicated before anything in this object changes. If the allocation fails, the copy simply
  // has no preferences; no error is reported.
  char* prefs = dup_text(other.project_preferences);
  // Must come before the memcpy, which overwrites the only pointer to the old text.
  free_project_preferences();
  // Every member but the owned text is plain data, copied whole; the
  // copied pointer is replaced by our own copy at once.
  std::memcpy(static_cast<void*>(this), static_cast<const void*>(&other), sizeof *this);
  project_preferences = prefs;
}

namespace {

// parse_init_data_file, counting its "unexpected text" lines in
// 'unexpected_text' and printing only the first few; with 'quiet' none of
// its lines.
int parse_init_data_counted(FILE* f, APP_INIT_DATA& aid, MESSAGE_REPEATS& unexpected_text,
                            bool quiet) noexcept {
  MIOFILE mf;
  mf.init_file(f);
  XML_PARSER xp(&mf);
  // Nothing in 'aid' is touched until the start tag is found, so after this early failure the
  // caller's record still has its former contents.
  if (!xp.parse_start("app_init_data")) {
    if (!quiet) std::fprintf(stderr, "no start tag in app init data\n");
    return ERR_XML_PARSE;
  }
  aid.free_project_preferences();
  aid.clear();
  // These two apply when the file lacks the elements: the task then covers the whole range from 0
  // to 1.
  aid.fraction_done_start = 0;
  aid.fraction_done_end = 1;

  // Each row maps an element name to its place in the record. The rows point into 'aid', which
  // must stay where it is while the loop runs. An element missing from the file leaves its field
  // as cleared above.
  const TEXT_FIELD texts[] = {
      {"app_name", aid.app_name, sizeof aid.app_name},
      {"symstore", aid.symstore, sizeof aid.symstore},
      {"acct_mgr_url", aid.acct_mgr_url, sizeof aid.acct_mgr_url},
      {"user_name", aid.user_name, sizeof aid.user_name},
      {"team_name", aid.team_name, sizeof aid.team_name},
      {"project_dir", aid.project_dir, sizeof aid.project_dir},
      {"kavri_dir", aid.kavri_dir, sizeof aid.kavri_dir},
      {"wu_name", aid.wu_name, sizeof aid.wu_name},
      {"result_name", aid.result_name, sizeof aid.result_name},
      {"authenticator", aid.authenticator, sizeof aid.authenticator},
      {"gpu_type", aid.gpu_type, sizeof aid.gpu_type},
  };
  const struct {
    const char* name;
    int* dest;
  } ints[] = {
      {"major_version", &aid.major_version},
      {"minor_version", &aid.minor_version},
      {"release", &aid.release},
      {"app_version", &aid.app_version},
      {"userid", &aid.userid},
      {"teamid", &aid.teamid},
      {"hostid", &aid.hostid},
      {"slot", &aid.slot},
      {"client_pid", &aid.client_pid},
      {"gpu_device_num", &aid.gpu_device_num},
      {"gpu_opencl_dev_index", &aid.gpu_opencl_dev_index},
      {"shm_key", &aid.shm_key},
  };
  const struct {
    const char* name;
    double* dest;
  } doubles[] = {
      {"user_total_credit", &aid.user_total_credit},
      {"user_expavg_credit", &aid.user_expavg_credit},
      {"host_total_credit", &aid.host_total_credit},
      {"host_expavg_credit", &aid.host_expavg_credit},
      {"resource_share_fraction", &aid.resource_share_fraction},
      {"starting_elapsed_time", &aid.starting_elapsed_time},
      {"rsc_fpops_est", &aid.rsc_fpops_est},
      {"rsc_fpops_bound", &aid.rsc_fpops_bound},
      {"rsc_memory_bound", &aid.rsc_memory_bound},
      {"rsc_disk_bound", &aid.rsc_disk_bound},
      {"computation_deadline", &aid.computation_deadline},
      {"fraction_done_start", &aid.fraction_done_start},
      {"fraction_done_end", &aid.fraction_done_end},
      {"gpu_usage", &aid.gpu_usage},
      {"ncpus", &aid.ncpus},
      {"checkpoint_period", &aid.checkpoint_period},
      {"wu_cpu_time", &aid.wu_cpu_time},
  };

  bool in_failed_proxy = false;  // after a proxy record that failed, before its end tag
  // The loop ends by itself only when no further tag can be read; success leaves through the
  // end-tag test inside it.
  while (!xp.get_tag()) {
    if (!xp.is_tag) {
      // The order of the tests matters: message_repeats_show comes last, so text suppressed by
      // 'quiet' or by a failed proxy record is not counted among the runs reported as held back.
      if (!quiet && !in_failed_proxy && message_repeats_show(unexpected_text)) {
        std::fprintf(stderr, "unexpected text in init_data.xml: %s\n", xp.tag_text);
      }
      continue;
    }
    if (xp.match_tag("/app_init_data")) return 0;
    if (xp.match_tag("project_preferences")) {
      int rc = read_project_preferences(f, aid);
      if (rc) return rc;
      continue;
    }
    // Preferences that fail end the reading; a host or proxy record that
    // fails does not: the reading goes on after what the record's parse
    // took, and the rest of its element is read like any content.
    if (xp.match_tag("global_preferences")) {
      bool found_venue = false;
      // The parse requires a mask and a venue result, but neither is used afterwards.
      GLOBAL_PREFS_MASK mask;
      int rc = aid.global_prefs.parse(xp, "", found_venue, mask);
      if (rc) return rc;
      continue;
    }
    if (xp.match_tag("host_info")) {
      aid.host_info.parse(xp, false);
      continue;
    }
    if (xp.match_tag("proxy_info")) {
      // The record fails inside a text too long for the tokenizer, which
      // may be a credential: what is left of it up to the record's end tag
      // is never echoed as unexpected text.
      if (aid.proxy_info.parse(xp) != 0) in_failed_proxy = true;
      continue;
    }
    if (xp.match_tag("/proxy_info")) {
      // From here on stray text is reported again, since it no longer belongs to the failed
      // record.
      in_failed_proxy = false;
      continue;
    }
    // The tables are tried in turn until one takes the element. After a match the loop must fetch
    // a new tag at once, because the parser has moved past the one being compared.
    bool done = false;
    for (const TEXT_FIELD& t : texts) {
      if (xp.parse_str(t.name, t.dest, t.len)) {
        done = true;
        break;
      }
    }
    if (done) continue;
    for (const auto& i : ints) {
      if (xp.parse_int(i.name, *i.dest)) {
        done = true;
        break;
      }
    }
    if (done) continue;
    for (const auto& d : doubles) {
      if (xp.parse_double(d.name, *d.dest)) {
        done = true;
        break;
      }
    }
    if (done) continue;
    if (xp.parse_bool("using_sandbox", aid.using_sandbox)) continue;
    if (xp.parse_bool("vbox_window", aid.vbox_window)) continue;
    char tag[XML_TAG_TEXT_LEN];
    // Skipping reads on with the same parser and may overwrite tag_text, so the name is passed
    // from a copy.
    bounded_copy(tag, xp.tag_text);
    xp.skip_unexpected(tag, false, "parse_init_data_file");
  }
  // Reached for a truncated file. The fields read so far remain in 'aid', so callers must go by
  // the return code and not by the contents.
  if (!quiet) std::fprintf(stderr, "parse_init_data_file: no end tag\n");
  return ERR_XML_PARSE;
}

}  // namespace

// Reads the file without printing parse messages. A failure to open gives ERR_FOPEN whatever its
// cause, and 'aid' is then unchanged.
int peek_init_data_file(APP_INIT_DATA& aid) noexcept {
  FILE* f = nullptr;
  kavri_fopen_regular(INIT_DATA_FILE, KAVRI_INPUT_FILE_MAX_LEN, f);
  if (f == nullptr) return ERR_FOPEN;
  // Needed only to satisfy the signature: in quiet mode the counter is never reached.
  MESSAGE_REPEATS unexpected_text;
  const int rc = parse_init_data_counted(f, aid, unexpected_text, true);
  std::fclose(f);
  return rc;
}

int parse_init_data_file(FILE* f, APP_INIT_DATA& aid) noexcept {
  MESSAGE_REPEATS unexpected_text;
  const int rc = parse_init_data_counted(f, aid, unexpected_text, false);
  // The summary follows a failed parse as well as a good one. The stream stays open for the caller
  // to close.
  if (message_repeats_held(unexpected_text) > 0) {
    std::fprintf(stderr, "%lld more runs of unexpected text in init_data.xml not shown\n",
                 message_repeats_held(unexpected_text));
  }
  return rc;
}

int write_init_data_file(FILE* f, const APP_INIT_DATA& aid) noexcept {
  std::fprintf(f,
               "<app_init_data>\n"
               "<major_version>%d</major_version>\n"
               "<minor_version>%d</minor_version>\n"
               "<release>%d</release>\n"
               "<app_version>%d</app_version>\n"
               "<userid>%d</userid>\n"
               "<teamid>%d</teamid>\n"
               "<hostid>%d</hostid>\n",
               aid.major_version, aid.minor_version, aid.release, aid.app_version, aid.userid,
               aid.teamid, aid.hostid);
  // Empty texts are left out; the reader starts from a cleared record, so a missing element reads
  // back as empty.
  if (aid.app_name[0]) std::fprintf(f, "<app_name>%s</app_name>\n", aid.app_name);
  if (aid.symstore[0]) std::fprintf(f, "<symstore>%s</symstore>\n", aid.symstore);
  if (aid.acct_mgr_url[0]) std::fprintf(f, "<acct_mgr_url>%s</acct_mgr_url>\n", aid.acct_mgr_url);
  if (aid.project_preferences && aid.project_preferences[0]) {
    // No newline is added before the end tag, so the text's own last character stands directly in
    // front of it.
    std::fprintf(f, "<project_preferences>\n%s</project_preferences>\n", aid.project_preferences);
  }
  // Shared by both names below; each is printed before the next one overwrites the buffer.
  char buf[AID_ESCAPE_LEN];
  if (aid.team_name[0]) {
    xml_escape(aid.team_name, buf, sizeof buf);
    std::fprintf(f, "<team_name>%s</team_name>\n", buf);
  }
  if (aid.user_name[0]) {
    xml_escape(aid.user_name, buf, sizeof buf);
    std::fprintf(f, "<user_name>%s</user_name>\n", buf);
  }
  if (aid.project_dir[0]) std::fprintf(f, "<project_dir>%s</project_dir>\n", aid.project_dir);
  if (aid.kavri_dir[0]) std::fprintf(f, "<kavri_dir>%s</kavri_dir>\n", aid.kavri_dir);
  if (aid.authenticator[0])
    std::fprintf(f, "<authenticator>%s</authenticator>\n", aid.authenticator);
  if (aid.wu_name[0]) std::fprintf(f, "<wu_name>%s</wu_name>\n", aid.wu_name);
  if (aid.result_name[0]) std::fprintf(f, "<result_name>%s</result_name>\n", aid.result_name);
  std::fprintf(f, "<shm_key>%d</shm_key>\n", aid.shm_key);
  // The arguments must keep the order of the format lines. %f writes six decimals, so 0.1234567 is
  // stored as 0.123457 and anything below 0.0000005 as zero. Unlike the texts above, gpu_type is
  // written even when it is empty.
  std::fprintf(f,
               "<slot>%d</slot>\n"
               "<client_pid>%d</client_pid>\n"
               "<wu_cpu_time>%f</wu_cpu_time>\n"
               "<starting_elapsed_time>%f</starting_elapsed_time>\n"
               "<using_sandbox>%d</using_sandbox>\n"
               "<user_total_credit>%f</user_total_credit>\n"
               "<user_expavg_credit>%f</user_expavg_credit>\n"
               "<host_total_credit>%f</host_total_credit>\n"
               "<host_expavg_credit>%f</host_expavg_credit>\n"
               "<resource_share_fraction>%f</resource_share_fraction>\n"
               "<checkpoint_period>%f</checkpoint_period>\n"
               "<fraction_done_start>%f</fraction_done_start>\n"
               "<fraction_done_end>%f</fraction_done_end>\n"
               "<gpu_type>%s</gpu_type>\n"
               "<gpu_device_num>%d</gpu_device_num>\n"
               "<gpu_opencl_dev_index>%d</gpu_opencl_dev_index>\n"
               "<gpu_usage>%f</gpu_usage>\n"
               "<ncpus>%f</ncpus>\n"
               "<rsc_fpops_est>%f</rsc_fpops_est>\n"
               "<rsc_fpops_bound>%f</rsc_fpops_bound>\n"
               "<rsc_memory_bound>%f</rsc_memory_bound>\n"
               "<rsc_disk_bound>%f</rsc_disk_bound>\n"
               "<computation_deadline>%f</computation_deadline>\n"
               "<vbox_window>%d</vbox_window>\n",
               aid.slot, aid.client_pid, aid.wu_cpu_time, aid.starting_elapsed_time,
               aid.using_sandbox ? 1 : 0, aid.user_total_credit, aid.user_expavg_credit,
               aid.host_total_credit, aid.host_expavg_credit, aid.resource_share_fraction,
               aid.checkpoint_period, aid.fraction_done_start, aid.fraction_done_end, aid.gpu_type,
               aid.gpu_device_num, aid.gpu_opencl_dev_index, aid.gpu_usage, aid.ncpus,
               aid.rsc_fpops_est, aid.rsc_fpops_bound, aid.rsc_memory_bound, aid.rsc_disk_bound,
               aid.computation_deadline, aid.vbox_window ? 1 : 0);
  // Wraps the same FILE, so the three records land after the text already printed and before the
  // end tag.
  MIOFILE out;
  out.init_file(f);
  aid.host_info.write(out, true, true);
  aid.proxy_info.write(out);
  aid.global_prefs.write(out);
  // Has to come last: the reader stops here and treats a file without this tag as an error, which
  // is how an incomplete write is noticed.
  std::fprintf(f, "</app_init_data>\n");
  return 0;
}

int kavri_parse_init_data_file() noexcept {
  // Frees before clearing, so that reading the file again does not leak the preferences of the
  // earlier read.
  g_aid.free_project_preferences();
  g_aid.clear();
  g_aid.checkpoint_period = AID_DEFAULT_CHECKPOINT_PERIOD;
  FILE* f = nullptr;
  const int open_rc = kavri_fopen_regular(INIT_DATA_FILE, KAVRI_INPUT_FILE_MAX_LEN, f);
  // Only adds the reason; control goes on to the null test below, which logs the standalone line
  // and returns ERR_FOPEN.
  if (open_rc == ERR_INVALID_PARAM) log_line("%s is not a regular file\n", INIT_DATA_FILE);
  if (open_rc == ERR_FILE_TOO_BIG) {
    log_line("%s is larger than %zu bytes\n", INIT_DATA_FILE, KAVRI_INPUT_FILE_MAX_LEN);
    log_line("Can't parse init data file - running in standalone mode\n");
    // An oversized file counts as a parse failure, not an open failure, although none of it was
    // read.
    return ERR_XML_PARSE;
  }
  if (f == nullptr) {
    log_line("Can't open init data file - running in standalone mode\n");
    return ERR_FOPEN;
  }
  // On failure g_aid may be partly filled, or still hold just the values set above when the start
  // tag is missing.
  int rc = parse_init_data_file(f, g_aid);
  std::fclose(f);
  if (rc) {
    log_line("Can't parse init data file - running in standalone mode\n");
  }
  return rc;
}

// Gives a reference to the live global, not a snapshot: another call of kavri_parse_init_data_file
// changes the fields and frees the preferences text, so pointers to that text must not be kept
// across it.
const APP_INIT_DATA& runtime_init_data() noexcept { return g_aid; }
