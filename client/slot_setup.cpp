// client/slot_setup.cpp - slot directory, soft-link files and init data.
#include "client/slot_setup.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "api/init_data_file.h"
#include "lib/coproc_xml.h"
#include "lib/file_open.h"
#include "lib/host_probe.h"
#include "lib/kavri_error.h"
#include "lib/miofile.h"
#include "lib/slot_files.h"
#include "lib/str_util.h"
#include "lib/xml_escape.h"
#include "lib/xml_parser.h"

namespace {

// Reads errno, so call it right after the failing call, before another library call can overwrite
// the reason.
std::string sys_error(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

// True when 'path' is a soft-link file (its first line holds the element).
bool is_soft_link_file(const std::string& path) {
  // A file that can't be opened, or is empty, counts as no soft link. Only the first 511 bytes of
  // the first line are searched, which is enough for the opening tag however long the target is.
  FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return false;
  char line[512];
  bool yes = std::fgets(line, sizeof line, f) != nullptr && std::strstr(line, "<soft_link>");
  std::fclose(f);
  return yes;
}

}  // namespace

bool make_dirs(const std::string& path, std::string& err) {
  // Each prefix that ends before a '/' in turn, then the whole path.
  for (std::size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
    const std::string dir = at == std::string::npos ? path : path.substr(0, at);
    if (!dir.empty() && mkdir(dir.c_str(), 0770) != 0 && errno != EEXIST) {
      err = sys_error("can't make directory", dir);
      return false;
    }
    if (at == std::string::npos) break;
  }
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    err = path + " exists and is not a directory";
    return false;
  }
  return true;
}

bool prepare_slot_dir(const std::string& wanted, std::string& slot_out, std::string& err) {
  std::string dir = wanted;
  if (wanted.empty()) {
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/kavri-slot.XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) {
      err = sys_error("can't make a slot directory", templ);
      return false;
    }
    dir = buf.data();
  } else {
    struct stat st;
    if (stat(wanted.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) {
        err = "slot " + wanted + " exists and is not a directory";
        return false;
      }
    } else if (!make_dirs(wanted, err)) {
      return false;
    }
  }
  // The job's processes are found by the slot's real path.
  char* abs = realpath(dir.c_str(), nullptr);
  if (abs == nullptr) {
    err = sys_error("can't resolve slot directory", dir);
    return false;
  }
  slot_out = abs;
  std::free(abs);
  return true;
}

bool write_soft_link(const std::string& slot, const std::string& name, const std::string& target,
                     std::string& err) {
  // Six bytes per source byte is the length of the longest predefined XML entity; 16 more leave
  // room for the terminator. A 10-byte target gets 76 bytes.
  std::vector<char> escaped(target.size() * 6 + 16);
  xml_escape(target.c_str(), escaped.data(), static_cast<int>(escaped.size()));
  std::string path = slot + "/" + name;
  FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) {
    err = sys_error("can't write soft link", path);
    return false;
  }
  std::fprintf(f, "<soft_link>%s</soft_link>\n", escaped.data());
  // Buffered text may reach the disk only at fclose, so a full disk can show up here first.
  if (std::fclose(f) != 0) {
    err = sys_error("can't write soft link", path);
    return false;
  }
  return true;
}

bool link_job_files(const std::string& job_dir, const std::string& slot,
                    std::vector<std::string>& linked, std::string& err) {
  DIR* d = opendir(job_dir.c_str());
  if (d == nullptr) {
    err = sys_error("can't read job directory", job_dir);
    return false;
  }
  bool ok = true;
  while (struct dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string src = job_dir + "/" + name;
    struct stat st;
    // Subdirectories and dangling links are passed over without an error; a symbolic link to a
    // regular file is taken like the file itself.
    if (stat(src.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    std::string dst = slot + "/" + name;
    struct stat dst_st;
    // lstat also sees a dangling symbolic link in the slot, which then fails the soft-link test
    // and is left alone. An existing soft-link file is rewritten, so a reused slot follows the
    // current job directory.
    if (lstat(dst.c_str(), &dst_st) == 0 && !is_soft_link_file(dst)) continue;
    // Stops at the first failure but still reaches closedir; names linked before it stay in
    // 'linked'.
    if (!write_soft_link(slot, name, src, err)) {
      ok = false;
      break;
    }
    linked.push_back(name);
  }
  closedir(d);
  return ok;
}

namespace {

// A forgiving scan of 'job_xml' for the element 'name' inside each element
// 'outer': the last one within an element counts, as the wrapper reads it.
std::vector<std::string> job_names(const std::string& job_xml, const char* outer,
                                   const char* name) {
  std::vector<std::string> names;
  FILE* f = kavri_fopen(job_xml.c_str(), "r");
  if (f == nullptr) return names;
  MIOFILE mf;
  mf.init_file(f);
  XML_PARSER xp(&mf);
  const std::string end_tag = std::string("/") + outer;
  bool inside = false;
  std::string current;
  while (!xp.get_tag()) {
    if (!xp.is_tag) continue;
    if (xp.match_tag(outer)) {
      inside = true;
      current.clear();
    } else if (xp.match_tag(end_tag.c_str())) {
      if (inside && !current.empty()) names.push_back(current);
      inside = false;
    } else if (inside) {
      std::string value;
      if (xp.parse_string(name, value)) current = value;
    }
  }
  std::fclose(f);
  return names;
}

}  // namespace

std::vector<std::string> job_output_archives(const std::string& job_xml) {
  return job_names(job_xml, "zip_output", "zipfilename");
}

std::vector<std::string> job_checkpoint_files(const std::string& job_xml) {
  return job_names(job_xml, "task", "checkpoint_filename");
}

bool parse_fake_gpu(const std::string& text, FAKE_GPU& out, std::string& err) {
  std::size_t colon = text.find(':');
  std::string kind = text.substr(0, colon);
  if (kind == "nvidia") {
    out.type = PROC_TYPE_NVIDIA_GPU;
  } else if (kind == "ati") {
    out.type = PROC_TYPE_AMD_GPU;
  } else if (kind == "intel") {
    out.type = PROC_TYPE_INTEL_GPU;
  } else {
    err = "unknown GPU kind '" + kind + "' (nvidia, ati or intel)";
    return false;
  }
  out.count = 1;
  if (colon != std::string::npos) {
    std::string n = text.substr(colon + 1);
    char* end = nullptr;
    long v = std::strtol(n.c_str(), &end, 10);
    if (n.empty() || *end != '\0' || v < 1 || v > MAX_COPROC_INSTANCES) {
      err = "GPU count '" + n + "' is not a number from 1 to 64";
      return false;
    }
    out.count = static_cast<int>(v);
  }
  return true;
}

bool read_slot_prefs(const std::string& path, GLOBAL_PREFS& prefs, std::string& err) {
  bool found_venue = false;
  int rc = prefs.parse_file(path.c_str(), "", found_venue);
  if (rc) {
    err = "can't read preferences " + path + ": " + kavrierror(rc);
    return false;
  }
  return true;
}

namespace {

// Puts the fabricated GPUs into the host record, the first one assigned to
// the job as a client assigns one device.
void add_fake_gpus(const std::vector<FAKE_GPU>& gpus, APP_INIT_DATA& aid) {
  constexpr double GIB = 1024.0 * 1048576;
  COPROCS& set = aid.host_info.coprocs;
  for (const FAKE_GPU& g : gpus) {
    COPROC* added = nullptr;
    if (g.type == PROC_TYPE_NVIDIA_GPU) {
      set.nvidia.fake((535 << 16) | (104 << 8) | 5, 8 * GIB, 7.5 * GIB, g.count);
      added = &set.nvidia;
    } else if (g.type == PROC_TYPE_AMD_GPU) {
      set.ati.fake(8 * GIB, 7.5 * GIB, g.count);
      added = &set.ati;
    } else if (g.type == PROC_TYPE_INTEL_GPU) {
      set.intel.fake(2 * GIB, 1.5 * GIB, g.count);
      added = &set.intel;
    }
    if (added == nullptr) continue;
    set.add(*added);  // each kind once: the command line refuses a second
    if (&g == &gpus.front()) {
      bounded_copy(aid.gpu_type, added->type);
      aid.gpu_device_num = 0;
      aid.gpu_opencl_dev_index = 0;
      aid.gpu_usage = 1;
    }
  }
}

}  // namespace

bool write_slot_init_data(const std::string& slot, const SLOT_INIT& init, std::string& err) {
  APP_INIT_DATA aid;
  aid.clear();
  bounded_copy(aid.app_name, "wrapper");
  bounded_copy(aid.project_dir, init.project_dir);
  bounded_copy(aid.kavri_dir, slot);
  bounded_copy(aid.wu_name, init.wu_name);
  bounded_copy(aid.result_name, init.wu_name + "_0");
  aid.slot = init.slot;
  aid.shm_key = init.shm_key;
  aid.client_pid = init.client_pid;
  aid.checkpoint_period = init.checkpoint_period;
  aid.wu_cpu_time = init.wu_cpu_time;
  aid.starting_elapsed_time = init.starting_elapsed_time;
  aid.fraction_done_start = 0;
  aid.fraction_done_end = 1;
  aid.ncpus = 1;
  if (probe_host_info(aid.host_info, slot.c_str()) != 0) {
    err = "can't read the size of the file system of " + slot;
    return false;
  }
  add_fake_gpus(init.gpus, aid);
  if (!init.prefs_file.empty() && !read_slot_prefs(init.prefs_file, aid.global_prefs, err)) {
    return false;
  }
  // The proxy record stays cleared: the simulator uses no proxy.
  // The simulator holds no account key: init_data.xml carries none.
  std::string path = slot + "/" + INIT_DATA_FILE;
  std::string tmp = path + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "w");
  if (f == nullptr) {
    err = sys_error("can't write", tmp);
    return false;
  }
  write_init_data_file(f, aid);
  bool ok = std::fflush(f) == 0 && fsync(fileno(f)) == 0;
  ok = std::fclose(f) == 0 && ok;
  if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
    err = sys_error("can't write", path);
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}
