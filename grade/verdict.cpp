#include "verdict.h"

#include <algorithm>
#include <cstdio>

#include "arguments.h"
#include "joint_frame.h"
#include "output_lines.h"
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

}  // namespace

SentFrame sent_frame(std::string bytes) {
  SentFrame sent{std::move(bytes), ""};
  for (std::size_t slot = 0; slot < stream::kSlotCount; ++slot) {
    if (slot > 0) sent.line += ' ';
    sent.line += stream::slot_text(sent.bytes.data() + slot * stream::kSlotSize);
  }
  return sent;
}

CaseJudge::CaseJudge(const Case& c, const std::vector<const SentFrame*>& frames,
                     const Grading& grading)
    : case_(c),
      frames_(frames),
      grading_(grading),
      in_order_lines_(c.ending == Ending::kWhole ? c.count : c.lines),
      skipping_lines_(c.ending == Ending::kDamaged && !grading.strict ? c.count - 1 : 0),
      lines_(std::max(in_order_lines_, skipping_lines_),
             [this](long number, const std::string& line, bool cut) {
               judge_line(number, line, cut);
             }) {}

void CaseJudge::take(const char* bytes, std::size_t size) { lines_.add(bytes, size); }

long CaseJudge::frame_of(long number, bool skipping) const {
  return skipping && number > case_.lines ? number : number - 1;
}

std::string CaseJudge::difference(long number, const std::string& line, bool cut,
                                  bool skipping) const {
  if (cut) {
    return "line " + std::to_string(number) + " is longer than " + std::to_string(kLongestLine) +
           " bytes, which no frame's line needs: " + cli::quoted(line.substr(0, 120));
  }
  const long frame = frame_of(number, skipping);
  return line_difference(line, number, *frames_[static_cast<std::size_t>(frame)], frame + 1,
                         grading_.strict);
}

void CaseJudge::judge_line(long number, const std::string& line, bool cut) {
  const bool in_order = number <= in_order_lines_ && in_order_.empty();
  if (in_order) in_order_ = difference(number, line, cut, false);
  if (number > skipping_lines_ || !skipping_.empty()) return;
  // Before the damaged frame both readings hold the line to the same frame.
  if (in_order && frame_of(number, true) == frame_of(number, false)) {
    skipping_ = in_order_;
  } else {
    skipping_ = difference(number, line, cut, true);
  }
}

Verdict CaseJudge::verdict(const ClientRun& run, const std::string& departure) {
  const Case& c = case_;
  const Grading& grading = grading_;
  Verdict v;
  if (!run.started) {
    v.happened = "could not be started";
    v.message = "the client could not be started: " + run.start_error;
    return v;
  }
  lines_.end();
  const long lines = lines_.count();
  v.lines = lines;
  v.happened = (run.limited ? std::string("still running at the limit") : exit_text(run)) +
               " after " + seconds_text(run.seconds) + ", " + counted(v.lines, "line");
  if (c.rate && run.seconds > 0) v.frames_per_second = static_cast<double>(v.lines) / run.seconds;
  const auto fail = [&v](const std::string& message) {
    v.message = message;
    return v;
  };
  if (run.limited) {
    return fail("still running after --limit " + cli::number_text(grading.limit_seconds) +
                " s, so it was ended with its whole process tree, after " +
                counted(v.lines, "line"));
  }
  if (run.signalled) return fail(exit_text(run) + " after " + counted(v.lines, "line"));

  // How many lines are due, and which reading of them holds.
  const bool exited_zero = run.status == 0;
  const bool skipping = skipping_lines_ > 0 && exited_zero;
  const long due = skipping ? skipping_lines_ : in_order_lines_;
  const std::string& first_difference = skipping ? skipping_ : in_order_;
  const bool must_fail = c.ending != Ending::kWhole && !skipping;

  // A line for the damaged frame is the fault to name, before any value it shifts.
  if (c.ending == Ending::kDamaged && lines > due) {
    const std::string slot =
        stream::escaped_slot(frames_[static_cast<std::size_t>(c.lines)]->bytes.data());
    return fail(counted(v.lines, "line") + " printed, where " + std::to_string(due) +
                " at most may be: frame " + std::to_string(c.lines + 1) +
                ", whose slot head x is malformed (\"" + slot + "\"), must be " +
                (grading.strict ? "rejected with --strict" : "rejected or skipped") +
                ", never printed");
  }
  if (skipping && lines < due) {
    return fail("exit status 0 after " + counted(v.lines, "line") +
                ": a client that skips the malformed frame " + std::to_string(c.lines + 1) +
                " goes on to print the frames after it, and one that rejects it exits "
                "non-zero" +
                last_words(run.err));
  }
  if (!first_difference.empty()) return fail(first_difference);
  if (lines > due) {
    const long extra = due + 1;
    if (c.ending == Ending::kBroken) {
      return fail("line " + std::to_string(extra) + " printed, where only " +
                  counted(c.lines, "whole frame") +
                  " came before the stream broke: a broken frame must print no line");
    }
    return fail(counted(v.lines, "line") + " printed, where " + counted(c.count, "frame") +
                " were asked for: line " + std::to_string(extra) + " is no frame's");
  }
  if (!must_fail && !exited_zero) {
    return fail(exit_text(run) + " after " + counted(v.lines, "line") + " of " +
                std::to_string(due) + last_words(run.err) + sending_ended(departure));
  }
  if (lines < due) {
    return fail(exit_text(run) + " after " + counted(v.lines, "line") + " of the " +
                std::to_string(due) + " due: frame " +
                std::to_string(frame_of(lines + 1, skipping) + 1) + " has none" +
                last_words(run.err) + sending_ended(departure));
  }
  if (must_fail && exited_zero) {
    return fail("exit status 0 after the stream broke" +
                std::string(c.lines > 0 ? " after " + counted(c.lines, "whole frame") : "") +
                ": a broken stream must end in a non-zero exit status");
  }
  if (c.timed && run.seconds > grading.timeout_seconds + 3) {
    return fail("it gave up after " + seconds_text(run.seconds) + ", where --client-timeout " +
                grading.timeout_text + " allows " + seconds_text(grading.timeout_seconds + 3) +
                " (the timeout + 3 s)");
  }
  v.passed = true;
  return v;
}

}  // namespace grade
