// client/slot_check.h - the job file check that kavri-slot runs before it
// starts a job, through the wrapper's own "--check".
#pragma once

#include <string>

/// Runs "<wrapper> --check <job_xml>" and collects its report (standard
/// output; the wrapper's standard error passes through). Returns the
/// check's exit status (0: no error, 1: errors), or -1 with a line in
/// 'report' when the wrapper could not be run.
int run_job_check(const std::string& wrapper, const std::string& job_xml, std::string& report);

/// The check before a session starts: shows the findings of the report of
/// a check that found any on standard error, followed by a line saying
/// that the job starts anyway (as the platform's client would start it)
/// when there were errors. A clean report shows nothing.
void show_check_findings(int status, const std::string& report);
