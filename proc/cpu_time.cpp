// proc/cpu_time.cpp - CPU time of the calling process, of its waited-for
// children and of one process of the table.
#include "proc/cpu_time.h"

#include <sys/resource.h>

#include "lib/error_numbers.h"
#include "proc/proc_table.h"

double rusage_seconds(const struct rusage& ru) noexcept {
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

int kavri_calling_thread_cpu_time(double& t) noexcept {
  rusage ru{};
  if (getrusage(RUSAGE_SELF, &ru) != 0) return ERR_GETRUSAGE;
  t = rusage_seconds(ru);
  return 0;
}

double linux_cpu_time(int pid) noexcept {
  PROC_STAT st;
  return procfs_table().read(pid, st) ? st.cpu() : 0;
}

double children_user_cpu_time() noexcept {
  struct rusage ru;
  if (getrusage(RUSAGE_CHILDREN, &ru) != 0) return 0;
  return static_cast<double>(ru.ru_utime.tv_sec) + static_cast<double>(ru.ru_utime.tv_usec) / 1e6;
}
