#include "verdict.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "arguments.h"
#include "joint_frame.h"
#include "output_lines.h"
#include "sockets.h"
#include "value_grade.h"

namespace grade {

using cli::counted;

namespace {

std::string seconds_text(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", seconds);
  return text;
}

// The client's last line on standard error, to show beside an exit status.
std::string last_words(const std::string& err) {
  std::size_t end = err.find_last_not_of("\r\n");
  if (end == std::string::npos) return "";
  const std::size_t start = err.rfind('\n', end);
  const std::string line = err.substr(start == std::string::npos ? 0 : start + 1,
                                      end + 1 - (start == std::string::npos ? 0 : start + 1));
  return "; its last words: " + cli::quoted(line);
}

std::string exit_text(const ClientRun& run) {
  if (run.signalled) return "ended by signal " + std::to_string(run.status);
  return "exit status " + std::to_string(run.status);
}

// Why a pushed stream ended early, from the player's departure line ("client 1 (ADDR) left
// after 3 frames: it ended the connection"), or "" when the client did not end it.
std::string sending_ended(const std::string& departure) {
  const std::string after = "left after ";
  const std::size_t from = departure.find(after);
  const std::size_t to = departure.find(": it ended the connection");
  if (from == std::string::npos || to == std::string::npos || to < from) return "";
  return "; the client ended its sending side (a shutdown or close of its socket) after " +
         departure.substr(from + after.size(), to - from - after.size()) +
         " had been pushed, and that ends a pushed stream: keep both sides open until every "
         "frame is read";
}

// The first value of line that does not stand for its slot of frame, or "" when all do.
std::string line_difference(const std::string& line, long line_number, const SentFrame& sent,
                            long frame_number, bool strict) {
  const std::size_t size = !line.empty() && line.back() == '\r' ? line.size() - 1 : line.size();
  if (line.compare(0, size, sent.line) == 0 && size == sent.line.size()) return "";
  const std::string& frame = sent.bytes;
  const std::vector<std::string> values = line_values(line);
  if (values.size() != stream::kSlotCount) {
    return "line " + std::to_string(line_number) + " holds " +
           counted(static_cast<long>(values.size()), "value") + ", where a frame has " +
           std::to_string(stream::kSlotCount) + ": " + cli::quoted(line.substr(0, 120));
  }
  for (std::size_t slot = 0; slot < stream::kSlotCount; ++slot) {
    const char* bytes = frame.data() + slot * stream::kSlotSize;
    const std::string text = stream::slot_text(bytes);
    if (value_matches(values[slot], text, strict)) continue;
    return "frame " + std::to_string(frame_number) + ", joint " +
           stream::kJointNames[slot / stream::kAxisCount] + ", axis " +
           stream::kAxisNames[slot % stream::kAxisCount] + ": expected " + cli::quoted(text) +
           (strict ? " exactly" : "") + ", printed " + cli::quoted(values[slot]) + " (line " +
           std::to_string(line_number) + ")";
  }
  return "";
}

// The whole number at at, after its spaces, at moved past it; -1 where there is none.
long long next_number(const char*& at) {
  while (*at == ' ') ++at;
  if (*at < '0' || *at > '9') return -1;
  long long number = 0;
  for (; *at >= '0' && *at <= '9' && number < 1000000000000000000LL; ++at) {
    number = 10 * number + (*at - '0');
  }
  return number;
}

}  // namespace

long CaseJudge::frames_for_lines() const {
  const long lines = std::min(timed_lines_, static_cast<long>(line_us_.size()));
  return lines > 0 ? frame_of(lines, skipping_reading_) + 1 : 0;
}

void CaseJudge::judge_latency(const std::string& frame_times, Verdict& v) const {
  // The send times of the first client's frames, by their place among those sent.
  std::vector<long long> sent(static_cast<std::size_t>(frames_for_lines()), -1);
  for (const char* at = frame_times.c_str(); *at != '\0';) {
    const long long client = next_number(at);
    const long long place = next_number(at);
    const long long us = next_number(at);
    if (client == 1 && place >= 1 && place <= static_cast<long long>(sent.size())) {
      sent[static_cast<std::size_t>(place - 1)] = us;
    }
    const char* next = std::strchr(at, '\n');
    if (next == nullptr) break;
    at = next + 1;
  }
  std::vector<double> ms;
  const long lines = std::min(timed_lines_, static_cast<long>(line_us_.size()));
  for (long k = 1; k <= lines; ++k) {
    const long long at = sent[static_cast<std::size_t>(frame_of(k, skipping_reading_))];
    if (at >= 0)
      ms.push_back(static_cast<double>(line_us_[static_cast<std::size_t>(k - 1)] - at) / 1000);
  }
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  const std::size_t n = ms.size();
  Latency& l = v.latency;
  l.lines = static_cast<long>(n);
  l.median_ms = n % 2 == 1 ? ms[n / 2] : (ms[n / 2 - 1] + ms[n / 2]) / 2;
  // The nearest rank: the smallest that at least 99 in a hundred are no later than.
  l.p99_ms = ms[(99 * n + 99) / 100 - 1];
  l.worst_ms = ms.back();
  if (v.passed && grading_.max_latency_ms >= 0 && l.p99_ms > grading_.max_latency_ms) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "its latency's 99th percentile is %.1f ms (of %ld lines, from each frame's "
                  "last byte sent to its line), above --max-latency %s",
                  l.p99_ms, l.lines, cli::number_text(grading_.max_latency_ms).c_str());
    v.passed = false;
    v.kind = Difference::kLatency;
    v.message = text;
  }
}

const char* difference_name(Difference kind) {
  switch (kind) {
    case Difference::kNone:
      return "none";
    case Difference::kRun:
      return "run";
    case Difference::kLine:
      return "line";
    case Difference::kBrokenLine:
      return "broken-frame line";
    case Difference::kCount:
      return "count";
    case Difference::kExit:
      return "exit";
    case Difference::kTime:
      return "time";
    case Difference::kLatency:
      return "latency";
  }
  return "";
}

CaseJudge::CaseJudge(const Expectation& expected, const Grading& grading)
    : expected_(expected),
      grading_(grading),
      in_order_lines_(expected.damaged.empty() ? expected.whole : expected.damaged.front().frame),
      may_skip_(!expected.damaged.empty() && !grading.strict),
      lines_(0, nullptr) {
  if (may_skip_) {
    std::size_t next = 0;
    for (long n = 0; n < expected.whole; ++n) {
      if (next < expected.damaged.size() && expected.damaged[next].frame == n) {
        ++next;
      } else {
        kept_.push_back(n);
      }
    }
  }
  lines_ = OutputLines(
      std::max(in_order_lines_, static_cast<long>(kept_.size())),
      [this](long number, const std::string& line, bool cut) { judge_line(number, line, cut); });
}

void CaseJudge::take(const char* bytes, std::size_t size) {
  took_us_ = monotonic_microseconds();
  lines_.add(bytes, size);
}

long CaseJudge::frame_of(long number, bool skipping) const {
  return skipping ? kept_[static_cast<std::size_t>(number - 1)] : number - 1;
}

std::string CaseJudge::difference(long number, const std::string& line, bool cut,
                                  bool skipping) const {
  if (cut) {
    return "line " + std::to_string(number) + " is longer than " + std::to_string(kLongestLine) +
           " bytes, which no frame's line needs: " + cli::quoted(line.substr(0, 120));
  }
  const long frame = frame_of(number, skipping);
  return line_difference(line, number, *expected_.frames[static_cast<std::size_t>(frame)],
                         frame + 1, grading_.strict);
}

void CaseJudge::judge_line(long number, const std::string& line, bool cut) {
  line_us_.push_back(took_us_);
  const bool in_order = number <= in_order_lines_ && in_order_.empty();
  if (in_order) in_order_ = difference(number, line, cut, false);
  if (number > static_cast<long>(kept_.size()) || !skipping_.empty()) return;
  // Before the first damaged frame both readings hold the line to the same frame.
  if (in_order && frame_of(number, true) == frame_of(number, false)) {
    skipping_ = in_order_;
  } else {
    skipping_ = difference(number, line, cut, true);
  }
}

std::string CaseJudge::damaged_slot() const {
  const Damage& d = expected_.damaged.front();
  const std::string& bytes = expected_.frames[static_cast<std::size_t>(d.frame)]->bytes;
  return "frame " + std::to_string(d.frame + 1) + ", whose slot " +
         stream::kJointNames[d.slot / stream::kAxisCount] + " " +
         stream::kAxisNames[d.slot % stream::kAxisCount] + " is malformed (\"" +
         stream::escaped_slot(bytes.data() + d.slot * stream::kSlotSize) + "\")";
}

Verdict CaseJudge::verdict(const ClientRun& run, const std::string& departure) {
  const Expectation& e = expected_;
  const Grading& grading = grading_;
  Verdict v;
  if (!run.started) {
    v.happened = "could not be started";
    v.kind = Difference::kRun;
    v.message = "the client could not be started: " + run.start_error;
    return v;
  }
  lines_.end();
  const long lines = lines_.count();
  v.lines = lines;
  v.happened = (run.limited ? std::string("still running at the limit") : exit_text(run)) +
               " after " + seconds_text(run.seconds) + ", " + counted(v.lines, "line");
  if (e.rate && run.seconds > 0) v.frames_per_second = static_cast<double>(v.lines) / run.seconds;
  const auto fail = [&v](Difference kind, const std::string& message) {
    v.kind = kind;
    v.message = message;
    return v;
  };
  if (run.limited) {
    return fail(Difference::kRun, "still running after --limit " +
                                      cli::number_text(grading.limit_seconds) +
                                      " s, so it was ended with its whole process tree, after " +
                                      counted(v.lines, "line"));
  }
  if (run.signalled) {
    return fail(Difference::kRun, exit_text(run) + " after " + counted(v.lines, "line"));
  }

  // How many lines are due, and which reading of them holds: a client that exits 0, or that
  // printed past the first damaged frame of a stream that breaks later, has skipped.
  const bool exited_zero = run.status == 0;
  const bool skipping = may_skip_ && (exited_zero || (e.broken && lines > in_order_lines_));
  const long due = skipping ? static_cast<long>(kept_.size()) : in_order_lines_;
  const std::string& first_difference = skipping ? skipping_ : in_order_;
  const bool must_fail = e.broken || (!e.damaged.empty() && !skipping);
  skipping_reading_ = skipping;
  timed_lines_ = std::min(lines, due);

  // A line for a damaged frame is the fault to name, before any value it shifts.
  if (!e.damaged.empty() && lines > due) {
    return fail(Difference::kBrokenLine,
                counted(v.lines, "line") + " printed, where " + std::to_string(due) +
                    " at most may be: " + damaged_slot() + ", must be " +
                    (grading.strict ? "rejected with --strict" : "rejected or skipped") +
                    ", never printed");
  }
  if (skipping && exited_zero && lines < due) {
    return fail(Difference::kCount,
                "exit status 0 after " + counted(v.lines, "line") +
                    ": a client that skips the malformed frame " +
                    std::to_string(e.damaged.front().frame + 1) +
                    " goes on to print the frames after it, and one that rejects it exits "
                    "non-zero" +
                    last_words(run.err));
  }
  if (!first_difference.empty()) return fail(Difference::kLine, first_difference);
  if (lines > due) {
    const long extra = due + 1;
    if (e.broken) {
      return fail(Difference::kBrokenLine,
                  "line " + std::to_string(extra) + " printed, where only " +
                      counted(e.whole, "whole frame") +
                      " came before the stream broke: a broken frame must print no line");
    }
    return fail(Difference::kCount, counted(v.lines, "line") + " printed, where " +
                                        counted(e.count, "frame") + " were asked for: line " +
                                        std::to_string(extra) + " is no frame's");
  }
  if (!must_fail && !exited_zero) {
    // Too few lines come first in the order of differences, as the message's count says.
    return fail(lines < due ? Difference::kCount : Difference::kExit,
                exit_text(run) + " after " + counted(v.lines, "line") + " of " +
                    std::to_string(due) + last_words(run.err) + sending_ended(departure));
  }
  if (lines < due) {
    return fail(Difference::kCount, exit_text(run) + " after " + counted(v.lines, "line") +
                                        " of the " + std::to_string(due) + " due: frame " +
                                        std::to_string(frame_of(lines + 1, skipping) + 1) +
                                        " has none" + last_words(run.err) +
                                        sending_ended(departure));
  }
  if (must_fail && exited_zero) {
    if (!e.broken) {
      return fail(Difference::kExit, "exit status 0 after " + counted(v.lines, "line") + ", at " +
                                         damaged_slot() +
                                         ": a client that rejects it must exit non-zero");
    }
    return fail(Difference::kExit,
                "exit status 0 after the stream broke" +
                    std::string(e.whole > 0 ? " after " + counted(e.whole, "whole frame") : "") +
                    ": a broken stream must end in a non-zero exit status");
  }
  if (e.timed && run.seconds > grading.timeout_seconds + 3) {
    return fail(Difference::kTime, "it gave up after " + seconds_text(run.seconds) +
                                       ", where --client-timeout " + grading.timeout_text +
                                       " allows " + seconds_text(grading.timeout_seconds + 3) +
                                       " (the timeout + 3 s)");
  }
  v.passed = true;
  return v;
}

}  // namespace grade
