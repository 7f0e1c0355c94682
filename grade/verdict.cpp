#include "verdict.h"

#include <cstdio>

#include "arguments.h"
#include "joint_frame.h"
#include "output_lines.h"
#include "value_grade.h"

namespace grade {

namespace {

std::string seconds_text(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", seconds);
  return text;
}

std::string counted(long count, const char* noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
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

Verdict judge(const Case& c, const std::vector<const SentFrame*>& frames, const ClientRun& run,
              const Grading& grading) {
  Verdict v;
  if (!run.started) {
    v.happened = "could not be started";
    v.message = "the client could not be started: " + run.start_error;
    return v;
  }
  const std::vector<std::string> lines = output_lines(run.out);
  v.lines = static_cast<long>(lines.size());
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
  if (run.out_cut) return fail("printed more than 64 MiB on standard output");
  if (run.signalled) return fail(exit_text(run) + " after " + counted(v.lines, "line"));

  // The frames each line must stand for, in order.
  std::vector<long> expected;
  const bool exited_zero = run.status == 0;
  bool must_fail = c.ending != Ending::kWhole;
  if (c.ending == Ending::kWhole) {
    for (long n = 0; n < c.count; ++n) expected.push_back(n);
  } else if (c.ending == Ending::kBroken || grading.strict || !exited_zero) {
    for (long n = 0; n < c.lines; ++n) expected.push_back(n);
  } else {
    // Skipped: every frame but the damaged one, and the run goes on to its end.
    for (long n = 0; n < c.count; ++n) {
      if (n != c.lines) expected.push_back(n);
    }
    must_fail = false;
  }

  // A line for the damaged frame is the fault to name, before any value it shifts.
  if (c.ending == Ending::kDamaged && lines.size() > expected.size()) {
    const std::string slot =
        stream::escaped_slot(frames[static_cast<std::size_t>(c.lines)]->bytes.data());
    return fail(counted(v.lines, "line") + " printed, where " + std::to_string(expected.size()) +
                " at most may be: frame " + std::to_string(c.lines + 1) +
                ", whose slot head x is malformed (\"" + slot + "\"), must be " +
                (grading.strict ? "rejected with --strict" : "rejected or skipped") +
                ", never printed");
  }
  if (c.ending == Ending::kDamaged && !grading.strict && exited_zero &&
      lines.size() < expected.size()) {
    return fail("exit status 0 after " + counted(v.lines, "line") +
                ": a client that skips the malformed frame " + std::to_string(c.lines + 1) +
                " goes on to print the frames after it, and one that rejects it exits "
                "non-zero" +
                last_words(run.err));
  }
  const std::size_t compared = std::min(lines.size(), expected.size());
  for (std::size_t i = 0; i < compared; ++i) {
    const long n = expected[i];
    const std::string difference =
        line_difference(lines[i], static_cast<long>(i) + 1, *frames[static_cast<std::size_t>(n)],
                        n + 1, grading.strict);
    if (!difference.empty()) return fail(difference);
  }
  if (lines.size() > expected.size()) {
    const std::size_t extra = expected.size() + 1;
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
                std::to_string(expected.size()) + last_words(run.err));
  }
  if (lines.size() < expected.size()) {
    return fail(exit_text(run) + " after " + counted(v.lines, "line") + " of the " +
                std::to_string(expected.size()) + " due: frame " +
                std::to_string(expected[lines.size()] + 1) + " has none" + last_words(run.err));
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
