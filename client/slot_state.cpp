// client/slot_state.cpp - reading and writing "kavri_slot_state.xml".
#include "client/slot_state.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "lib/filesys.h"
#include "lib/tag_parse.h"
#include "lib/xml_escape.h"

namespace {

// The record is a few short lines; anything longer is not ours.
constexpr std::size_t SLOT_STATE_MAX_LEN = 64 * 1024;

}  // namespace

int read_slot_state(const std::string& slot, SLOT_STATE& out, std::string& err) {
  const std::string path = slot + "/" + SLOT_STATE_FILE;
  if (access(path.c_str(), F_OK) != 0) return 0;
  std::string text;
  if (read_file_string(path.c_str(), text, SLOT_STATE_MAX_LEN) != 0) {
    err = "can't read " + path;
    return -1;
  }
  SLOT_STATE s;
  const char* t = text.c_str();
  if (!parse_str(t, "<job_dir>", s.job_dir) || s.job_dir.empty()) {
    err = path + " names no job directory";
    return -1;
  }
  parse_int(t, "<starts>", s.starts);
  parse_double(t, "<checkpoint_cpu_time>", s.checkpoint_cpu_time);
  parse_double(t, "<checkpoint_elapsed_time>", s.checkpoint_elapsed_time);
  parse_double(t, "<elapsed_time>", s.elapsed_time);
  parse_bool(t, "finished", s.finished);
  out = s;
  return 1;
}

bool write_slot_state(const std::string& slot, const SLOT_STATE& state, std::string& err) {
  std::vector<char> dir(state.job_dir.size() * 6 + 16);
  xml_escape(state.job_dir.c_str(), dir.data(), static_cast<int>(dir.size()));
  const std::string path = slot + "/" + SLOT_STATE_FILE;
  const std::string tmp = path + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "w");
  if (f == nullptr) {
    err = "can't write " + tmp + ": " + std::strerror(errno);
    return false;
  }
  std::fprintf(f,
               "<kavri_slot_state>\n"
               "<job_dir>%s</job_dir>\n"
               "<starts>%d</starts>\n"
               "<checkpoint_cpu_time>%f</checkpoint_cpu_time>\n"
               "<checkpoint_elapsed_time>%f</checkpoint_elapsed_time>\n"
               "<elapsed_time>%f</elapsed_time>\n"
               "<finished>%d</finished>\n"
               "</kavri_slot_state>\n",
               dir.data(), state.starts, state.checkpoint_cpu_time, state.checkpoint_elapsed_time,
               state.elapsed_time, state.finished ? 1 : 0);
  const bool ok = std::fflush(f) == 0 && fsync(fileno(f)) == 0;
  if (std::fclose(f) != 0 || !ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
    err = "can't write " + path + ": " + std::strerror(errno);
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}
