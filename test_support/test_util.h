// test_support/test_util.h - helpers shared by the test programs.
//
// Temporary directories that clean up after themselves, whole-file reads
// and writes, and running a program with its output captured. Tests that
// touch the file system work inside a ScopedTempDir.
#pragma once

#include <string>
#include <vector>

namespace kavri_test {

/// A fresh directory under $TMPDIR (or /tmp), removed with its contents
/// when the object goes away.
class ScopedTempDir {
 public:
  ScopedTempDir();
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  const std::string& path() const { return path_; }
  /// path() + "/" + name.
  std::string file(const std::string& name) const;

 private:
  std::string path_;
};

/// 'text' with the "HH:MM:SS (pid):" prefix of each log line replaced by
/// "P:"; lines without one are kept as they are.
std::string without_log_prefixes(const std::string& text);

/// Whole file as bytes; empty when it cannot be read.
std::string read_file(const std::string& path);
/// Writes (replaces) a file; returns false on failure.
bool write_file(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);
/// Names in directory 'dir' ("." and ".." left out), sorted; empty when it
/// cannot be read.
std::vector<std::string> names_in(const std::string& dir);

/// Outcome of run_program: the exit status (or 128 + signal number when the
/// program was killed by a signal) and everything it wrote.
struct RunResult {
  int status = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

/// Runs argv[0] (searched in PATH when it has no "/") in directory 'cwd'
/// (empty: the current one) with 'input' on its standard input. 'env' entries
/// ("NAME=value") are added to the inherited environment.
RunResult run_program(const std::vector<std::string>& argv, const std::string& cwd = "",
                      const std::string& input = "", const std::vector<std::string>& env = {});

/// Path of a program built into build/bin/.
std::string bin_path(const std::string& name);
/// Path of a file in the source tree.
std::string source_path(const std::string& relative);
/// The python3 found at configure time ("" when none).
std::string python3();

}  // namespace kavri_test
