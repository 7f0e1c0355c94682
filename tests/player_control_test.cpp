// What controls a player's run, apart from its sockets: the scenario grammar against a table
// of good and malformed files, the window's arithmetic against recordings written out by
// hand, the progress line's text and rewrites, and, on Linux, the terminal's mode taken and
// given back on a pseudo-terminal. Run for the Windows build too.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "case_name.h"
#include "progress_line.h"
#include "scenario.h"
#include "source_window.h"
#include "terminal.h"

#ifndef _WIN32
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace {

using player::FaultWord;
using player::Scenario;
using player::ScenarioStep;

// A few faults as the player's table names them, each value checked by a rule of its own
// here: enough to tell the grammar's work from the table's.
class SomeFaults : public player::FaultWords {
 public:
  bool find(const std::string& name, bool& takes_value) const override {
    takes_value = name != "stall";
    return name == "latency" || name == "slice" || name == "reset-after" || name == "stall";
  }
  [[nodiscard]] std::string check(const std::string& name,
                                  const std::string& value) const override {
    if (name == "slice" && value != "1" && value != "10") return "slice must be 1 or 10";
    if (name == "latency" && value != "20:5" && value != "20") return "latency must be 20";
    if (name == "reset-after" && value != "2") return "reset-after must be 2";
    return "";
  }
};

const SomeFaults kFaults;

Scenario parsed(const std::string& text) {
  Scenario scenario;
  std::string error;
  EXPECT_TRUE(player::parse_scenario(text, kFaults, scenario, error)) << error;
  return scenario;
}

// A step written out as "LINE client K from N: name=value ...|TEXT", to compare whole.
std::string shown(const ScenarioStep& step) {
  std::string text = std::to_string(step.line) + " client " + std::to_string(step.client) +
                     " from " + std::to_string(step.from) + ":";
  for (const FaultWord& f : step.faults) text += " " + f.name + "=" + f.value;
  return text + "|" + step.text;
}

TEST(Scenario, ReadsTheExampleStepByStep) {
  const Scenario scenario = parsed(
      "# every client: 100 good frames, then latency, then pieces, then a stall\n"
      "from 0    none\n"
      "from 100  latency 20:5\n"
      "\n"
      "   from 200\tslice 1   # pieces\n"
      "from 300  stall\n"
      "client 3: from 0 reset-after 2      # the third client\n");
  std::vector<std::string> steps;
  for (const ScenarioStep& step : scenario.steps) steps.push_back(shown(step));
  const std::vector<std::string> expected = {
      "2 client 0 from 0:|none",
      "3 client 0 from 100: latency=20:5|latency 20:5",
      "5 client 0 from 200: slice=1|slice 1",
      "6 client 0 from 300: stall=|stall",
      "7 client 3 from 0: reset-after=2|reset-after 2",
  };
  EXPECT_EQ(steps, expected);
}

TEST(Scenario, AClientWithStepsOfItsOwnFollowsOnlyThem) {
  const Scenario scenario =
      parsed("from 0 none\nclient 2: from 0 stall\nfrom 5 slice 1\nclient 2: from 9 latency 20\n");
  const auto lines = [&](long client) {
    std::vector<int> of;
    for (const ScenarioStep* step : scenario.steps_for(client)) of.push_back(step->line);
    return of;
  };
  EXPECT_EQ(lines(1), (std::vector<int>{1, 3}));
  EXPECT_EQ(lines(2), (std::vector<int>{2, 4}));
  EXPECT_EQ(lines(3), (std::vector<int>{1, 3}));
  // Steps for one client alone leave the others unfaulted.
  EXPECT_TRUE(parsed("client 4: from 0 stall\n").steps_for(1).empty());
}

TEST(Scenario, TakesWindowsLineEndsSeveralFaultsAndNoFinalNewline) {
  const Scenario scenario = parsed("from 0 latency 20 slice 10\r\nfrom 7 none");
  ASSERT_EQ(scenario.steps.size(), 2U);
  EXPECT_EQ(shown(scenario.steps[0]), "1 client 0 from 0: latency=20 slice=10|latency 20 slice 10");
  EXPECT_EQ(shown(scenario.steps[1]), "2 client 0 from 7:|none");
}

struct MalformedCase {
  const char* name;
  std::string text;
  std::string error;  // the whole message
};

PRINT_ROW_AS_ITS_NAME(MalformedCase)

class MalformedScenario : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedScenario, IsRefusedWithItsLineAndReason) {
  const MalformedCase& c = GetParam();
  Scenario scenario;
  scenario.steps.resize(1);  // a refusal leaves nothing behind
  std::string error;
  EXPECT_FALSE(player::parse_scenario(c.text, kFaults, scenario, error));
  EXPECT_EQ(error, c.error);
  EXPECT_TRUE(scenario.steps.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, MalformedScenario,
    ::testing::Values(
        MalformedCase{"Empty", "", "holds no step: a scenario needs at least 'from 0 FAULTS'"},
        MalformedCase{"CommentsOnly", "# nothing\n\n   # here\n",
                      "holds no step: a scenario needs at least 'from 0 FAULTS'"},
        MalformedCase{"NoFromZero", "# late\nfrom 100 stall\n",
                      "line 2: the first step of every connection is from 100: it must be from "
                      "0, so that no frame goes unplanned"},
        MalformedCase{"NoFromZeroForAClient", "from 0 none\nclient 2: from 5 stall\n",
                      "line 2: the first step of client 2 is from 5: it must be from 0, so that "
                      "no frame goes unplanned"},
        MalformedCase{"OutOfOrder", "from 0 none\nfrom 200 stall\nfrom 100 slice 1\n",
                      "line 3: from 100 comes after from 200 (line 2) for every connection: "
                      "steps come in the order of their frames"},
        MalformedCase{"OutOfOrderForAClientAmongOthers",
                      "client 2: from 0 none\nclient 3: from 0 none\nfrom 0 none\nclient 3: "
                      "from 5 stall\nfrom 9 stall\nclient 2: from 0 slice 1\n",
                      "line 6: from 0 comes after from 0 (line 1) for client 2: steps come in "
                      "the order of their frames"},
        MalformedCase{"SameFrameTwice", "from 0 none\nfrom 0 stall\n",
                      "line 2: from 0 comes after from 0 (line 1) for every connection: steps "
                      "come in the order of their frames"},
        MalformedCase{"MisspeltFrom", "from 0 none\nform 10 stall\n",
                      "line 2: a step begins with 'from N' or 'client K: from N', not 'form'"},
        MalformedCase{"FromWithoutNumber", "from\n",
                      "line 1: 'from' needs a frame number from 0 to 1000000000, not nothing"},
        MalformedCase{"FromNegative", "from -1 none\n",
                      "line 1: 'from' needs a frame number from 0 to 1000000000, not '-1'"},
        MalformedCase{"FromTooFar", "from 1000000001 none\n",
                      "line 1: 'from' needs a frame number from 0 to 1000000000, not "
                      "'1000000001'"},
        MalformedCase{"FromWithoutFaults", "from 0\n",
                      "line 1: from 0 needs its faults, or 'none' for no fault"},
        MalformedCase{"UnknownFault", "from 0 jitter 5\n", "line 1: unknown fault 'jitter'"},
        MalformedCase{"OptionWithDashes", "from 0 --latency 20\n",
                      "line 1: unknown fault '--latency'"},
        MalformedCase{"FaultWithoutValue", "from 0 slice\n", "line 1: slice needs a value"},
        MalformedCase{"ValueTheTableRefuses", "from 0 latency 99\n", "line 1: latency must be 20"},
        MalformedCase{"FaultTwice", "from 0 slice 1 slice 10\n",
                      "line 1: slice is given twice in one step"},
        MalformedCase{"NoneWithAFault", "from 0 none stall\n",
                      "line 1: 'none' stands alone, for no fault, not with 'stall'"},
        MalformedCase{"FaultThenNone", "from 0 stall none\n",
                      "line 1: 'none' stands alone, for no fault, not after other faults"},
        MalformedCase{"ClientWithoutColon", "client 3 from 0 stall\n",
                      "line 1: 'client' needs a client number from 1 to 1000000000 and a colon, "
                      "as in 'client 3: from 0 stall', not '3'"},
        MalformedCase{"ClientZero", "client 0: from 0 stall\n",
                      "line 1: 'client' needs a client number from 1 to 1000000000 and a colon, "
                      "as in 'client 3: from 0 stall', not '0:'"},
        MalformedCase{"ClientAlone", "client\n",
                      "line 1: 'client' needs a client number from 1 to 1000000000 and a colon, "
                      "as in 'client 3: from 0 stall', not nothing"},
        MalformedCase{"ClientWithoutStep", "from 0 none\nclient 2:   # later\n",
                      "line 2: client 2: needs a step after it"},
        MalformedCase{"ControlByte",
                      std::string("from 0 none\nfrom 5 st\x01"
                                  "all\n"),
                      "line 2: byte 10 is the control character '\\x01', which a scenario "
                      "never holds"},
        MalformedCase{"NulByte", std::string("from 0 none\0\n", 13),
                      "line 1: byte 12 is the control character '\\0', which a scenario never "
                      "holds"}),
    CaseName());

TEST(Scenario, AFileThatCannotBeReadOrIsTooLargeIsRefused) {
  Scenario scenario;
  std::string error;
  EXPECT_FALSE(player::load_scenario("/nonexistent/scenario", kFaults, scenario, error));
  EXPECT_EQ(error.rfind("cannot be read: ", 0), 0U) << error;
  const std::string path = testing::TempDir() + "player_control_test_scenario";
  // One step, then a comment that takes it one byte past the bound.
  const std::string step = "from 0 stall\n#";
  std::ofstream(path, std::ios::binary)
      << step << std::string(player::kMostScenarioBytes + 1 - step.size(), 'x');
  EXPECT_FALSE(player::load_scenario(path.c_str(), kFaults, scenario, error));
  EXPECT_EQ(error, "is larger than 1048576 bytes, too large for a scenario");
  std::ofstream(path, std::ios::binary) << "from 0 stall\n";
  EXPECT_TRUE(player::load_scenario(path.c_str(), kFaults, scenario, error)) << error;
  EXPECT_EQ(scenario.steps.size(), 1U);
  (void)std::remove(path.c_str());
}

// A recording's times: frames at 0, 0.1 and 0.3 s after its first, which lasts 0.45 s
// with one mean interval (0.15 s) after its last frame.
const std::vector<std::uint64_t> kTimes = {5000, 105000, 305000};

struct WindowCase {
  const char* name;
  const char* start;     // "" for none
  const char* duration;  // "" for none
  bool recording;
  double hz;            // a motion's rate; 0 on request
  std::uint64_t first;  // expected when error is ""
  std::uint64_t count;
  std::string error;
};

PRINT_ROW_AS_ITS_NAME(WindowCase)

class Windows : public ::testing::TestWithParam<WindowCase> {};

TEST_P(Windows, ResolveOrAreRefused) {
  const WindowCase& c = GetParam();
  player::WindowPoint start;
  player::WindowPoint duration;
  if (*c.start != '\0') {
    ASSERT_EQ(player::read_window_point("--start", c.start, false, start), "");
  }
  if (*c.duration != '\0') {
    ASSERT_EQ(player::read_window_point("--duration", c.duration, true, duration), "");
  }
  player::WindowSource source;
  source.name = "take.rec";
  if (c.recording) source.times = &kTimes;
  source.hz = c.hz;
  player::Window window;
  EXPECT_EQ(player::resolve_window(start, duration, source, window), c.error);
  if (c.error.empty()) {
    EXPECT_EQ(window.first, c.first);
    EXPECT_EQ(window.count, c.count);
  }
}

constexpr std::uint64_t kEndless = player::kEndless;

INSTANTIATE_TEST_SUITE_P(
    Table, Windows,
    ::testing::Values(
        WindowCase{"WholeRecording", "", "", true, 0, 0, 3, ""},
        WindowCase{"RecordingFromAFrame", "#1", "", true, 0, 1, 2, ""},
        WindowCase{"RecordingFromItsLastFrame", "#2", "", true, 0, 2, 1, ""},
        WindowCase{"RecordingFrameCount", "#1", "#2", true, 0, 1, 2, ""},
        WindowCase{"RecordingFromSecondsOnAFrame", "0.1", "", true, 0, 1, 2, ""},
        WindowCase{"RecordingFromSecondsBetweenFrames", "0.05", "", true, 0, 1, 2, ""},
        WindowCase{"RecordingForSeconds", "", "0.15", true, 0, 0, 2, ""},
        WindowCase{"RecordingForItsWholeLength", "0", "0.45", true, 0, 0, 3, ""},
        WindowCase{"RecordingSecondsFromAFrame", "#2", "0.1", true, 0, 2, 1, ""},
        WindowCase{"RecordingFramesFromSeconds", "0.1", "#1", true, 0, 1, 1, ""},
        WindowCase{"StartFramePastTheEnd", "#3", "", true, 0, 0, 0,
                   "--start '#3' is past the end of take.rec, which holds 3 frames lasting "
                   "00:00.4"},
        WindowCase{"StartSecondsPastTheLastFrame", "0.31", "", true, 0, 0, 0,
                   "--start '0.31' is past the end of take.rec, which holds 3 frames lasting "
                   "00:00.4"},
        WindowCase{"FramesPastTheEnd", "#1", "#3", true, 0, 0, 0,
                   "--duration '#3' from --start '#1' reaches past the end of take.rec, which "
                   "holds 3 frames lasting 00:00.4"},
        WindowCase{"SecondsPastTheEnd", "", "0.46", true, 0, 0, 0,
                   "--duration '0.46' reaches past the end of take.rec, which holds 3 frames "
                   "lasting 00:00.4"},
        WindowCase{"SecondsWithNoFrame", "0.15", "0.1", true, 0, 0, 0,
                   "--duration '0.1' holds no frame of take.rec: its next frame after the start "
                   "comes later"},
        WindowCase{"MotionFrames", "#5", "#10", false, 0, 5, 10, ""},
        WindowCase{"MotionFromAFrameWithoutEnd", "#1000000000", "", false, 0, 1000000000, kEndless,
                   ""},
        WindowCase{"MotionPushedInSeconds", "2.5", "1", false, 120, 300, 120, ""},
        WindowCase{"MotionPushedSecondsRounded", "0.004", "0.013", false, 120, 0, 2, ""},
        WindowCase{"MotionOnRequestInSeconds", "2", "", false, 0, 0, 0,
                   "--start '2' is in seconds, which a motion served on request has no clock "
                   "for: give frames as #N, or --push HZ"},
        WindowCase{"MotionOnRequestDurationInSeconds", "#2", "1", false, 0, 0, 0,
                   "--duration '1' is in seconds, which a motion served on request has no "
                   "clock for: give frames as #N, or --push HZ"},
        WindowCase{"MotionPushedLessThanAFrame", "", "0.001", false, 120, 0, 0,
                   "--duration '0.001' is less than one frame at --push 120"}),
    CaseName());

// Frames from text: four, without times, so seconds need a rate, and the end is theirs.
TEST(Window, OfFramesWithoutTimes) {
  player::WindowSource source;
  source.name = "poses.txt";
  source.count = 4;
  const auto resolved = [&](const char* start, const char* duration, double hz,
                            player::Window& window) {
    player::WindowPoint from;
    player::WindowPoint length;
    if (*start != '\0') {
      EXPECT_EQ(player::read_window_point("--start", start, false, from), "");
    }
    if (*duration != '\0') {
      EXPECT_EQ(player::read_window_point("--duration", duration, true, length), "");
    }
    source.hz = hz;
    return player::resolve_window(from, length, source, window);
  };
  player::Window window;
  EXPECT_EQ(resolved("", "", 0, window), "");
  EXPECT_EQ(window.first, 0U);
  EXPECT_EQ(window.count, 4U);
  EXPECT_EQ(resolved("#1", "#3", 0, window), "");
  EXPECT_EQ(window.first, 1U);
  EXPECT_EQ(window.count, 3U);
  EXPECT_EQ(resolved("0.1", "0.2", 10, window), "");
  EXPECT_EQ(window.first, 1U);
  EXPECT_EQ(window.count, 2U);
  EXPECT_EQ(resolved("#4", "", 0, window),
            "--start '#4' is past the end of poses.txt, which holds 4 frames");
  EXPECT_EQ(resolved("#1", "#4", 0, window),
            "--duration '#4' from --start '#1' reaches past the end of poses.txt, which holds 4 "
            "frames");
  EXPECT_EQ(resolved("", "1", 0, window),
            "--duration '1' is in seconds, which frames without times served on request have no "
            "clock for: give frames as #N, or --push HZ");
}

TEST(WindowPoint, IsAFrameOrSecondsAndALengthIsAboveZero) {
  player::WindowPoint point;
  EXPECT_EQ(player::read_window_point("--start", "#0", false, point), "");
  EXPECT_TRUE(point.frames);
  EXPECT_EQ(point.frame, 0U);
  EXPECT_EQ(player::read_window_point("--start", "0", false, point), "");
  EXPECT_FALSE(point.frames);
  EXPECT_EQ(player::read_window_point("--start", "1.5", false, point), "");
  EXPECT_EQ(point.seconds, 1.5);
  const std::string bad_frame =
      "must be a frame as #N, N a whole number from 0 to 1000000000, or seconds, not ";
  const std::string bad_length =
      "--duration must be a frame as #N, N a whole number from 1 to 1000000000, or seconds, not ";
  const std::string bad_seconds =
      "--start must be seconds, a number from 0 to 1000000, or a frame as #N, not ";
  for (const char* text : {"#", "#-1", "#1.5", "# 1", "#1000000001", "#x"}) {
    EXPECT_EQ(player::read_window_point("--start", text, false, point),
              "--start " + bad_frame + "'" + text + "'");
  }
  for (const char* text : {"", "-1", "1e3", "1000001", ".5", "one"}) {
    EXPECT_EQ(player::read_window_point("--start", text, false, point),
              bad_seconds + "'" + text + "'");
  }
  EXPECT_EQ(player::read_window_point("--duration", "#0", true, point), bad_length + "'#0'");
  EXPECT_EQ(player::read_window_point("--duration", "0", true, point),
            "--duration must be seconds, a number above 0 up to 1000000, or a frame as #N, not "
            "'0'");
}

TEST(RecordingTime, LengthPassAndClock) {
  EXPECT_EQ(player::recording_length_us(kTimes), 450000U);
  EXPECT_EQ(player::recording_length_us({7}), 0U);
  // A mean interval of 1.5 µs is rounded to 2.
  EXPECT_EQ(player::recording_length_us({0, 1, 3}), 5U);
  EXPECT_EQ(player::recorded_pass_us(kTimes, 1, 2), 400000.0);
  EXPECT_EQ(player::recorded_pass_us(kTimes, 0, 3), 450000.0);
  EXPECT_EQ(player::recorded_pass_us(kTimes, 2, 1), 0.0);
  EXPECT_EQ(player::clock_text(0), "00:00.0");
  EXPECT_EQ(player::clock_text(99999), "00:00.0");
  EXPECT_EQ(player::clock_text(41100000), "00:41.1");
  EXPECT_EQ(player::clock_text(59999999), "00:59.9");
  EXPECT_EQ(player::clock_text(300000000), "05:00.0");
  EXPECT_EQ(player::clock_text(6300000000ULL), "105:00.0");
}

TEST(ProgressText, ShowsClientsFramesPlaceRateAndPause) {
  player::ProgressFacts facts;
  EXPECT_EQ(player::progress_text(facts), "waiting for clients, 0 frames sent, on request");
  facts.clients = 3;
  facts.frames_sent = 1200;
  facts.recording = true;
  facts.place_us = 41150000;
  facts.length_us = 300000000;
  facts.pace = player::Pace::kRate;
  facts.rate = 120;
  facts.paused = true;
  EXPECT_EQ(player::progress_text(facts),
            "3 clients, 1200 frames sent, 00:41.1 / 05:00.0, 120 Hz, paused");
  facts.clients = 1;
  facts.frames_sent = 1;
  facts.recording = false;
  facts.frame = 940;
  facts.pace = player::Pace::kRecorded;
  facts.rate = 1.25;
  facts.paused = false;
  EXPECT_EQ(player::progress_text(facts),
            "1 client, 1 frame sent, frame 940, recorded times x1.25");
  facts.clients = 0;
  EXPECT_EQ(player::progress_text(facts),
            "waiting for clients, 1 frame sent, recorded times x1.25");
  facts.rate = 100;
  facts.bound = player::PaceBound::kHighest;
  facts.bound_option = "--speed";
  EXPECT_EQ(player::progress_text(facts),
            "waiting for clients, 1 frame sent, recorded times x100 (the highest --speed)");
  facts.pace = player::Pace::kRate;
  facts.rate = 0.1;
  facts.bound = player::PaceBound::kLowest;
  facts.bound_option = "--push";
  facts.paused = true;
  EXPECT_EQ(player::progress_text(facts),
            "waiting for clients, 1 frame sent, 0.1 Hz (the lowest --push), paused");
}

TEST(ProgressText, RatesShowTwoDecimalsAtMost) {
  EXPECT_EQ(player::rate_text(120), "120");
  EXPECT_EQ(player::rate_text(150), "150");
  EXPECT_EQ(player::rate_text(187.5), "187.5");
  EXPECT_EQ(player::rate_text(61.44), "61.44");
  EXPECT_EQ(player::rate_text(234.375), "234.38");
  EXPECT_EQ(player::rate_text(0.1), "0.1");
  EXPECT_EQ(player::rate_text(0.8), "0.8");
}

TEST(ProgressLine, RewritesInPlaceAtMostTenTimesASecond) {
  player::ProgressLine line;
  EXPECT_TRUE(line.due(0));
  EXPECT_EQ(line.draw("4 clients", 1000), "\r4 clients");
  EXPECT_EQ(line.draw("4 clients", 1000), "") << "the same text is not drawn again";
  EXPECT_FALSE(line.due(100999));
  EXPECT_TRUE(line.due(101000));
  // A shorter text covers the end of the longer one with spaces.
  EXPECT_EQ(line.draw("1 client", 101000), "\r1 client ");
  EXPECT_EQ(line.clear(), "\r        \r");
  EXPECT_EQ(line.clear(), "") << "nothing is left to clear";
  // A log line does not make the line due sooner; once due, it comes back whole.
  EXPECT_FALSE(line.due(150000));
  EXPECT_EQ(line.draw("1 client", 201000), "\r1 client");
}

#ifndef _WIN32
// A pseudo-terminal put in place of standard input for one test, and standard input given
// back after it.
class TerminalAsInput {
 public:
  TerminalAsInput() {
    controller_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (controller_ < 0 || grantpt(controller_) != 0 || unlockpt(controller_) != 0) return;
    const int device = open(ptsname(controller_), O_RDWR | O_NOCTTY);
    saved_input_ = dup(STDIN_FILENO);
    if (device < 0 || saved_input_ < 0 || dup2(device, STDIN_FILENO) < 0) return;
    close(device);
    ready_ = true;
  }
  ~TerminalAsInput() {
    if (saved_input_ >= 0) {
      dup2(saved_input_, STDIN_FILENO);
      close(saved_input_);
    }
    if (controller_ >= 0) close(controller_);
  }
  TerminalAsInput(const TerminalAsInput&) = delete;
  TerminalAsInput& operator=(const TerminalAsInput&) = delete;
  [[nodiscard]] bool ready() const { return ready_; }
  // Types text, as a user at the terminal would.
  [[nodiscard]] bool type(const std::string& text) const {
    return write(controller_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }

 private:
  int controller_ = -1;
  int saved_input_ = -1;
  bool ready_ = false;
};

tcflag_t local_modes() {
  termios mode{};
  EXPECT_EQ(tcgetattr(STDIN_FILENO, &mode), 0);
  return mode.c_lflag;
}

TEST(Keyboard, TakesATerminalKeyByKeyAndGivesItsModeBack) {
  const TerminalAsInput terminal;
  ASSERT_TRUE(terminal.ready());
  const tcflag_t before = local_modes();
  ASSERT_NE(before & ICANON, 0U) << "a new terminal reads lines";
  {
    player::Keyboard keyboard;
    ASSERT_TRUE(keyboard.attached());
    EXPECT_EQ(keyboard.descriptor(), STDIN_FILENO);
    const tcflag_t taken = local_modes();
    EXPECT_EQ(taken & (ICANON | ECHO), 0U);
    EXPECT_NE(taken & ISIG, 0U) << "Ctrl+C must stay a signal";
    EXPECT_EQ(keyboard.keys(), "") << "no key typed, and the read did not wait";
    // A key without Enter: it comes at once.
    ASSERT_TRUE(terminal.type(" "));
    std::string keys;
    for (int i = 0; i < 200 && keys.empty(); ++i) {
      keys = keyboard.keys();
      if (keys.empty()) usleep(10000);
    }
    EXPECT_EQ(keys, " ");
    ASSERT_TRUE(terminal.type(".+q"));
    keys.clear();
    for (int i = 0; i < 200 && keys.size() < 3; ++i) {
      keys += keyboard.keys();
      if (keys.size() < 3) usleep(10000);
    }
    EXPECT_EQ(keys, ".+q");
  }
  EXPECT_EQ(local_modes(), before);
}
#endif

TEST(Keyboard, IsNotAttachedWithoutATerminal) {
#ifndef _WIN32
  // Standard input as the tests run it: made /dev/null here, so that a run at a terminal
  // gives the same answer.
  const int saved = dup(STDIN_FILENO);
  const int null = open("/dev/null", O_RDONLY);
  ASSERT_GE(dup2(null, STDIN_FILENO), 0);
  close(null);
#endif
  {
    player::Keyboard keyboard;
    EXPECT_FALSE(keyboard.attached());
    EXPECT_EQ(keyboard.keys(), "");
    EXPECT_EQ(keyboard.descriptor(), -1);
  }
#ifndef _WIN32
  dup2(saved, STDIN_FILENO);
  close(saved);
#endif
}

}  // namespace
