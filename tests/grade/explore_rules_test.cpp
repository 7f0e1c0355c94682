// The scenarios of joint_grade --explore apart from any process: the expectation of saved
// scenarios against tables written out by hand (the frames that come whole, the damaged ones
// and their slots, the circle's bytes from its formula); the drawing against the rules that
// keep an outcome the scenario's alone, run by run; the shrinking's steps; the saved files
// read back, and those refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "expected_motion.h"
#include "explore_draw.h"
#include "explore_expectation.h"
#include "explore_shrink.h"
#include "temp_folder.h"

namespace {

using grade::ExploreScenario;
using grade::FaultKind;

ExploreScenario read(const std::string& text, const std::string& folder = "") {
  ExploreScenario s;
  std::string error;
  EXPECT_TRUE(grade::read_saved_scenario(text, folder, s, error)) << text << error;
  return s;
}

// A saved scenario and what its client must do: the whole frames, whether the stream breaks
// and into silence, and the damaged frames (from 1) with their slots.
struct Expected {
  const char* scenario;
  long whole;
  bool broken;
  bool timed;
  std::vector<std::pair<long, std::size_t>> damaged;
};

TEST(ExploreExpectation, FollowsTheStreamPhaseByPhase) {
  const Expected table[] = {
      {"# case a count 5\nfrom 0 none\n", 5, false, false, {}},
      // A cut 164 bytes into frame 3, as ending.cut; one at a frame's end, as cut-between.
      {"# case a count 5\nfrom 0 limit-bytes 836\n", 2, true, false, {}},
      {"# case a count 5\nfrom 0 limit-bytes 672\n", 2, true, false, {}},
      // Counted from the phase's first frame: 500 bytes into frame 3 are frame 3 whole.
      {"# case a count 5\nfrom 0 none\nfrom 3 limit-bytes 500\n", 4, true, false, {}},
      {"# case a count 5\nfrom 0 slice 7\nfrom 2 limit-bytes 672\n", 4, true, false, {}},
      {"# case a count 3\nfrom 0 limit-bytes 2000\n", 3, false, false, {}},
      {"# case a count 5\nfrom 0 slice 7\nfrom 1 reset-after 2\n", 3, true, false, {}},
      {"# case a count 5\nfrom 0 reset-after 0\n", 0, true, false, {}},
      {"# case a count 5\nfrom 0 none\nfrom 2 stall-after 1\n", 3, true, true, {}},
      {"# case a count 5\nfrom 0 stall\n", 0, true, true, {}},
      // At one byte a stall comes first, then the cut; the first byte wins.
      {"# case a count 9\nfrom 0 limit-bytes 1008 stall-after 3\n", 3, true, true, {}},
      {"# case a count 9\nfrom 0 limit-bytes 1008 reset-after 3\n", 3, true, false, {}},
      {"# case a count 9\nfrom 0 limit-bytes 700 stall-after 3\n", 2, true, false, {}},
      {"# case a count 9\nfrom 0 reset-after 2 stall-after 4\n", 2, true, false, {}},
      // Past the count no end is seen.
      {"# case a count 3\nfrom 0 stall-after 3\n", 3, false, false, {}},
      // Every third frame, the slot moving on from head x.
      {"# case a count 7\nfrom 0 corrupt-every 3\n", 7, false, false, {{3, 0}, {6, 1}}},
      // From the phase's first frame: frames 5, 7 and 9 of the connection (6, 8, 10 from 1).
      {"# case a count 10\nfrom 0 none\nfrom 4 corrupt-every 2\n",
       10,
       false,
       false,
       {{6, 0}, {8, 1}, {10, 2}}},
      // A phase after it starts afresh, and no frame past the break is damaged.
      {"# case a count 9\nfrom 0 corrupt-every 2\nfrom 3 limit-bytes 1000\n",
       5,
       true,
       false,
       {{2, 0}}},
  };
  for (const Expected& row : table) {
    const grade::Expectation e = grade::expectation_of(read(row.scenario));
    EXPECT_EQ(e.whole, row.whole) << row.scenario;
    EXPECT_EQ(e.broken, row.broken) << row.scenario;
    EXPECT_EQ(e.timed, row.timed) << row.scenario;
    std::vector<std::pair<long, std::size_t>> damaged;
    for (const grade::Damage& d : e.damaged) damaged.emplace_back(d.frame + 1, d.slot);
    EXPECT_EQ(damaged, row.damaged) << row.scenario;
    ASSERT_EQ(static_cast<long>(e.frames.size()), e.whole) << row.scenario;
    // The circle's frames from its formula, a damaged slot's first byte 'x'.
    for (long n = 0; n < e.whole; ++n) {
      std::string bytes = expected_circle_frame(static_cast<std::uint64_t>(n));
      for (const grade::Damage& d : e.damaged) {
        if (d.frame == n) bytes[d.slot * 8] = 'x';
      }
      EXPECT_EQ(e.frames[static_cast<std::size_t>(n)]->bytes, bytes) << row.scenario << n;
    }
  }
}

TEST(ExploreExpectation, SaysWhatPasses) {
  EXPECT_EQ(grade::expectation_of(read("# case a count 5\nfrom 0 stall-after 2\n")).passes(false),
            "exactly 2 lines, then a non-zero exit status within the timeout + 3 s");
  const grade::Expectation damaged =
      grade::expectation_of(read("# case a count 9\nfrom 0 corrupt-every 3 limit-bytes 2100\n"));
  EXPECT_EQ(damaged.passes(false),
            "2 lines, then a non-zero exit status (frame 3 rejected), or 4 lines, then a non-zero "
            "exit status (it skipped)");
  EXPECT_EQ(damaged.passes(true), "2 lines, then a non-zero exit status (frame 3 rejected)");
}

// A source of frames read from its file, played in a loop.
TEST(ExploreExpectation, PlaysAFileOfFramesInALoop) {
  const TempFolder folder;
  ASSERT_TRUE(folder.made());
  std::string first;
  std::string second;
  for (int slot = 0; slot < 42; ++slot) {
    first += std::string(slot > 0 ? " " : "") + "-12.345";
    second += std::string(slot > 0 ? " " : "") + "\"-nan,\"";
  }
  std::ofstream(folder.path("f.frames")) << first << "\n" << second << "\n";
  const grade::Expectation e = grade::expectation_of(
      read("# case a count 3 frames f.frames\nfrom 0 none\n", folder.path("")));
  ASSERT_EQ(e.frames.size(), 3U);
  // Seven characters, the comma cut, as the slot code cuts them.
  EXPECT_EQ(e.frames[0]->bytes.substr(0, 16), std::string("-12.345\0-12.345\0", 16));
  EXPECT_EQ(e.frames[1]->bytes.substr(0, 8), std::string("-nan,\0\0\0", 8));
  EXPECT_EQ(e.frames[2]->bytes, e.frames[0]->bytes);
}

grade::ScenarioRules rules_of(double timeout, double limit, bool windows = false) {
  grade::ScenarioRules rules;
  rules.timeout_seconds = timeout;
  rules.limit_seconds = limit;
  rules.windows = windows;
  return rules;
}

bool has(const ExploreScenario& s, FaultKind kind) {
  return std::any_of(s.phases.begin(), s.phases.end(), [&](const grade::ScenarioPhase& p) {
    return std::any_of(p.faults.begin(), p.faults.end(),
                       [&](const grade::ScenarioFault& f) { return f.kind == kind; });
  });
}

// Run i is the seed's and i's alone, keeps to the rules of its run, and the runs go through
// the whole space: every fault, source and pacing, and cuts inside slots.
TEST(ExploreDraw, KeepsToTheRulesAndCoversTheSpace) {
  for (const grade::ScenarioRules& rules :
       {rules_of(2, 15), rules_of(0.05, 15), rules_of(2, 3), rules_of(2, 15, true)}) {
    std::set<std::string> seen;
    std::set<FaultKind> kinds;
    std::set<int> sources;
    long pushed = 0;
    long in_slot_cuts = 0;
    long many_phases = 0;
    for (long run = 0; run < 500; ++run) {
      const ExploreScenario s = grade::draw_scenario(7, run, rules);
      const std::string file = grade::scenario_file(s) + s.frames;
      EXPECT_EQ(grade::scenario_file(grade::draw_scenario(7, run, rules)) +
                    grade::draw_scenario(7, run, rules).frames,
                file);
      EXPECT_EQ(grade::broken_rule(s, rules), "") << file;
      EXPECT_LE(grade::expected_seconds(s, rules.timeout_seconds), rules.limit_seconds / 2);
      EXPECT_GE(s.phases.size(), 1U);
      EXPECT_LE(s.phases.size(), 4U);
      for (const grade::ScenarioPhase& phase : s.phases) {
        EXPECT_LT(phase.from, std::max(s.count, 1L)) << file;
        for (const grade::ScenarioFault& f : phase.faults) {
          kinds.insert(f.kind);
          if (f.kind == FaultKind::kLimit && f.value % 8 != 0) ++in_slot_cuts;
          if (f.kind == FaultKind::kLatency) {
            EXPECT_LT(static_cast<double>(f.value + f.vary), rules.timeout_seconds * 500);
          }
        }
      }
      if (s.push_hz > 0) {
        EXPECT_FALSE(has(s, FaultKind::kReset));
      }
      if (rules.windows) {
        EXPECT_FALSE(has(s, FaultKind::kReset) && has(s, FaultKind::kLatency));
      }
      EXPECT_EQ(s.name, "seed7-run" + std::to_string(run));
      seen.insert(file);
      sources.insert(static_cast<int>(s.source));
      if (s.push_hz > 0) ++pushed;
      if (s.phases.size() >= 3) ++many_phases;
    }
    EXPECT_GT(seen.size(), 450U) << "runs differ";
    EXPECT_EQ(sources.size(), 3U);
    EXPECT_GT(pushed, 50);
    EXPECT_GT(many_phases, 50);
    EXPECT_GT(in_slot_cuts, 10);
    const std::size_t all_kinds = rules.timeout_seconds < 0.5 ? 6U : 7U;  // no latency below 1 ms
    EXPECT_GE(kinds.size(), all_kinds);
  }
  EXPECT_NE(grade::scenario_file(grade::draw_scenario(1, 3, rules_of(2, 15))),
            grade::scenario_file(grade::draw_scenario(2, 3, rules_of(2, 15))));
}

TEST(ExploreDraw, WritesScenariosThatReadBack) {
  const TempFolder folder;
  ASSERT_TRUE(folder.made());
  for (long run = 0; run < 200; ++run) {
    ExploreScenario s = grade::draw_scenario(3, run, rules_of(2, 15));
    if (s.source == grade::SourceKind::kFrames) {
      s.frames_file = "run.frames";
      std::ofstream(folder.path("run.frames")) << s.frames;
    }
    const ExploreScenario back = read(grade::scenario_file(s), folder.path(""));
    EXPECT_EQ(grade::scenario_file(back), grade::scenario_file(s));
    EXPECT_EQ(back.frames, s.frames);
  }
}

// Every step of the shrinking keeps to the rules and is simpler; taking the first each time
// comes to an end.
TEST(ExploreShrink, StepsAreSimplerAndEnd) {
  const grade::ScenarioRules rules = rules_of(2, 15);
  for (long run = 0; run < 60; ++run) {
    ExploreScenario s = grade::draw_scenario(11, run, rules);
    for (int step = 0; step < 2000; ++step) {
      const std::vector<ExploreScenario> simpler = grade::simpler_scenarios(s, rules);
      for (const ExploreScenario& c : simpler) {
        EXPECT_EQ(grade::broken_rule(c, rules), "");
        EXPECT_NE(grade::scenario_file(c) + c.frames, grade::scenario_file(s) + s.frames);
        EXPECT_LE(c.phases.size(), s.phases.size());
        EXPECT_LE(c.count, s.count);
      }
      if (simpler.empty()) break;
      // The last step of each pass, the least bold: the longest way down.
      s = simpler.back();
      ASSERT_LT(step, 1999) << "no end to the shrinking of run " << run;
    }
  }
  // The boldest first: a phase fewer, then a fault fewer.
  const ExploreScenario s =
      read("# case a count 8\nfrom 0 slice 7 latency 3\nfrom 4 limit-bytes 500\n");
  const std::vector<ExploreScenario> simpler = grade::simpler_scenarios(s, rules);
  ASSERT_GE(simpler.size(), 3U);
  EXPECT_EQ(grade::steps_text(simpler[0]), "from 0 slice 7 latency 3");
  EXPECT_EQ(grade::steps_text(simpler[1]), "from 0 limit-bytes 500");
  EXPECT_EQ(grade::steps_text(simpler[2]), "from 0 latency 3; from 4 limit-bytes 500");
  std::set<std::string> steps;
  for (const ExploreScenario& c : simpler) steps.insert(grade::steps_text(c));
  // A cut toward a frame's end, a slice toward 336, a phase toward the start.
  EXPECT_EQ(steps.count("from 0 slice 7 latency 3; from 4 limit-bytes 336"), 1U);
  EXPECT_EQ(steps.count("from 0 slice 172 latency 3; from 4 limit-bytes 500"), 1U);
  EXPECT_EQ(steps.count("from 0 slice 7 latency 3; from 1 limit-bytes 500"), 1U);
}

// A saved file that --explore could not have written, or that breaks a rule of the run.
struct Refused {
  const char* text;
  const char* says;
};

TEST(ExploreSaved, RefusesWhatItCannotJudge) {
  const Refused table[] = {
      {"from 0 none\n", "holds no '# case NAME count N' line"},
      {"# case a\nfrom 0 none\n", "'# case' needs its count"},
      {"# case a count 5 push 500\nfrom 0 none\n", "'push 500' is none of"},
      {"# case a count 5 motion swim\nfrom 0 none\n", "'motion swim' is none of"},
      {"# case a count 5\nfrom 0 end-after 100\n", "end-after counts from the connect"},
      {"# case a count 5\nclient 2: from 0 none\n", "a saved case is one connection"},
      {"# case a count 5\nfrom 0 jitter 3\n", "unknown fault 'jitter'"},
      {"# case a count 5\nfrom 0 slice 0\n", "slice must be N or N:V, N from 1 to 336"},
      {"# case a count 5\nfrom 3 none\n", "it must be from 0"},
      {"# case a count 5 frames none.frames\nfrom 0 none\n", "its frames 'none.frames': "},
  };
  for (const Refused& row : table) {
    ExploreScenario s;
    std::string error;
    EXPECT_FALSE(grade::read_saved_scenario(row.text, "", s, error)) << row.text;
    EXPECT_NE(error.find(row.says), std::string::npos) << row.text << ": " << error;
  }
  const Refused rules[] = {
      {"# case a count 5\nfrom 0 limit-bytes 500\nfrom 3 none\n", "no phase may follow"},
      {"# case a count 5\nfrom 0 latency 600:400\n", "half the client's timeout"},
      {"# case a count 5\nfrom 0 bandwidth 300\n", "a frame's bytes take half"},
      {"# case a count 5 push 10\nfrom 0 bandwidth 3000\n", "slower than the frames pushed"},
      {"# case a count 5\nfrom 0 reset-after 1\n", "the first frame alone"},
      {"# case a count 5\nfrom 0 none\nfrom 1 reset-after 0\n", "the first frame alone"},
      {"# case a count 500\nfrom 0 latency 100\n", "more than half of --limit"},
      {"# case a count 5 push 30\nfrom 0 reset-after 2\n", "a reset of a pushed stream"},
  };
  for (const Refused& row : rules) {
    EXPECT_NE(grade::broken_rule(read(row.text), rules_of(2, 15)).find(row.says), std::string::npos)
        << row.text << ": " << grade::broken_rule(read(row.text), rules_of(2, 15));
  }
  const ExploreScenario both = read("# case a count 5\nfrom 0 latency 5 reset-after 2\n");
  EXPECT_EQ(grade::broken_rule(both, rules_of(2, 15)), "");
  EXPECT_NE(grade::broken_rule(both, rules_of(2, 15, true)).find("on Windows a reset"),
            std::string::npos);
}

}  // namespace
