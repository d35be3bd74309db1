// api/trickle.cpp - trickle messages and upload requests.
#include "api/trickle.h"

#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "api/client_link.h"
#include "api/diagnostics.h"
#include "api/runtime_options.h"
#include "api/runtime_state.h"
#include "kavri/kavri_api.h"
#include "lib/dir_scanner.h"
#include "lib/error_numbers.h"
#include "lib/file_open.h"
#include "lib/filesys.h"
#include "lib/msg_prefix.h"
#include "lib/slot_files.h"
#include "lib/str_util.h"
#include "lib/tag_parse.h"

// Declared in api/runtime_state.h, for the test hooks.
TRICKLE_STATE g_trickle;

namespace {

constexpr std::memory_order relaxed = std::memory_order_relaxed;
constexpr int STATUS_LINE_LEN = 256;  // the first line, at most 255 characters

bool starts_with(const std::string& s, const char* prefix) noexcept {
  return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// Reads the outcome in one status file. Only regular files are opened: a
// pipe or device with a status name would block the timer thread.
void read_upload_status_file(const std::string& file_name) noexcept {
  FILE* f = nullptr;
  fopen_own_regular(file_name.c_str(), 0, f);
  if (f == nullptr) {
    log_line("handle_file_upload_status: can't open %s\n", file_name.c_str());
    return;
  }
  char line[STATUS_LINE_LEN] = {};
  if (std::fgets(line, sizeof line, f) == nullptr) line[0] = '\0';
  std::fclose(f);
  int status;
  if (std::strstr(line, "<status>") != nullptr && parse_int(line, "<status>", status)) {
    UPLOAD_FILE_STATUS entry;
    bounded_copy(entry.name, file_name.c_str() + UPLOAD_PREFIX_LEN);
    entry.status = status;
    std::lock_guard<std::mutex> lock(g_trickle.status_mutex);
    g_trickle.upload_file_status.push_back(entry);
  } else {
    log_line("handle_upload_file_status: can't parse %s\n", line);
  }
}

}  // namespace

int kavri_send_trickle_up(const char* variety, const char* text) noexcept {
  if (!runtime_options().trickle_up_enabled) return ERR_NO_OPTION;
  // Made new: a link planted under the name is replaced, never followed.
  FILE* f = fopen_new_file(TRICKLE_UP_FILE);
  if (f == nullptr) return ERR_FOPEN;
  bool ok = std::fprintf(f, "<variety>%s</variety>\n", variety ? variety : "") >= 0;
  // An empty text is a valid message: there is no block to write.
  std::size_t len = text ? std::strlen(text) : 0;
  if (len > 0 && std::fwrite(text, len, 1, f) != 1) ok = false;
  // A failed close (a full disk at the final flush) loses the message too.
  if (std::fclose(f) != 0) ok = false;
  if (!ok) return ERR_WRITE;
  g_trickle.have_new_trickle_up.store(true, relaxed);
  return 0;
}

int kavri_receive_trickle_down(char* buf, int len) noexcept {
  if (!runtime_options().trickle_down_enabled || !g_trickle.have_trickle_down.load(relaxed))
    return 0;
  char dir[KAVRI_PATH_LEN];
  kavri_getcwd(dir);
  DirScanner scanner(dir);
  std::string name;
  while (scanner.scan(name)) {
    if (name.find(TRICKLE_DOWN_MARK) == std::string::npos) continue;
    if (buf != nullptr && len > 0) bounded_copy(buf, static_cast<std::size_t>(len), name);
    return 1;
  }
  g_trickle.have_trickle_down.store(false, relaxed);
  return 0;
}

int kavri_upload_file(const char* name) noexcept {
  // The request must be one file in the slot: a name with a "/" would make
  // the runtime create a file elsewhere, and "." or ".." name no file.
  if (name == nullptr || name[0] == '\0' || std::strchr(name, '/') != nullptr ||
      std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
    return ERR_FOPEN;
  }
  char path[KAVRI_PATH_LEN];
  int n = std::snprintf(path, sizeof path, "%s%s", UPLOAD_FILE_REQ_PREFIX, name);
  // A cut name would ask for the upload of a different file.
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof path) return ERR_FOPEN;
  FILE* f = fopen_new_file(path);
  if (f == nullptr) return ERR_FOPEN;
  std::fclose(f);
  g_trickle.have_new_upload_file.store(true, relaxed);
  return 0;
}

int kavri_upload_status(const char* name) noexcept {
  if (name == nullptr) return ERR_NOT_FOUND;
  std::lock_guard<std::mutex> lock(g_trickle.status_mutex);
  for (const UPLOAD_FILE_STATUS& s : g_trickle.upload_file_status) {
    if (std::strcmp(s.name, name) == 0) return s.status;
  }
  return ERR_NOT_FOUND;
}

void handle_upload_file_status() noexcept {
  char dir[KAVRI_PATH_LEN];
  kavri_getcwd(dir);
  DirScanner scanner(dir);
  std::string name;
  while (scanner.scan(name)) {
    if (starts_with(name, UPLOAD_FILE_STATUS_PREFIX)) read_upload_status_file(name);
  }
}

void handle_trickle_down_text(const char* text) noexcept {
  if (std::strstr(text, "<have_trickle_down/>") != nullptr)
    g_trickle.have_trickle_down.store(true, relaxed);
  if (std::strstr(text, "<upload_file_status/>") != nullptr) handle_upload_file_status();
  kavri_info("Received Trickle Down Message");
}

void handle_trickle_down_msg() noexcept {
  char buf[MSG_CHANNEL_BUF_LEN];
  if (client_shm()->shm->trickle_down_in.get_msg(buf)) handle_trickle_down_text(buf);
}

void send_trickle_up_notice() noexcept {
  // Each flag is taken whole and put back if the notice could not go, so a
  // flag the application sets meanwhile is never lost.
  bool trickle = g_trickle.have_new_trickle_up.exchange(false, relaxed);
  bool upload = g_trickle.have_new_upload_file.exchange(false, relaxed);
  kavri_info("Sending Trickle Up Message");
  if (!trickle && !upload) return;
  char msg[MSG_CHANNEL_BUF_LEN] = {};
  if (trickle) std::strcat(msg, "<have_new_trickle_up/>\n");
  if (upload) std::strcat(msg, "<have_new_upload_file/>\n");
  if (client_shm()->shm->trickle_up_out.send_msg(msg)) return;
  if (trickle) g_trickle.have_new_trickle_up.store(true, relaxed);
  if (upload) g_trickle.have_new_upload_file.store(true, relaxed);
}
