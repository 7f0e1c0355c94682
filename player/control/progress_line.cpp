/*
 * Builds the text of the progress line from a snapshot of facts, then turns it into the bytes that
 * rewrite or blank a terminal line. Nothing here writes to the terminal: the caller sends what
 * draw and clear return. Both rely on shown_ matching what the terminal holds, so their bytes must
 * go out in order.
 */
#include "progress_line.h"

#include <cmath>

#include "arguments.h"
#include "source_window.h"

namespace player {

using cli::counted;

std::string rate_text(double value) {
  // Rounding once, in whole hundredths, lets a carry reach the integer part: 1.999 gives 200,
  // shown as "2".
  const long long hundredths = std::llround(value * 100);
  std::string text = std::to_string(hundredths / 100);
  const long long rest = hundredths % 100;
  if (rest != 0) {
    // A rest of 5 needs its zero (2.05); a rest of 10 becomes ".10" and loses its last one.
    text += "." + std::string(rest < 10 ? "0" : "") + std::to_string(rest);
    if (text.back() == '0') text.pop_back();
  }
  return text;
}

std::string progress_text(const ProgressFacts& facts) {
  std::string text = facts.clients == 0
                         ? "waiting for clients"
                         : counted(static_cast<std::uint64_t>(facts.clients), "client");
  text += ", " + counted(facts.frames_sent, "frame") + " sent";
  if (facts.clients > 0) {
    text += facts.recording
                ? ", " + clock_text(facts.place_us) + " / " + clock_text(facts.length_us)
                : ", frame " + std::to_string(facts.frame);
  }
  switch (facts.pace) {
    case Pace::kRequests:
      text += ", on request";
      break;
    case Pace::kRate:
      text += ", " + rate_text(facts.rate) + " Hz";
      break;
    case Pace::kRecorded:
      text += ", recorded times x" + rate_text(facts.rate);
      break;
  }
  if (facts.bound != PaceBound::kNone) {
    text += std::string(facts.bound == PaceBound::kHighest ? " (the highest " : " (the lowest ") +
            facts.bound_option + ")";
  }
  if (facts.paused) text += ", paused";
  return text;
}

std::string ProgressLine::draw(const std::string& text, long long now_us) {
  // An unchanged text leaves drawn_us_ alone, so the next change need not wait for it.
  if (drawn_ && text == shown_) return "";
  std::string bytes = "\r" + text;
  // Spaces over the end of a longer text shown before.
  if (shown_.size() > text.size()) bytes += std::string(shown_.size() - text.size(), ' ');
  shown_ = text;
  drawn_ = true;
  drawn_us_ = now_us;
  return bytes;
}

std::string ProgressLine::clear() {
  // Nothing shown means nothing to blank, so repeated calls add no bytes.
  if (shown_.empty()) return "";
  std::string bytes = "\r" + std::string(shown_.size(), ' ') + "\r";
  // The time of the last draw stays: a run of log lines does not redraw the line more often.
  shown_.clear();
  return bytes;
}

}  // namespace player
