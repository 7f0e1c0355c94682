// joint_grade as its users run it: against clients written wrong on purpose, each of which
// must fail exactly the cases its fault breaks, with a message that names the fault; and the
// command lines it must refuse before any case. The JSON report is read back for each run.
// The joint_grade command follows "--".
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "case_name.h"
#include "child_process.h"
#include "eventually.h"
#include "file_bytes.h"
#include "suite_command_line.h"
#include "temp_file.h"
#include "test_limits.h"

namespace {

std::vector<std::string> grade_command;
std::string player;
std::string python;
std::string wrong_client;

// How long one whole battery may take here: its slowest case with a client that never gives
// up is the limit, 15 s by default, and the cases run side by side.
const milliseconds kRunLimit(120000);

// One run of joint_grade to its end, its JSON report read back when it wrote one.
struct GradeRun {
  GradeRun(const std::vector<std::string>& options, const std::vector<std::string>& client) {
    const std::string json_path = new_temp_file("grade_json");
    std::vector<std::string> command(grade_command);
    command.insert(command.end(), {"--player", player, "--quiet", "--json", json_path});
    command.insert(command.end(), options.begin(), options.end());
    command.emplace_back("--");
    command.insert(command.end(), client.begin(), client.end());
    ChildProcess grade(command);
    const int ended = grade.wait_for_exit(kRunLimit);
    if (ended != -1 && WIFEXITED(ended)) status = WEXITSTATUS(ended);
    out = grade.standard_output();
    err = grade.standard_error();
    const std::string json = file_bytes(json_path);
    unlink(json_path.c_str());
    if (!json.empty()) report = nlohmann::json::parse(json, nullptr, false);
  }
  int status = -1;
  std::string out;
  std::string err;
  nlohmann::json report;  // null where none was written
};

// The wrong client with fault, its placeholders for joint_grade to fill in.
std::vector<std::string> client_with(const std::string& fault) {
  return {python, wrong_client, fault, "{host}", "{port}", "{count}", "{timeout}"};
}

// One wrong client and the cases it must fail, each with words its message must hold.
struct WrongClient {
  const char* name;
  const char* fault;
  std::vector<std::string> options;
  std::map<std::string, std::string> fails;  // case id -> words of its message
  std::set<std::string> may_fail = {};       // cases its fault breaks only now and then
};

PRINT_ROW_AS_ITS_NAME(WrongClient)

class WrongClients : public ::testing::TestWithParam<WrongClient> {};

TEST_P(WrongClients, FailExactlyTheCasesTheirFaultBreaks) {
  const WrongClient& w = GetParam();
  std::vector<std::string> options = {"--client-timeout", "0.5"};
  options.insert(options.end(), w.options.begin(), w.options.end());
  const GradeRun run(options, client_with(w.fault));
  ASSERT_TRUE(run.report.is_object()) << run.err;
  std::set<std::string> failed;
  long passed = 0;
  for (const auto& c : run.report["cases"]) {
    const std::string id = c["id"];
    if (c["passed"].get<bool>()) {
      ++passed;
      EXPECT_EQ(c["message"], "") << id;
      continue;
    }
    if (w.may_fail.count(id) > 0) continue;
    failed.insert(id);
    const std::string message = c["message"];
    EXPECT_EQ(message.rfind(id + ": ", 0), 0U) << message;
    const auto words = w.fails.find(id);
    if (words != w.fails.end()) {
      EXPECT_NE(message.find(words->second), std::string::npos) << message;
    }
  }
  std::set<std::string> expected;
  for (const auto& [id, words] : w.fails) expected.insert(id);
  EXPECT_EQ(failed, expected);
  const long failures = run.report["failed"];
  EXPECT_EQ(run.status, failures > 0 ? 1 : 0) << run.err;
  EXPECT_EQ(run.out, std::to_string(passed) + " passed, " + std::to_string(failures) + " failed\n");
}

const char kBroken[] = "a broken stream must end in a non-zero exit status";
const char kFloat32[] = "expected '0.201' exactly, printed '0.201000005'";

INSTANTIATE_TEST_SUITE_P(
    Grade, WrongClients,
    ::testing::Values(
        WrongClient{"Correct", "none", {}, {}},
        WrongClient{"CorrectStrictly", "none", {"--strict"}, {}},
        // On loopback pieces sent back to back often arrive joined, one byte at a time not.
        WrongClient{"SingleRecv",
                    "single-recv",
                    {},
                    {{"delivery.bytes", "line 1 holds"},
                     {"ending.cut", "a broken frame must print no line"}},
                    {"delivery.pieces"}},
        WrongClient{"PrintsACutFrame",
                    "prints-cut",
                    {},
                    {{"ending.cut",
                      "line 3 printed, where only 2 whole frames came before the "
                      "stream broke"}}},
        WrongClient{"NoTimeout",
                    "no-timeout",
                    {"--limit", "3", "--case", "ending.*"},
                    {{"ending.stall", "still running after --limit 3 s"},
                     {"ending.silent", "still running after --limit 3 s"}}},
        WrongClient{"ZeroForNaN",
                    "nan-as-zero",
                    {},
                    {{"values.edges", "frame 1, joint head, axis x: expected 'nan', printed '0'"}}},
        WrongClient{"ZeroOnABrokenStream",
                    "zero-on-break",
                    {},
                    {{"ending.cut", kBroken},
                     {"ending.cut-between", kBroken},
                     {"ending.reset", kBroken},
                     {"ending.reset-at-connect", kBroken},
                     {"ending.stall", kBroken},
                     {"ending.silent", kBroken},
                     {"ending.refused", kBroken},
                     {"damage.slot", "a client that skips the malformed frame 2 goes on"}}},
        // The numbers a float32 gives back round to the slots' texts, but are not them.
        WrongClient{"Float32ByNumber", "float32", {}, {}},
        WrongClient{"Float32Strictly",
                    "float32",
                    {"--strict"},
                    {{"stream.first-frame", kFloat32},
                     {"stream.requests", kFloat32},
                     {"stream.long", kFloat32},
                     {"values.edges", "expected '-nan' exactly, printed 'nan'"},
                     {"delivery.bytes", kFloat32},
                     {"delivery.pieces", kFloat32},
                     {"delivery.latency", kFloat32},
                     {"delivery.push", kFloat32},
                     {"ending.cut", kFloat32},
                     {"ending.cut-between", kFloat32},
                     {"ending.reset", kFloat32},
                     {"ending.stall", kFloat32},
                     {"damage.slot", kFloat32}}},
        WrongClient{"SkipsADamagedFrame", "skips-damaged", {}, {}},
        WrongClient{"SkipsADamagedFrameStrictly",
                    "skips-damaged",
                    {"--strict"},
                    {{"damage.slot", "must be rejected with --strict, never printed"}}},
        WrongClient{"PrintsADamagedFrame",
                    "prints-damaged",
                    {},
                    {{"damage.slot",
                      "3 lines printed, where 2 at most may be: frame 2, whose "
                      "slot head x is malformed (\"x.201,\\0\\0\")"}}}),
    CaseName());

TEST(Grade, ListsTheCasesSelected) {
  std::vector<std::string> command(grade_command);
  command.insert(command.end(), {"--list", "--case", "ending.*", "--case", "damage.slot",
                                 "--exclude", "ending.reset*"});
  ChildProcess grade(command);
  ASSERT_NE(grade.wait_for_exit(kEndLimit), -1);
  EXPECT_EQ(grade.standard_output(),
            "ending.cut                    5  exactly 2 lines, then a non-zero exit status\n"
            "ending.cut-between            5  exactly 2 lines, then a non-zero exit status\n"
            "ending.stall                  5  exactly 2 lines, then a non-zero exit status "
            "within the timeout + 3 s\n"
            "ending.silent                 5  no line, then a non-zero exit status within the "
            "timeout + 3 s\n"
            "ending.refused                5  no line, then a non-zero exit status\n"
            "damage.slot                   3  1 line, then a non-zero exit status (frame 2 "
            "rejected), or 2 lines and exit status 0 (it skipped)\n");
}

// Braces doubled stand for themselves, and what the client says on standard error is kept.
TEST(Grade, PlaceholdersAreFilledInAndStandardErrorKept) {
  const GradeRun run({"--case", "stream.first-frame"},
                     {"sh", "-c", "echo 'told {{not}} {{{count}}}' >&2; exec \"$@\"", "sh", python,
                      wrong_client, "none", "{host}", "{port}", "{count}", "{timeout}"});
  ASSERT_TRUE(run.report.is_object()) << run.err;
  EXPECT_EQ(run.status, 0) << run.err;
  const auto& c = run.report["cases"][0];
  EXPECT_EQ(c["stderr"], nlohmann::json::array({"told {not} {1}"}));
}

// A client still running at the limit goes with every process it started.
TEST(Grade, TheLimitEndsTheClientsWholeTree) {
  const std::string pid_file = new_temp_file("grade_pid");
  const GradeRun run({"--case", "stream.first-frame", "--limit", "1"},
                     {"sh", "-c", "sleep 300 & echo $! >" + pid_file + "; wait"});
  ASSERT_TRUE(run.report.is_object()) << run.err;
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.report["cases"][0]["message"].get<std::string>().find(
                "still running after --limit 1 s, so it was ended with its whole process tree"),
            std::string::npos);
  const auto left = static_cast<pid_t>(std::strtol(file_bytes(pid_file).c_str(), nullptr, 10));
  unlink(pid_file.c_str());
  ASSERT_GT(left, 0);
  EXPECT_TRUE(eventually(kReadLimit, [&] { return kill(left, 0) != 0 && errno == ESRCH; }))
      << "the client's child " << left << " is still there";
}

// One command line joint_grade must refuse, before any case, with one line and status 2.
struct Refusal {
  const char* name;
  std::vector<std::string> args;
  const char* says;
};

PRINT_ROW_AS_ITS_NAME(Refusal)

class Refusals : public ::testing::TestWithParam<Refusal> {};

TEST_P(Refusals, AreOneLineAndStatus2) {
  const Refusal& r = GetParam();
  const std::string plain_file = new_temp_file("grade_plain");  // made without the execute bit
  std::vector<std::string> command(grade_command);
  for (const std::string& arg : r.args) {
    command.push_back(arg == "PLAYER" ? player : arg == "NOT_EXECUTABLE" ? plain_file : arg);
  }
  ChildProcess grade(command);
  const int ended = grade.wait_for_exit(kEndLimit);
  ASSERT_TRUE(ended != -1 && WIFEXITED(ended)) << "it did not end";
  EXPECT_EQ(WEXITSTATUS(ended), 2);
  const std::string err = grade.standard_error();
  EXPECT_EQ(err.rfind("joint_grade: ", 0), 0U) << err;
  EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
  EXPECT_NE(err.find(r.says), std::string::npos) << err;
  EXPECT_EQ(grade.standard_output(), "") << "no case runs";
  unlink(plain_file.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Grade, Refusals,
    ::testing::Values(
        Refusal{"CommandNotThere",
                {"--player", "PLAYER", "--", "/nonexistent/client", "{host}"},
                "cannot run the client's command '/nonexistent/client': No such file"},
        Refusal{"CommandNotOnThePath",
                {"--player", "PLAYER", "--", "no-such-client-anywhere"},
                "cannot run the client's command 'no-such-client-anywhere': not found on the "
                "PATH"},
        Refusal{"CommandAFolder", {"--player", "PLAYER", "--", "/"}, "'/': not a file"},
        Refusal{"CommandNotExecutable",
                {"--player", "PLAYER", "--", "NOT_EXECUTABLE"},
                "': not executable"},
        Refusal{"PlaceholderMisspelt",
                {"--player", "PLAYER", "--", "true", "{host}", "{prot}"},
                "in '{prot}': unknown placeholder {prot}: the placeholders are {host}, {port}, "
                "{count} and {timeout}"},
        Refusal{"LoneBrace", {"--", "true", "{host"}, "a lone { (write {{ for a brace)"},
        Refusal{"LoneClosingBrace", {"--", "true", "x}"}, "a lone } (write }} for a brace)"},
        Refusal{"CaseMatchingNothing",
                {"--case", "stream.*", "--case", "nothing.*", "--", "true"},
                "--case 'nothing.*' matches no case (--list shows them)"},
        Refusal{"NothingLeft", {"--exclude", "*", "--", "true"}, "--exclude leaves no case"},
        Refusal{"NoCommand", {"--strict"}, "no client to grade: give its command after --"},
        Refusal{"UnknownOption", {"--frobnicate", "--", "true"}, "unknown option '--frobnicate'"},
        Refusal{"MissingValue", {"--limit"}, "--limit needs a value"},
        Refusal{"TimeoutZero",
                {"--client-timeout", "0", "--", "true"},
                "--client-timeout must be a number from 0.001 to 3600, not '0'"},
        Refusal{"TimeoutWithExponent", {"--client-timeout", "1e1", "--", "true"}, "not '1e1'"},
        Refusal{"LimitBelowASecond", {"--limit", "0.5", "--", "true"}, "--limit must be"},
        Refusal{"JobsZero", {"--jobs", "0", "--", "true"}, "--jobs must be a whole number from 1"},
        Refusal{"SeedNegative", {"--seed", "-1", "--", "true"}, "--seed must be"},
        Refusal{"NoJsonFileName", {"--json", "", "--", "true"}, "--json needs a file name"},
        Refusal{"PlayerNotThere",
                {"--player", "/nonexistent/joint_player", "--", "true"},
                "cannot run the player '/nonexistent/joint_player'"}),
    CaseName());

TEST(Grade, HelpGivesTheContractAndVersionTheProjects) {
  for (const char* option : {"--help", "--version"}) {
    std::vector<std::string> command(grade_command);
    command.emplace_back(option);
    ChildProcess grade(command);
    ASSERT_EQ(grade.wait_for_exit(kEndLimit), 0);
    const std::string out = grade.standard_output();
    if (std::string(option) == "--help") {
      EXPECT_EQ(out.rfind("usage: joint_grade [OPTION]... -- COMMAND [ARG]...\n", 0), 0U);
      EXPECT_NE(out.find("The client's contract:"), std::string::npos);
    } else {
      EXPECT_EQ(out, "joint_grade " JOINT_VERSION "\n");
    }
  }
}

}  // namespace

// Options, before "--": --player=PATH, the joint_player the cases are served by;
// --python=PATH and --wrong-client=PATH, the wrong clients' interpreter and script.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const SuiteCommandLine line = parse_suite_command_line(
      argc, argv, {"--player=", "--python=", "--wrong-client="},
      "--player=PATH --python=PATH --wrong-client=PATH -- JOINT_GRADE_COMMAND...");
  grade_command = line.command;
  player = option_value(line, "--player=");
  python = option_value(line, "--python=");
  wrong_client = option_value(line, "--wrong-client=");
  return RUN_ALL_TESTS();
}
