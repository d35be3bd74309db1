// client/svg_report.h - a picture of one or more sessions, drawn as SVG.
//
// One lane per session against a common time axis: the fraction done and
// the reported CPU time as lines (one piece per start of the application),
// suspended intervals and intervals without heartbeats shaded, checkpoints
// as ticks, kills, quits, aborts and restarts as vertical lines, each start
// and end of the application marked, and processes left behind as a dot.
//
// Every mark carries its class ("fraction", "cpu", "suspended",
// "no-heartbeats", "checkpoint", "start", "restart", "exit", "kill",
// "quit", "abort", "leftovers") and the time of its event in data-t, as
// the event log writes it ("%.3f"); shaded intervals also carry data-end,
// and the lines a data-run and one point per status report. So a program
// can find the mark of each event, and a reader gets a tooltip (the mark's
// title) on each.
#pragma once

#include <string>
#include <vector>

#include "client/session_record.h"

struct REPORT_LANE {
  std::string title;    // "reference", "run 2 (seed 1002)"
  std::string verdict;  // shown under the title; may be empty
  bool good = true;     // the verdict's colour: good or bad
  const SESSION_RECORD* record = nullptr;
  std::string note;  // a line written over the lane's plot (a chaos run's plan)
};

/// The picture of 'lanes' under the heading 'heading', as an SVG document.
std::string draw_report(const std::string& heading, const std::vector<REPORT_LANE>& lanes);

/// Writes the picture to 'path'. False with a message in 'err' on failure.
bool write_report(const std::string& path, const std::string& heading,
                  const std::vector<REPORT_LANE>& lanes, std::string& err);
