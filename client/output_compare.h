// client/output_compare.h - the files by which two runs of a job are
// compared, and the comparison.
//
// A run's results are the members of its output archives (named
// "ARCHIVE/MEMBER") and the output files given with --output (named as
// given). With --compare patterns, the results are instead those of these
// names, and of the slot's own files (named by their path in the slot),
// that a pattern matches: a pattern without '/' matches a file's last
// component ("*.txt"), one with '/' the whole name ("out.zip/*"), with the
// shell's wildcards. The files of the client, the runtime and the wrapper
// in the slot (init_data.xml, stderr.txt, wrapper_checkpoint.txt, ...) and
// soft-link files are never results.
//
// Each run's results are gathered into a directory of their own, archive
// members unpacked there with kavri-unzip, so that they can be looked at
// afterwards and handed to a comparison command.
#pragma once

#include <string>
#include <vector>

struct COMPARE_SPEC {
  std::vector<std::string> archives;  // logical names of the job's output archives
  std::vector<std::string> outputs;   // names given with --output
  std::vector<std::string> patterns;  // --compare; empty: archive members and outputs
  std::string command;                // --compare-cmd; empty: byte for byte
  std::string unzip_tool;             // the path of kavri-unzip
};

/// True when 'name' (a result's name) is chosen by 'patterns' as described
/// above.
bool result_chosen(const std::vector<std::string>& patterns, const std::string& name);

/// Gathers the results of the run in 'slot' (outputs physically in
/// 'out_dir') into 'dest', which is created, and lists their names in
/// 'names', sorted. A missing archive or output file gives no results. False
/// with a message in 'err' when an archive cannot be unpacked or a file
/// copied.
bool collect_results(const COMPARE_SPEC& spec, const std::string& slot, const std::string& out_dir,
                     const std::string& dest, std::vector<std::string>& names, std::string& err);

/// Compares the results of a run (in 'run_dir') with those of the
/// reference (in 'ref_dir'), in the order of their names: the first name
/// that is missing on one side or whose files differ (byte for byte, or
/// the comparison command "CMD REF_FILE RUN_FILE" exits with a status other
/// than 0), with the reason in 'why'; empty when every result matches.
std::string first_difference(const COMPARE_SPEC& spec, const std::string& ref_dir,
                             const std::vector<std::string>& ref_names, const std::string& run_dir,
                             const std::vector<std::string>& run_names, std::string& why);
