// wrapper/job_tree_test_util.h - the job's processes in a fake table
// (proc/proc_test_hooks.h), for tests of the wrapper's decisions about
// them: which get which signal, when, and what is never touched.
#pragma once

#include "proc/proc_test_hooks.h"
#include "wrapper/job_file.h"
#include "wrapper/job_processes.h"
#include "wrapper/task.h"
#include "wrapper/wrapper_test_hooks.h"

namespace kavri_test {

/// A fake table put in place of the system's for the life of the object,
/// with an empty job record. The table's self() is the wrapper.
class FakeJobTable {
 public:
  FakeJobTable() {
    reset_wrapper_job_for_test();
    use_process_table_for_test(&table);
  }
  ~FakeJobTable() {
    use_process_table_for_test(nullptr);
    reset_wrapper_job_for_test();
  }
  FakeJobTable(const FakeJobTable&) = delete;
  FakeJobTable& operator=(const FakeJobTable&) = delete;

  /// The wrapper's pid in the table.
  int wrapper() { return table.self(); }

  /// Leaves 't' as TASK::run does: its guardian 'guardian' (a child of the
  /// wrapper, a subreaper in a group of its own) and below it the task's
  /// process 'pid' in a group of its own. The guardian has no socket: it
  /// is finished without a word.
  void start(TASK& t, int guardian, int pid) {
    table.add(guardian, wrapper()).subreaper = true;
    table.add(pid, guardian);
    t.guardian = GUARDIAN{};
    t.guardian.pid = guardian;
    t.pid = pid;
    t.stopped = false;
    note_task_started(t);
  }

  FakeProcessTable table;
};

}  // namespace kavri_test
