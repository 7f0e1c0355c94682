/*
 * Turns a fault scenario into text and player arguments, reads a saved one back, and checks
 * whether its outcome can be judged. One table of fault names and ranges serves both directions,
 * so what scenario_file writes is what read_value accepts. Reading goes from the "# case" line,
 * which sets count, pacing, seed and source, to the player's own parser for the steps, and then to
 * the frames file named on that line. broken_rule walks the phases and ends with the time estimate
 * of expected_seconds. Reading does not apply broken_rule, so a caller that needs those rules must
 * call it on the scenario it has read.
 */
#include "explore_scenario.h"

#include <algorithm>

#include "arguments.h"
#include "command_line.h"
#include "frame_layout.h"
#include "frame_text.h"
#include "input_file.h"
#include "motion.h"
#include "scenario.h"

namespace grade {

namespace {

// Each fault's name as a scenario writes it, its range, and whether it takes a variation
// after a colon, in the order of FaultKind.
struct FaultName {
  // Copied into the fault by read_value, so a row's kind must agree with its place in the table.
  FaultKind kind;
  const char* name;
  // Bounds of the main number, both ends included; the bound of a variation depends on the value
  // read and is set in read_value.
  long low;
  long high;
  bool varies;
};
// name_of indexes this table by the enum's value, so a new or moved FaultKind needs its row moved
// with it, or faults are written under another name.
const FaultName kFaultNames[] = {
    {FaultKind::kSlice, "slice", 1, 336, true},
    {FaultKind::kLatency, "latency", 0, 60000, true},
    {FaultKind::kLimit, "limit-bytes", 1, 2000000000, false},
    {FaultKind::kReset, "reset-after", 0, 1000000000, false},
    {FaultKind::kCorrupt, "corrupt-every", 1, 1000000000, false},
    {FaultKind::kStall, "stall-after", 0, 1000000000, false},
    {FaultKind::kBandwidth, "bandwidth", 1, 1000000000, false},
};

const FaultName& name_of(FaultKind kind) { return kFaultNames[static_cast<std::size_t>(kind)]; }

// Gives null for a word that has no row, which includes the bare "stall": only "stall-after" is in
// the table. The pointer is into the static table and stays valid.
const FaultName* named(const std::string& name) {
  for (const FaultName& f : kFaultNames) {
    if (name == f.name) return &f;
  }
  return nullptr;
}

// Whether the fault ends the connection or its stream: nothing may follow it.
bool ends(FaultKind kind) {
  return kind == FaultKind::kLimit || kind == FaultKind::kReset || kind == FaultKind::kStall;
}

// The pointer is into phase.faults, so it holds only until that vector changes; null means the
// phase has no such fault.
const ScenarioFault* find_fault(const ScenarioPhase& phase, FaultKind kind) {
  for (const ScenarioFault& f : phase.faults) {
    if (f.kind == kind) return &f;
  }
  return nullptr;
}

// Reads "N" or "N:V" of the fault f into fault; "" if it is one, else why not.
std::string read_value(const FaultName& f, const std::string& text, ScenarioFault& fault) {
  // For a kind without variation the colon is not looked for, so "5:2" goes to the number check
  // whole instead of being cut to 5.
  const std::size_t colon = f.varies ? text.find(':') : std::string::npos;
  fault.kind = f.kind;
  fault.vary = 0;
  // The value is read before the variation because it is the variation's upper bound. "slice
  // 40:12" allows 0 to 39 after the colon, so "slice 40:40" is refused, while "latency 40:40"
  // passes. On failure the fault may be left half filled.
  const bool good =
      cli::whole_number(text.substr(0, colon), f.low, f.high, fault.value) &&
      (colon == std::string::npos ||
       cli::whole_number(text.substr(colon + 1), 0,
                         f.kind == FaultKind::kSlice ? fault.value - 1 : fault.value, fault.vary));
  if (good) return "";
  return std::string(f.name) + " must be " + (f.varies ? "N or N:V, " : "") + "N from " +
         std::to_string(f.low) + " to " + std::to_string(f.high) +
         (f.varies ? (f.kind == FaultKind::kSlice ? " and V below N" : " and V up to N") : "") +
         ", not " + cli::quoted(text);
}

// The faults a saved case may hold, for the scenario reader: those that --explore draws, and
// end-after, known only to be refused with the reason.
class SavedFaults : public player::FaultWords {
 public:
  // Accepts more words than the table has: "stall" alone, which takes no value, and two names that
  // check then refuses with a reason of their own.
  bool find(const std::string& name, bool& takes_value) const override {
    takes_value = name != "stall";
    return name == "stall" || name == "end-after" || name == "duplicate-every" ||
           named(name) != nullptr;
  }
  // The name must be one that find accepts and that takes a value. For "stall" there is no row,
  // and the lookup at the end would give null.
  [[nodiscard]] std::string check(const std::string& name,
                                  const std::string& value) const override {
    if (name == "end-after") {
      return "end-after counts from the connect, so the frames it lets through depend on the "
             "client's pace, which a saved case cannot judge";
    }
    if (name == "duplicate-every") {
      return "duplicate-every is none of the faults --explore draws, whose expectation a saved "
             "case has";
    }
    // Only the verdict is wanted here; read_saved_scenario reads the value again to keep it.
    ScenarioFault fault;
    return read_value(*named(name), value, fault);
  }
};

// The words of text, between spaces and tabs.
std::vector<std::string> words_of(const std::string& text) {
  std::vector<std::string> words;
  for (std::size_t at = text.find_first_not_of(" \t"); at != std::string::npos;) {
    const std::size_t end = text.find_first_of(" \t", at);
    words.push_back(text.substr(at, end == std::string::npos ? end : end - at));
    at = end == std::string::npos ? end : text.find_first_not_of(" \t", end);
  }
  return words;
}

// The words after "# case", read into s; "" if they are such a line, else why not.
std::string read_case_line(const std::string& line, ExploreScenario& s) {
  // The emptiness test comes first, since the next one looks at words[0].
  const std::vector<std::string> words = words_of(line);
  if (words.empty() || words[0].find_first_of("*?") != std::string::npos) {
    return "'# case' needs a name, without * or ?";
  }
  s.name = words[0];
  bool counted = false;
  // After the name come pairs of key and value, so i stays odd. A repeated key overwrites the
  // earlier one, and of motion and frames the last one given sets the source.
  for (std::size_t i = 1; i < words.size(); i += 2) {
    const std::string& key = words[i];
    if (i + 1 >= words.size()) return "'" + key + "' needs a value";
    const std::string& value = words[i + 1];
    long number = 0;
    // Key and range are tested together, so a known key with a bad value falls through to the
    // final branch and gets the same message as an unknown key.
    if (key == "count" && cli::whole_number(value, 1, 1000000000, number)) {
      s.count = number;
      counted = true;
    } else if (key == "push" && cli::whole_number(value, 1, 120, number)) {
      s.push_hz = number;
    } else if (key == "seed" && cli::whole_number(value, 0, 2147483647, number)) {
      s.seed = number;
    } else if (key == "motion" && stream::motion_named(value) != nullptr) {
      s.source = SourceKind::kMotion;
      s.motion = value;
    } else if (key == "frames") {
      // Only the name is kept here; the file itself is opened at the end of read_saved_scenario,
      // where its folder is known.
      s.source = SourceKind::kFrames;
      s.frames_file = value;
    } else {
      std::string wrong = "'";
      wrong.append(key).append(" ").append(value);
      return wrong.append("' is none of count 1 to 1000000000, push 1 to 120, seed 0 to ")
          .append("2147483647, motion (")
          .append(stream::motion_names())
          .append(") or frames FILE");
    }
  }
  // Without this, a line that leaves the count out would run with the struct's default of 1.
  return counted ? "" : "'# case' needs its count";
}

}  // namespace

// scenario_file and player_arguments both ask this before they give the seed, so the file and the
// command line agree on when there is one.
bool ExploreScenario::random() const {
  return std::any_of(phases.begin(), phases.end(), [](const ScenarioPhase& phase) {
    return std::any_of(phase.faults.begin(), phase.faults.end(), [](const ScenarioFault& f) {
      return (f.kind == FaultKind::kSlice || f.kind == FaultKind::kLatency) && f.vary > 0;
    });
  });
}

std::size_t ExploreScenario::fault_count() const {
  std::size_t faults = 0;
  for (const ScenarioPhase& phase : phases) faults += phase.faults.size();
  return faults;
}

double expected_seconds(const ExploreScenario& s, double timeout_seconds) {
  // Pushed frames take count / push_hz seconds, so 240 frames at 120 Hz start the sum at 2. Frames
  // asked for add nothing by themselves.
  double seconds =
      s.push_hz > 0 ? static_cast<double>(s.count) / static_cast<double>(s.push_hz) : 0;
  for (std::size_t i = 0; i < s.phases.size(); ++i) {
    const ScenarioPhase& phase = s.phases[i];
    // A phase lasts until the next one starts, the last until the count. With count 10 and phases
    // from 0 and 4 they hold 4 and 6 frames; one that starts past the count is held at 0 by the
    // max below.
    const long end = i + 1 < s.phases.size() ? s.phases[i + 1].from : s.count;
    const double frames = static_cast<double>(std::max(0L, std::min(end, s.count) - phase.from));
    if (const ScenarioFault* latency = find_fault(phase, FaultKind::kLatency)) {
      // Takes value plus variation, in seconds: "latency 200:50" gives 0.25, which over 10 frames
      // asked for adds 2.5.
      const double hold = static_cast<double>(latency->value + latency->vary) / 1000;
      // A frame asked for waits for its hold each time; pushed frames are only shifted.
      seconds += s.push_hz > 0 ? hold : hold * frames;
    }
    if (const ScenarioFault* bandwidth = find_fault(phase, FaultKind::kBandwidth)) {
      seconds +=
          frames * static_cast<double>(stream::kFrameSize) / static_cast<double>(bandwidth->value);
    }
    // The stall counts from its phase's start and costs a timeout only if it comes before the last
    // frame: from 3, "stall-after 2" adds nothing at count 5 but a whole timeout at count 6.
    const ScenarioFault* stall = find_fault(phase, FaultKind::kStall);
    if (stall != nullptr && phase.from + stall->value < s.count) seconds += timeout_seconds;
  }
  return seconds;
}

std::string broken_rule(const ExploreScenario& s, const ScenarioRules& rules) {
  if (s.phases.empty() || s.phases.front().from != 0) return "its first step is not from 0";
  if (s.push_hz < 0 || s.push_hz > 120) {
    return "it pushes at " + std::to_string(s.push_hz) +
           " Hz: above 120 Hz a client that prints each frame may fall behind and be dropped";
  }
  // Half the timeout in milliseconds, seconds * 1000 / 2: a timeout of 2 gives 1000.
  const double half_timeout_ms = rules.timeout_seconds * 500;
  // Both flags gather over all the phases, because a latency in one phase matters to a reset in
  // another; they are judged after the loop.
  bool latency = false;
  bool reset = false;
  for (std::size_t i = 0; i < s.phases.size(); ++i) {
    const ScenarioPhase& phase = s.phases[i];
    const std::string at = "from " + std::to_string(phase.from) + ": ";
    if (i > 0 && phase.from <= s.phases[i - 1].from) return at + "its steps run backwards";
    for (std::size_t j = 0; j < phase.faults.size(); ++j) {
      const ScenarioFault& f = phase.faults[j];
      const std::string word = at + fault_text(f);
      // Comparing with <= catches a repeated kind as well as one out of order. It relies on the
      // enum being in the player's order.
      if (j > 0 && f.kind <= phase.faults[j - 1].kind) {
        return word + ": each fault comes once, in the player's order";
      }
      if (ends(f.kind) && i + 1 < s.phases.size()) {
        return word + ": a run is one connection, so no phase may follow the end of its stream";
      }
      if (f.kind == FaultKind::kLatency) {
        latency = true;
        // The bound itself is refused: with a timeout of 2 s, "latency 900:100" breaks the rule
        // and "900:99" keeps it.
        if (static_cast<double>(f.value + f.vary) >= half_timeout_ms) {
          return word + ": a hold of half the client's timeout or more may make it give up";
        }
      }
      if (f.kind == FaultKind::kBandwidth) {
        // Milliseconds one frame takes at this rate. With a timeout of 2 s the rate must be above
        // kFrameSize bytes per second.
        if (static_cast<double>(stream::kFrameSize) * 1000 / static_cast<double>(f.value) >=
            half_timeout_ms) {
          return word + ": a frame's bytes take half the client's timeout or more";
        }
        // The stream needs push_hz * kFrameSize bytes per second, and a rate of just that passes.
        // With push_hz 0 the product is 0, so a positive rate is not held back here.
        if (f.value < s.push_hz * static_cast<long>(stream::kFrameSize)) {
          return word + ": slower than the frames pushed, whose client would be dropped";
        }
      }
      if (f.kind == FaultKind::kReset) {
        reset = true;
        // Counts frames from the start of the connection, so it catches "reset-after 1" from 0 and
        // "reset-after 0" from 1 alike. A reset before the first frame is allowed.
        if (phase.from + f.value == 1) {
          return word + ": a reset after the first frame alone may come before the client has it";
        }
      }
    }
  }
  if (reset && s.push_hz > 0) {
    return "a reset of a pushed stream: it may come while pushed frames wait unread, and a "
           "client that asks for each frame then meets it before it reads them";
  }
  if (rules.windows && reset && latency) {
    return "a reset beside a latency: on Windows a reset throws away what the client has not "
           "read, and a held frame may still be unread";
  }
  // Comes last, when the phases are known to be in order. With a limit of 15 s, an estimate above
  // 7.5 s is refused.
  if (expected_seconds(s, rules.timeout_seconds) > rules.limit_seconds / 2) {
    return "it takes more than half of --limit";
  }
  return "";
}

// The inverse of read_value: a variation of 0 is left out, and reading sets it to 0 again.
std::string fault_text(const ScenarioFault& fault) {
  return std::string(name_of(fault.kind).name) + " " + std::to_string(fault.value) +
         (fault.vary > 0 ? ":" + std::to_string(fault.vary) : "");
}

std::string phase_text(const ScenarioPhase& phase) {
  std::string text;
  for (const ScenarioFault& f : phase.faults) text += (text.empty() ? "" : " ") + fault_text(f);
  return text.empty() ? "none" : text;
}

std::string scenario_file(const ExploreScenario& s) {
  std::string text = "# case " + s.name + " count " + std::to_string(s.count);
  // Values left out here are those the reader restores by default: push 0, seed 0 and the circle
  // as source. A seed that no fault uses therefore comes back as 0.
  if (s.push_hz > 0) text += " push " + std::to_string(s.push_hz);
  if (s.random()) text += " seed " + std::to_string(s.seed);
  if (s.source == SourceKind::kMotion) text += " motion " + s.motion;
  if (s.source == SourceKind::kFrames) text += " frames " + s.frames_file;
  text += "\n";
  for (const ScenarioPhase& phase : s.phases) {
    text += "from " + std::to_string(phase.from) + " " + phase_text(phase) + "\n";
  }
  return text;
}

std::string steps_text(const ExploreScenario& s) {
  std::string text;
  for (const ScenarioPhase& phase : s.phases) {
    // The std::string makes this a joining of strings; two plain literals cannot be added.
    text += (text.empty() ? "" : "; ") + std::string("from ") + std::to_string(phase.from) + " " +
            phase_text(phase);
  }
  return text;
}

// The circle is named here although scenario_file leaves it out, so the player is told its source
// in each case. frames_path is separate from s.frames_file, so the caller decides where the player
// finds the file.
std::vector<std::string> player_arguments(const ExploreScenario& s,
                                          const std::string& scenario_path,
                                          const std::string& frames_path) {
  std::vector<std::string> args = {"--scenario", scenario_path};
  if (s.source == SourceKind::kCircle) args.insert(args.end(), {"--motion", "circle"});
  if (s.source == SourceKind::kMotion) args.insert(args.end(), {"--motion", s.motion});
  if (s.source == SourceKind::kFrames) args.insert(args.end(), {"--frames", frames_path, "--loop"});
  if (s.push_hz > 0) args.insert(args.end(), {"--push", std::to_string(s.push_hz)});
  // The player takes a seed only where some choice is left to chance.
  if (s.random()) args.insert(args.end(), {"--seed", std::to_string(s.seed)});
  return args;
}

// Keeps the separator so that folder + name is a path in both cases: "a/b.txt" gives "a/", and
// "b.txt" gives "".
std::string folder_of(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

bool read_text_file(const std::string& path, std::string& text, std::string& error) {
  text.clear();
  stream::InputFile file;
  if (!file.open(path.c_str(), kMostTextBytes)) {
    error = file.error();
    return false;
  }
  const char* bytes = nullptr;
  std::size_t size = 0;
  while (file.read(bytes, size)) text.append(bytes, size);
  // Set on both branches, so an old message in the caller's error cannot turn a good read into a
  // failure. When this returns false, text may hold the part already read.
  if (file.past_bound()) {
    error = "it is larger than " + std::to_string(kMostTextBytes) + " bytes";
  } else {
    error = file.error();
  }
  return error.empty();
}

bool read_saved_scenario(const std::string& text, const std::string& folder, ExploreScenario& s,
                         std::string& error) {
  // Starts from the defaults so that nothing of an earlier scenario stays; on failure s may be
  // left partly filled.
  s = ExploreScenario{};
  const std::string mark = "# case ";
  std::size_t at = text.rfind(mark, 0) == 0 ? 0 : text.find("\n" + mark);
  if (at == std::string::npos) {
    error = "holds no '# case NAME count N' line, which says what its steps cannot";
    return false;
  }
  if (at > 0) ++at;
  const std::size_t end = text.find('\n', at);
  std::string words =
      text.substr(at + mark.size(), end == std::string::npos ? end : end - at - mark.size());
  // A file with CR LF line ends leaves the CR on the last word, where it would spoil a number or a
  // file name.
  if (!words.empty() && words.back() == '\r') words.pop_back();
  error = read_case_line(words, s);
  if (!error.empty()) return false;
  const SavedFaults faults;
  player::Scenario scenario;
  // Parses the whole text, the "# case" line included, which is a comment to the scenario
  // language.
  if (!player::parse_scenario(text, faults, scenario, error)) return false;
  for (const player::ScenarioStep& step : scenario.steps) {
    const std::string line = "line " + std::to_string(step.line) + ": ";
    if (step.client != 0) {
      error = line + "a saved case is one connection: it has no steps of one client";
      return false;
    }
    ScenarioPhase phase;
    phase.from = static_cast<long>(step.from);
    for (const player::FaultWord& word : step.faults) {
      ScenarioFault fault;
      // The bare word has no row in the table, so it is turned by hand into a stall after 0 frames
      // and is written back as "stall-after 0".
      if (word.name == "stall") {
        fault = {FaultKind::kStall, 0, 0};
      } else {
        (void)read_value(*named(word.name), word.value, fault);  // checked as it was read
      }
      // Puts the fault before the first of a later kind, so a step may list them in any order:
      // "corrupt-every 3 slice 40" is kept with the slice first. A repeated kind lands beside its
      // twin, where broken_rule finds it.
      phase.faults.insert(std::find_if(phase.faults.begin(), phase.faults.end(),
                                       [&](const ScenarioFault& f) { return f.kind > fault.kind; }),
                          fault);
    }
    s.phases.push_back(phase);
  }
  if (s.source == SourceKind::kFrames) {
    const std::string path = folder + s.frames_file;
    stream::TextFrames frames;
    std::string why;
    // The text is parsed only to check it: s keeps the raw text and the parsed frames are dropped.
    // If the file cannot be read the parse is skipped, so why still holds the reading error.
    if (!read_text_file(path, s.frames, why) ||
        !stream::parse_frames_text(s.frames, stream::PlainField::kThroughSlotCode, frames, why)) {
      error = "its frames " + cli::quoted(path) + ": " + why;
      return false;
    }
  }
  return true;
}

}  // namespace grade
