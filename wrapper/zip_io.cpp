// wrapper/zip_io.cpp - placeholders of the archive steps until the archive
// code is joined to the wrapper: only the case with nothing to do works.
#include "wrapper/zip_io.h"

#include <cstdio>

#include "wrapper/job_file.h"
#include "wrapper/task_process.h"

namespace {

[[noreturn]] void not_built(const char* step) {
  std::fprintf(stderr, "%s: archive support is not built into this wrapper\n", step);
  wrapper_plain_exit(1);
}

}  // namespace

void do_unzip_inputs() noexcept {
  if (wrapper_job().unzip_filenames.empty()) return;
  not_built("do_unzip_inputs()");
}

void get_initial_file_list() noexcept { not_built("get_initial_file_list()"); }

void do_zip_outputs() noexcept {
  if (wrapper_job().zip_filename.empty()) return;
  not_built("do_zip_outputs()");
}
