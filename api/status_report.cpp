// api/status_report.cpp - the status message the application sends the
// client: its text, built in one place, and its two senders.
#include "api/status_report.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "api/app_progress.h"
#include "api/client_link.h"
#include "api/init_data_file.h"
#include "kavri/kavri_api.h"
#include "lib/error_numbers.h"

namespace {

constexpr std::memory_order relaxed = std::memory_order_relaxed;

// Appends to the message in 'msg', cut at its end.
void append(char* msg, const char* format, ...) noexcept __attribute__((format(printf, 2, 3)));
void append(char* msg, const char* format, ...) noexcept {
  std::size_t n = std::strlen(msg);
  if (n + 1 >= STATUS_MSG_LEN) return;
  va_list args;
  va_start(args, format);
  std::vsnprintf(msg + n, STATUS_MSG_LEN - n, format, args);
  va_end(args);
}

}  // namespace

void format_status_msg(const STATUS_FIGURES& f, char* msg) noexcept {
  msg[0] = '\0';
  append(msg,
         "<current_cpu_time>%e</current_cpu_time>\n<checkpoint_cpu_time>%e</checkpoint_cpu_time>\n",
         f.current_cpu_time, f.checkpoint_cpu_time);
  if (f.want_network) append(msg, "<want_network>1</want_network>\n");
  if (f.has_fraction) append(msg, "<fraction_done>%e</fraction_done>\n", f.fraction_done);
  if (f.other_pid) append(msg, "<other_pid>%d</other_pid>\n", f.other_pid);
  if (f.bytes_sent != 0) append(msg, "<bytes_sent>%f</bytes_sent>\n", f.bytes_sent);
  if (f.bytes_received != 0) append(msg, "<bytes_received>%f</bytes_received>\n", f.bytes_received);
}

void send_automatic_status(double cpu_time) noexcept {
  const APP_PROGRESS& p = app_progress();
  const APP_INIT_DATA& aid = runtime_init_data();
  STATUS_FIGURES f;
  f.current_cpu_time = cpu_time;
  f.checkpoint_cpu_time = p.last_checkpoint_cpu_time.load(relaxed);
  f.want_network = p.want_network.load(relaxed);
  double fraction = p.fraction_done.load(relaxed);
  f.has_fraction = fraction >= 0;
  f.fraction_done =
      aid.fraction_done_start + fraction * (aid.fraction_done_end - aid.fraction_done_start);
  f.bytes_sent = p.bytes_sent.load(relaxed);
  f.bytes_received = p.bytes_received.load(relaxed);
  char msg[STATUS_MSG_LEN];
  format_status_msg(f, msg);
  client_shm()->shm->status_out.send_msg(msg);
}

int kavri_report_app_status(double cpu_time, double checkpoint_cpu_time,
                            double fraction_done) noexcept {
  return kavri_report_app_status_aux(cpu_time, checkpoint_cpu_time, fraction_done, 0, 0, 0);
}

int kavri_report_app_status_aux(double cpu_time, double checkpoint_cpu_time, double fraction_done,
                                int other_pid, double bytes_sent, double bytes_received) noexcept {
  if (runtime_standalone() || client_shm() == nullptr) return 0;
  STATUS_FIGURES f;
  f.current_cpu_time = cpu_time;
  f.checkpoint_cpu_time = checkpoint_cpu_time;
  f.has_fraction = true;  // as given, not mapped into the init data's range
  f.fraction_done = fraction_done;
  f.other_pid = other_pid;
  f.bytes_sent = bytes_sent;
  f.bytes_received = bytes_received;
  char msg[STATUS_MSG_LEN];
  format_status_msg(f, msg);
  return client_shm()->shm->status_out.send_msg(msg) ? 0 : ERR_WRITE;
}
