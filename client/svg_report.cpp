// client/svg_report.cpp - drawing the lanes of sessions.
//
// Geometry: a heading and a legend on top, then the lanes one under the
// other, then the time axis shared by all lanes. Inside a lane the plot
// area holds the two lines (fraction done from 0 to 1, CPU time from 0 to
// the lane's highest report) and the shading; below it a strip holds the
// starts, ends and checkpoint ticks, so that they never hide the lines.
#include "client/svg_report.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "client/progress_display.h"

namespace {

constexpr double WIDTH = 980;
constexpr double LEFT = 190;  // lane titles
constexpr double RIGHT = 80;  // the CPU scale
constexpr double TOP = 84;    // heading and legend
constexpr double LANE_H = 124;
constexpr double LANE_GAP = 16;
constexpr double PLOT_TOP = 8;      // from the lane's top
constexpr double PLOT_BOTTOM = 28;  // from the lane's bottom: the marker strip
constexpr double AXIS_H = 46;

const char* const FRACTION_COLOUR = "#1f6fb4";
const char* const CPU_COLOUR = "#e8760c";
const char* const CHECKPOINT_COLOUR = "#2c9c3c";
const char* const KILL_COLOUR = "#d42a2a";
const char* const QUIT_COLOUR = "#8a4fc0";
const char* const ABORT_COLOUR = "#8c564b";
const char* const RESTART_COLOUR = "#555555";
const char* const GOOD_COLOUR = "#2c7c3c";
const char* const BAD_COLOUR = "#c42020";

std::string esc(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        // Control characters are not allowed in XML 1.0 text.
        if (static_cast<unsigned char>(c) >= 0x20 || c == '\n' || c == '\t') out += c;
    }
  }
  return out;
}

std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

// The time of an event as the event log writes it.
std::string stamp(double t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", t);
  return buf;
}

std::string seconds(double t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1fs", t);
  return buf;
}

struct INTERVAL {
  double t = 0;
  double end = 0;
};

// The intervals between an opening and a closing action; an exit of the
// application closes them too when 'exit_closes' (a restarted application
// is not suspended), and the record's end closes what is still open.
std::vector<INTERVAL> intervals(const SESSION_RECORD& r, const char* open, const char* close,
                                bool exit_closes) {
  std::vector<INTERVAL> out;
  bool is_open = false;
  for (const SESSION_EVENT& e : r.events) {
    const bool opens = e.kind == EVENT_KIND::ACTION && e.text == open;
    const bool closes = (e.kind == EVENT_KIND::ACTION && e.text == close) ||
                        (exit_closes && e.kind == EVENT_KIND::EXIT);
    if (opens && !is_open) {
      out.push_back({e.t, e.t});
      is_open = true;
    } else if (closes && is_open) {
      out.back().end = e.t;
      is_open = false;
    }
  }
  if (is_open) out.back().end = std::max(out.back().t, r.end_t);
  return out;
}

// A step of the time axis that gives at most ten ticks.
double axis_step(double t_max) {
  const double steps[] = {1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 1200, 1800, 3600};
  for (double s : steps) {
    if (t_max / s <= 10) return s;
  }
  return std::ceil(t_max / 10 / 3600) * 3600;
}

class Drawing {
 public:
  Drawing(double t_max) : t_max_(t_max) {}
  double x(double t) const {
    return LEFT + std::clamp(t / t_max_, 0.0, 1.0) * (WIDTH - LEFT - RIGHT);
  }
  void lane(const REPORT_LANE& lane, int index, double y0);
  std::string svg;

 private:
  void vline(const char* cls, const char* colour, double t, double y0, double y1, const char* dash,
             const std::string& title);
  double t_max_;
};

void Drawing::vline(const char* cls, const char* colour, double t, double y0, double y1,
                    const char* dash, const std::string& title) {
  svg += "<line class=\"" + std::string(cls) + "\" data-t=\"" + stamp(t) + "\" x1=\"" + num(x(t)) +
         "\" y1=\"" + num(y0) + "\" x2=\"" + num(x(t)) + "\" y2=\"" + num(y1) + "\" stroke=\"" +
         colour + "\" stroke-width=\"1.6\"" +
         (dash != nullptr ? " stroke-dasharray=\"" + std::string(dash) + "\"" : "") + "><title>" +
         esc(title) + "</title></line>\n";
}

void Drawing::lane(const REPORT_LANE& lane, int index, double y0) {
  const SESSION_RECORD& r = *lane.record;
  const double top = y0 + PLOT_TOP;
  const double bottom = y0 + LANE_H - PLOT_BOTTOM;
  const double strip = bottom + 14;  // the middle of the marker strip
  double cpu_max = 0;
  for (const SESSION_EVENT& e : r.events) {
    if (e.kind == EVENT_KIND::STATUS) cpu_max = std::max(cpu_max, e.current_cpu_time);
  }
  if (cpu_max <= 0) cpu_max = 1;
  auto fy = [&](double f) { return bottom - std::clamp(f, 0.0, 1.0) * (bottom - top); };
  auto cy = [&](double c) { return bottom - std::clamp(c / cpu_max, 0.0, 1.0) * (bottom - top); };

  svg += "<g class=\"lane\" data-lane=\"" + std::to_string(index) + "\" data-title=\"" +
         esc(lane.title) + "\">\n";
  svg += "<rect class=\"plot\" x=\"" + num(LEFT) + "\" y=\"" + num(top) + "\" width=\"" +
         num(WIDTH - LEFT - RIGHT) + "\" height=\"" + num(bottom - top) +
         "\" fill=\"#fafafa\" stroke=\"#c8c8c8\"/>\n";
  svg += "<text x=\"12\" y=\"" + num(y0 + 26) +
         "\" font-size=\"14\" font-weight=\"bold\" fill=\"#222\">" + esc(lane.title) + "</text>\n";
  if (!lane.verdict.empty()) {
    svg += "<text class=\"verdict\" x=\"12\" y=\"" + num(y0 + 46) + "\" font-size=\"12\" fill=\"" +
           (lane.good ? GOOD_COLOUR : BAD_COLOUR) + "\">" + esc(lane.verdict) + "</text>\n";
  }
  if (!lane.note.empty()) {
    svg += "<text class=\"note\" x=\"" + num(LEFT + 6) + "\" y=\"" + num(top + 13) +
           "\" font-size=\"11\" fill=\"#555\">" + esc(lane.note) + "</text>\n";
  }
  svg += "<text x=\"" + num(WIDTH - RIGHT + 6) + "\" y=\"" + num(top + 10) +
         "\" font-size=\"11\" fill=\"" + CPU_COLOUR + "\">cpu " + esc(format_cpu(cpu_max)) +
         "</text>\n";
  svg += "<text x=\"" + num(WIDTH - RIGHT + 6) + "\" y=\"" + num(top + 24) +
         "\" font-size=\"11\" fill=\"" + FRACTION_COLOUR + "\">100%</text>\n";

  for (const INTERVAL& s : intervals(r, "suspend", "resume", true)) {
    svg += "<rect class=\"suspended\" data-t=\"" + stamp(s.t) + "\" data-end=\"" + stamp(s.end) +
           "\" x=\"" + num(x(s.t)) + "\" y=\"" + num(top) + "\" width=\"" +
           num(std::max(1.0, x(s.end) - x(s.t))) + "\" height=\"" + num(bottom - top) +
           "\" fill=\"#8a9099\" fill-opacity=\"0.3\"><title>suspended from " + seconds(s.t) +
           " to " + seconds(s.end) + "</title></rect>\n";
  }
  for (const INTERVAL& s : intervals(r, "stop-heartbeats", "start-heartbeats", false)) {
    svg += "<rect class=\"no-heartbeats\" data-t=\"" + stamp(s.t) + "\" data-end=\"" +
           stamp(s.end) + "\" x=\"" + num(x(s.t)) + "\" y=\"" + num(top) + "\" width=\"" +
           num(std::max(1.0, x(s.end) - x(s.t))) + "\" height=\"" + num((bottom - top) / 5) +
           "\" fill=\"#f2b824\" fill-opacity=\"0.55\"><title>no heartbeats from " + seconds(s.t) +
           " to " + seconds(s.end) + "</title></rect>\n";
  }

  // The two lines, one piece per start of the application.
  std::string fraction_points, cpu_points;
  int run = 0;
  auto flush = [&]() {
    if (fraction_points.empty()) return;
    svg += "<polyline class=\"fraction\" data-run=\"" + std::to_string(run) + "\" points=\"" +
           fraction_points + "\" fill=\"none\" stroke=\"" + FRACTION_COLOUR +
           "\" stroke-width=\"2\"><title>fraction done, run " + std::to_string(run) +
           "</title></polyline>\n";
    svg += "<polyline class=\"cpu\" data-run=\"" + std::to_string(run) + "\" points=\"" +
           cpu_points + "\" fill=\"none\" stroke=\"" + CPU_COLOUR +
           "\" stroke-width=\"1.5\" stroke-dasharray=\"5 2\"><title>CPU time, run " +
           std::to_string(run) + "</title></polyline>\n";
    fraction_points.clear();
    cpu_points.clear();
  };
  for (const SESSION_EVENT& e : r.events) {
    if (e.kind == EVENT_KIND::START) {
      flush();
      run = e.run;
    } else if (e.kind == EVENT_KIND::STATUS) {
      fraction_points +=
          (fraction_points.empty() ? "" : " ") + num(x(e.t)) + "," + num(fy(e.fraction_done));
      cpu_points +=
          (cpu_points.empty() ? "" : " ") + num(x(e.t)) + "," + num(cy(e.current_cpu_time));
    }
  }
  flush();

  for (const SESSION_EVENT& e : r.events) {
    const std::string t = stamp(e.t);
    const double px = x(e.t);
    switch (e.kind) {
      case EVENT_KIND::CHECKPOINT:
        svg += "<line class=\"checkpoint\" data-t=\"" + t + "\" x1=\"" + num(px) + "\" y1=\"" +
               num(bottom - 7) + "\" x2=\"" + num(px) + "\" y2=\"" + num(bottom + 5) +
               "\" stroke=\"" + CHECKPOINT_COLOUR + "\" stroke-width=\"2\"><title>checkpoint at " +
               seconds(e.t) + ", CPU " + format_cpu(e.checkpoint_cpu_time) + "</title></line>\n";
        break;
      case EVENT_KIND::START:
        if (e.run > 1) {
          vline("restart", RESTART_COLOUR, e.t, top, bottom, "4 3",
                "restart at " + seconds(e.t) + " (run " + std::to_string(e.run) + ")");
        }
        svg += "<path class=\"start\" data-t=\"" + t + "\" data-run=\"" + std::to_string(e.run) +
               "\" d=\"M" + num(px) + "," + num(strip - 6) + " l6,6 l-6,6 z\" fill=\"" +
               CHECKPOINT_COLOUR + "\"><title>start of run " + std::to_string(e.run) + " at " +
               seconds(e.t) + "</title></path>\n";
        break;
      case EVENT_KIND::EXIT: {
        const bool failed = e.signal != 0 || e.status != 0;
        const char* fill = e.finish_called ? "#222222" : failed ? BAD_COLOUR : "#ffffff";
        const std::string how = e.signal != 0 ? "killed by signal " + std::to_string(e.signal)
                                              : "exit status " + std::to_string(e.status);
        svg += "<rect class=\"exit\" data-t=\"" + t + "\" data-run=\"" + std::to_string(e.run) +
               "\" x=\"" + num(px - 5) + "\" y=\"" + num(strip - 5) +
               "\" width=\"10\" height=\"10\" fill=\"" + fill +
               "\" stroke=\"#333333\"><title>end of run " + std::to_string(e.run) + " at " +
               seconds(e.t) + ": " + how + (e.finish_called ? ", finished" : ", not finished") +
               "</title></rect>\n";
        break;
      }
      case EVENT_KIND::ACTION:
        if (e.text == "kill-app") {
          vline("kill", KILL_COLOUR, e.t, top, bottom, nullptr,
                "kill at " + seconds(e.t) + " (" + e.by + ")");
        } else if (e.text == "quit") {
          vline("quit", QUIT_COLOUR, e.t, top, bottom, nullptr,
                "quit at " + seconds(e.t) + " (" + e.by + ")");
        } else if (e.text == "abort") {
          vline("abort", ABORT_COLOUR, e.t, top, bottom, nullptr,
                "abort at " + seconds(e.t) + " (" + e.by + ")");
        }
        break;
      case EVENT_KIND::LEFTOVERS:
        svg += "<circle class=\"leftovers\" data-t=\"" + t + "\" cx=\"" + num(px) + "\" cy=\"" +
               num(top + 8) + "\" r=\"6\" fill=\"" + BAD_COLOUR + "\"><title>" +
               std::to_string(e.count) + " processes left: " + esc(e.text) + "</title></circle>\n";
        break;
      default:
        break;
    }
  }
  svg += "</g>\n";
}

// One entry of the legend: a small sample of the mark and its name, which
// starts 'text_x' after the sample's left edge.
std::string legend_item(double x, double y, const std::string& sample, const char* name,
                        double text_x = 22) {
  return "<g transform=\"translate(" + num(x) + "," + num(y) + ")\">" + sample + "<text x=\"" +
         num(text_x) + "\" y=\"4\" font-size=\"12\" fill=\"#333\">" + name + "</text></g>\n";
}

std::string line_sample(const char* colour, const char* extra) {
  return std::string("<line x1=\"0\" y1=\"0\" x2=\"18\" y2=\"0\" stroke=\"") + colour + "\" " +
         extra + "/>";
}

std::string tick_sample(const char* colour, const char* extra) {
  return std::string("<line x1=\"9\" y1=\"-7\" x2=\"9\" y2=\"7\" stroke=\"") + colour + "\" " +
         extra + "/>";
}

std::string legend() {
  constexpr double row1 = 52;
  constexpr double row2 = 72;
  std::string s;
  s += legend_item(12, row1, line_sample(FRACTION_COLOUR, "stroke-width=\"2\""), "fraction done");
  s += legend_item(132, row1,
                   line_sample(CPU_COLOUR, "stroke-width=\"1.5\" stroke-dasharray=\"5 2\""),
                   "CPU time");
  s += legend_item(232, row1,
                   "<rect x=\"0\" y=\"-6\" width=\"18\" height=\"12\" fill=\"#8a9099\" "
                   "fill-opacity=\"0.3\"/>",
                   "suspended");
  s += legend_item(332, row1,
                   "<rect x=\"0\" y=\"-4\" width=\"18\" height=\"8\" fill=\"#f2b824\" "
                   "fill-opacity=\"0.55\"/>",
                   "no heartbeats");
  s += legend_item(452, row1, tick_sample(CHECKPOINT_COLOUR, "stroke-width=\"2\""), "checkpoint");
  s += legend_item(552, row1,
                   std::string("<path d=\"M0,-6 l6,6 l-6,6 z\" fill=\"") + CHECKPOINT_COLOUR +
                       "\"/><rect x=\"10\" y=\"-5\" width=\"10\" height=\"10\" "
                       "fill=\"#222\"/>",
                   "start, end of the application (filled: finished)", 26);
  s += legend_item(12, row2, tick_sample(KILL_COLOUR, "stroke-width=\"1.6\""), "kill");
  s += legend_item(92, row2, tick_sample(QUIT_COLOUR, "stroke-width=\"1.6\""), "quit");
  s += legend_item(172, row2,
                   tick_sample(RESTART_COLOUR, "stroke-width=\"1.6\" stroke-dasharray=\"4 3\""),
                   "restart");
  s += legend_item(262, row2,
                   std::string("<circle cx=\"9\" cy=\"0\" r=\"5\" fill=\"") + BAD_COLOUR + "\"/>",
                   "processes left behind");
  return s;
}

}  // namespace

std::string draw_report(const std::string& heading, const std::vector<REPORT_LANE>& lanes) {
  double t_max = 1;
  for (const REPORT_LANE& l : lanes) {
    if (l.record == nullptr) continue;
    t_max = std::max(t_max, l.record->end_t);
    for (const SESSION_EVENT& e : l.record->events) t_max = std::max(t_max, e.t);
  }
  const double step = axis_step(t_max);
  t_max = std::ceil(t_max / step) * step;
  const double height = TOP + lanes.size() * (LANE_H + LANE_GAP) + AXIS_H;
  Drawing d(t_max);
  std::string& svg = d.svg;
  svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(WIDTH) + "\" height=\"" +
         num(height) + "\" viewBox=\"0 0 " + num(WIDTH) + " " + num(height) +
         "\" font-family=\"sans-serif\">\n";
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
  svg += "<text x=\"12\" y=\"24\" font-size=\"16\" font-weight=\"bold\" fill=\"#222\">" +
         esc(heading) + "</text>\n";
  svg += legend();
  for (std::size_t i = 0; i < lanes.size(); ++i) {
    if (lanes[i].record == nullptr) continue;
    d.lane(lanes[i], static_cast<int>(i), TOP + i * (LANE_H + LANE_GAP));
  }
  const double axis_y = TOP + lanes.size() * (LANE_H + LANE_GAP) + 4;
  svg += "<g class=\"axis\">\n<line x1=\"" + num(LEFT) + "\" y1=\"" + num(axis_y) + "\" x2=\"" +
         num(WIDTH - RIGHT) + "\" y2=\"" + num(axis_y) + "\" stroke=\"#666\"/>\n";
  for (double t = 0; t <= t_max + 1e-9; t += step) {
    svg += "<line x1=\"" + num(d.x(t)) + "\" y1=\"" + num(axis_y) + "\" x2=\"" + num(d.x(t)) +
           "\" y2=\"" + num(axis_y + 5) + "\" stroke=\"#666\"/>\n<text x=\"" + num(d.x(t)) +
           "\" y=\"" + num(axis_y + 18) +
           "\" font-size=\"11\" text-anchor=\"middle\" fill=\"#444\">" + format_hms(t) +
           "</text>\n";
  }
  svg += "<text x=\"" + num((LEFT + WIDTH - RIGHT) / 2) + "\" y=\"" + num(axis_y + 36) +
         "\" font-size=\"12\" text-anchor=\"middle\" fill=\"#444\">" +
         (lanes.size() > 1 ? "wall time from the start of each run"
                           : "wall time from kavri-slot's start") +
         "</text>\n</g>\n";
  svg += "</svg>\n";
  return svg;
}

bool write_report(const std::string& path, const std::string& heading,
                  const std::vector<REPORT_LANE>& lanes, std::string& err) {
  const std::string svg = draw_report(heading, lanes);
  FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) {
    err = "can't write report " + path + ": " + std::strerror(errno);
    return false;
  }
  const bool written = std::fwrite(svg.data(), 1, svg.size(), f) == svg.size();
  if (std::fclose(f) != 0 || !written) {
    err = "can't write report " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}
