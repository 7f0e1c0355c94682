// joint_grade as its users run it: against clients written wrong on purpose, each of which
// must fail exactly the cases its fault breaks, with a message that names the fault; and the
// command lines it must refuse before any case. The JSON report is read back for each run.
// The joint_grade command follows "--".
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "announced_port.h"
#include "case_name.h"
#include "child_process.h"
#include "eventually.h"
#include "file_bytes.h"
#include "suite_command_line.h"
#include "temp_file.h"
#include "temp_folder.h"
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
  GradeRun(const std::vector<std::string>& options, const std::vector<std::string>& client,
           bool quiet = true) {
    const std::string json_path = new_temp_file("grade_json");
    std::vector<std::string> command(grade_command);
    command.insert(command.end(), {"--player", player, "--json", json_path});
    if (quiet) command.emplace_back("--quiet");
    command.insert(command.end(), options.begin(), options.end());
    command.emplace_back("--");
    command.insert(command.end(), client.begin(), client.end());
    ChildProcess grade(command);
    const int ended = grade.wait_for_exit(kRunLimit);
    if (ended != -1 && WIFEXITED(ended)) status = WEXITSTATUS(ended);
    peak_kib = grade.usage().ru_maxrss;
    out = grade.standard_output();
    err = grade.standard_error();
    const std::string json = file_bytes(json_path);
    unlink(json_path.c_str());
    if (!json.empty()) report = nlohmann::json::parse(json, nullptr, false);
  }
  int status = -1;
  long peak_kib = 0;  // the most memory it held at once, or any process it waited for
  std::string out;
  std::string err;
  nlohmann::json report;  // null where none was written
};

// Whether the process pid has ended: it is gone, or only its exit is left to be collected.
bool gone(pid_t pid) {
  if (kill(pid, 0) != 0 && errno == ESRCH) return true;
  const std::string stat = file_bytes("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = stat.rfind(')');
  return close != std::string::npos && stat.compare(close, 3, ") Z") == 0;
}

// Every process whose line of parents leads to root, from /proc.
std::vector<pid_t> descendants(pid_t root) {
  std::map<pid_t, pid_t> parent_of;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return {};
  while (const dirent* entry = readdir(proc)) {
    const auto pid = static_cast<pid_t>(std::strtol(entry->d_name, nullptr, 10));
    if (pid <= 0) continue;
    // "PID (NAME) S PPID ...", the name as the process chose it.
    const std::string stat = file_bytes("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    if (close != std::string::npos && stat.size() > close + 4) {
      parent_of[pid] = static_cast<pid_t>(std::strtol(stat.c_str() + close + 4, nullptr, 10));
    }
  }
  closedir(proc);
  std::vector<pid_t> found;
  for (const auto& [pid, parent] : parent_of) {
    for (pid_t up = parent; up > 1; up = parent_of.count(up) > 0 ? parent_of[up] : 0) {
      if (up == root) {
        found.push_back(pid);
        break;
      }
    }
  }
  return found;
}

// The pids a client's script wrote to path, one a line.
std::vector<pid_t> pids_in(const std::string& path) {
  std::vector<pid_t> pids;
  std::istringstream lines(file_bytes(path));
  for (long pid = 0; lines >> pid;) pids.push_back(static_cast<pid_t>(pid));
  return pids;
}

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
        // A pushed stream ends with the client's sending side, which the message says.
        WrongClient{"HalfClosesAtOnce",
                    "half-close",
                    {"--case", "delivery.*"},
                    {{"delivery.push",
                      "connection ended'; the client ended its sending side (a shutdown or close "
                      "of its socket) after "},
                     {"delivery.bytes", "exit status 1 after 1 line of 10"},
                     {"delivery.pieces", "exit status 1 after 1 line of 20"},
                     {"delivery.latency", "exit status 1 after 1 line of 10"}}},
        // Faults no case of the battery meets, which --explore finds (ExploreFinds below).
        WrongClient{"CutInASlot", "cut-in-slot", {}, {}},
        WrongClient{"SlowLate", "slow-late", {}, {}},
        WrongClient{"SignAlone", "sign-alone", {}, {}},
        WrongClient{"DamagedLate", "damaged-late", {}, {}},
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

// Each case with a player times the client: from a frame's last byte sent to its line. A
// client that sleeps 30 ms between reading a frame and printing it shows a median of 30 ms at
// least, a plain one less; --max-latency fails the first, passes the second at a bound ten
// times over. The refused case has nothing to time.
TEST(Grade, TimesTheClientsLatency) {
  std::map<std::string, double> medians;
  for (const char* fault : {"sleepy", "none"}) {
    const bool sleepy = std::string(fault) == "sleepy";
    const GradeRun run({"--case", "stream.requests", "--case", "ending.refused", "--max-latency",
                        sleepy ? "25" : "300"},
                       client_with(fault));
    ASSERT_TRUE(run.report.is_object()) << run.err;
    EXPECT_EQ(run.status, sleepy ? 1 : 0) << run.err;
    EXPECT_EQ(run.report["max_latency_ms"], sleepy ? 25.0 : 300.0);
    const auto& requests = run.report["cases"][0];
    ASSERT_TRUE(requests["latency_ms"].is_object()) << requests;
    const auto& latency = requests["latency_ms"];
    EXPECT_EQ(latency["lines"], 100);
    EXPECT_LE(latency["median"].get<double>(), latency["p99"].get<double>());
    EXPECT_LE(latency["p99"].get<double>(), latency["worst"].get<double>());
    medians[fault] = latency["median"];
    if (sleepy) {
      EXPECT_GE(medians[fault], 30.0);
      EXPECT_LE(medians[fault], 300.0);
      EXPECT_NE(requests["message"].get<std::string>().find("its latency's 99th percentile is "),
                std::string::npos)
          << requests["message"];
      EXPECT_NE(requests["message"].get<std::string>().find("above --max-latency 25"),
                std::string::npos);
    } else {
      EXPECT_TRUE(requests["passed"].get<bool>()) << requests["message"];
    }
    EXPECT_TRUE(run.report["cases"][1]["latency_ms"].is_null());
  }
  EXPECT_LT(medians["none"], medians["sleepy"]);
}

// The player's --frame-times, which the latency reads: a line for each frame once its last
// byte has gone, its client and place, at a time of the machine's monotonic clock within the
// client's run.
TEST(Grade, PlayersFrameTimesAreItsSends) {
  const TempFolder folder;
  ASSERT_TRUE(folder.made());
  ChildProcess served({"sh", "-c",
                       R"(exec "$0" --bind 127.0.0.1 --port 0 --quiet --frame-times 3 3>"$1")",
                       player, folder.path("times")});
  const int port = await_announced_port(served, kReadLimit);
  ASSERT_GT(port, 0) << served.standard_error();
  timespec start{};
  timespec end{};
  ASSERT_EQ(clock_gettime(CLOCK_MONOTONIC, &start), 0);
  ChildProcess client({python, wrong_client, "none", "127.0.0.1", std::to_string(port), "3", "2"});
  ASSERT_EQ(client.wait_for_exit(kEndLimit), 0) << client.standard_error();
  ASSERT_EQ(clock_gettime(CLOCK_MONOTONIC, &end), 0);
  const auto us = [](const timespec& t) { return t.tv_sec * 1000000LL + t.tv_nsec / 1000; };
  std::vector<long long> times;
  ASSERT_TRUE(eventually(kReadLimit, [&] {
    std::istringstream lines(file_bytes(folder.path("times")));
    times.clear();
    long client_id = 0;
    long place = 0;
    for (long long at = 0; lines >> client_id >> place >> at;) {
      EXPECT_EQ(client_id, 1);
      EXPECT_EQ(place, static_cast<long>(times.size()) + 1);
      times.push_back(at);
    }
    return times.size() == 3;
  })) << file_bytes(folder.path("times"));
  EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
  EXPECT_GE(times.front(), us(start));
  EXPECT_LE(times.back(), us(end));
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

// However a client leaves processes behind, each ends with its case: at the limit, when the
// client exits after one left its process group, or after one left and started another.
// PIDS is the file where the script writes the pid of each.
struct LeftBehind {
  const char* name;
  std::vector<std::string> options;
  const char* script;
  const char* says;
};

PRINT_ROW_AS_ITS_NAME(LeftBehind)

class LeftBehinds : public ::testing::TestWithParam<LeftBehind> {};

TEST_P(LeftBehinds, EndWithTheirCase) {
  const LeftBehind& c = GetParam();
  const TempFolder folder;
  ASSERT_TRUE(folder.made());
  std::string script = c.script;
  for (std::size_t at; (at = script.find("PIDS")) != std::string::npos;) {
    script.replace(at, 4, folder.path("pids"));
  }
  std::vector<std::string> options = {"--case", "stream.first-frame"};
  options.insert(options.end(), c.options.begin(), c.options.end());
  const GradeRun run(options, {"sh", "-c", script});
  ASSERT_TRUE(run.report.is_object()) << run.err;
  EXPECT_EQ(run.status, 1);
  const auto& result = run.report["cases"][0];
  EXPECT_NE(result["message"].get<std::string>().find(c.says), std::string::npos)
      << result["message"];
  // Nothing held its output open after it ended.
  EXPECT_LT(result["after_exit_seconds"].get<double>(), 0.5);
  const std::vector<pid_t> left = pids_in(folder.path("pids"));
  ASSERT_FALSE(left.empty());
  for (const pid_t pid : left)
    EXPECT_TRUE(gone(pid)) << "the client's child " << pid << " is still there";
}

// Each script waits until what it started has written its pid, so that none ends early.
INSTANTIATE_TEST_SUITE_P(
    Grade, LeftBehinds,
    ::testing::Values(
        LeftBehind{"StillRunningAtTheLimit",
                   {"--limit", "1"},
                   "sleep 300 & echo $! >PIDS; wait",
                   "still running after --limit 1 s, so it was ended with its whole process tree"},
        LeftBehind{"LeftItsGroup",
                   {},
                   "setsid sh -c 'echo $$ >PIDS; exec sleep 47' & "
                   "while [ ! -s PIDS ]; do sleep 0.01; done; exit 1",
                   "exit status 1 after 0 lines of 1"},
        LeftBehind{"LeftItsGroupAndStartedAnother",
                   {},
                   "setsid sh -c 'echo $$ >>PIDS; sleep 300 & echo $! >>PIDS; wait' & "
                   "until [ \"$(wc -l <PIDS 2>/dev/null)\" -eq 2 ]; do sleep 0.01; done; exit 1",
                   "exit status 1 after 0 lines of 1"}),
    CaseName());

// At SIGINT, SIGTERM and SIGHUP a run ends every case's client tree and player, removes its
// temporary file, writes its reports with the cases that ended and marks the others, and
// exits with status 10. The first case passes; the others' clients never end by themselves.
struct Stop {
  const char* name;
  int signal;
};

PRINT_ROW_AS_ITS_NAME(Stop)

class Stops : public ::testing::TestWithParam<Stop> {};

TEST_P(Stops, EndEveryCaseInOrder) {
  const TempFolder folder;
  ASSERT_TRUE(folder.made());
  const std::string json = folder.path("report.json");
  const std::string script =
      "if [ \"$0\" = 1 ]; then exec \"$@\"; fi; "
      "setsid sleep 300 & echo $! >>" +
      folder.path("pids") + "; sleep 300";
  std::vector<std::string> command(grade_command);
  command.insert(
      command.end(),
      {"--player",   player,        "--json", json,           "--case",  "stream.first-frame",
       "--case",     "ending.cut*", "--case", "ending.reset", "--jobs",  "2",
       "--",         "sh",          "-c",     script,         "{count}", python,
       wrong_client, "none",        "{host}", "{port}",       "{count}", "{timeout}"});
  // Its temporary file goes into a folder of its own, to be seen gone.
  const TempFolder tmp;
  ASSERT_TRUE(tmp.made());
  // A job a shell starts in its background has SIGINT ignored, and a program keeps a signal
  // ignored that it was started with: the grader gets the signal at its default.
  struct sigaction before {};
  ASSERT_EQ(sigaction(GetParam().signal, nullptr, &before), 0);
  (void)std::signal(GetParam().signal, SIG_DFL);
  ChildProcess grade(command, {"TMPDIR=" + tmp.path("")});
  (void)sigaction(GetParam().signal, &before, nullptr);
  // The first case has passed and two clients wait, started by the two cases after it.
  ASSERT_TRUE(eventually(kReadLimit, [&] {
    return grade.standard_error().find("stream.first-frame ... ok") != std::string::npos &&
           pids_in(folder.path("pids")).size() == 2;
  })) << grade.standard_error();
  const std::vector<pid_t> tree = descendants(grade.pid());
  ASSERT_GE(tree.size(), 6U) << "two players, keepers, clients and their children";
  ASSERT_EQ(kill(grade.pid(), GetParam().signal), 0);
  const int ended = grade.wait_for_exit(kEndLimit);
  ASSERT_TRUE(ended != -1 && WIFEXITED(ended)) << "it did not end";
  EXPECT_EQ(WEXITSTATUS(ended), 10);
  EXPECT_EQ(grade.standard_output(), "1 passed, 0 failed, 3 interrupted\n");
  EXPECT_NE(grade.standard_error().find("joint_grade: interrupted: 3 of 4 cases did not end"),
            std::string::npos)
      << grade.standard_error();
  for (const pid_t pid : tree) EXPECT_TRUE(gone(pid)) << pid << " is still there";
  for (const pid_t pid : pids_in(folder.path("pids"))) EXPECT_TRUE(gone(pid)) << pid;
  EXPECT_EQ(tmp.names(), std::vector<std::string>{});
  const nlohmann::json report = nlohmann::json::parse(file_bytes(json), nullptr, false);
  ASSERT_TRUE(report.is_object());
  EXPECT_EQ(report["interrupted"], 3);
  std::map<std::string, bool> interrupted;
  for (const auto& c : report["cases"]) interrupted[c["id"]] = c["interrupted"];
  EXPECT_EQ(interrupted, (std::map<std::string, bool>{{"stream.first-frame", false},
                                                      {"ending.cut", true},
                                                      {"ending.cut-between", true},
                                                      {"ending.reset", true}}));
}

INSTANTIATE_TEST_SUITE_P(Grade, Stops,
                         ::testing::Values(Stop{"Sigint", SIGINT}, Stop{"Sigterm", SIGTERM},
                                           Stop{"Sighup", SIGHUP}),
                         CaseName());

// Whatever a client prints, a case holds only its line under way and the end of its
// standard error: three such clients at once leave the run far below what their output
// would take, 100 MB each, which the report counts line by line.
struct Flood {
  const char* name;
  const char* script;
  long lines;
  const char* says;  // "" for a case that passes
};

PRINT_ROW_AS_ITS_NAME(Flood)

class Floods : public ::testing::TestWithParam<Flood> {};

TEST_P(Floods, CostABoundedMemory) {
  const Flood& f = GetParam();
  const GradeRun run({"--case", "stream.first-frame", "--case", "stream.requests", "--case",
                      "values.edges", "--jobs", "3"},
                     {"sh", "-c", f.script, python, wrong_client, "none", "{host}", "{port}",
                      "{count}", "{timeout}"});
  ASSERT_TRUE(run.report.is_object()) << run.err;
  for (const auto& c : run.report["cases"]) {
    const std::string message = c["message"];
    if (*f.says == '\0') {
      EXPECT_TRUE(c["passed"].get<bool>()) << message;
      EXPECT_EQ(c["stderr"].back(), "y");
    } else {
      EXPECT_NE(message.find(f.says), std::string::npos) << message;
      EXPECT_EQ(c["lines"], f.lines);
    }
  }
  // A tenth of one client's output, with the sanitizers' own memory besides.
  EXPECT_LT(run.peak_kib, 100 * 1024) << "KiB at the peak";
}

INSTANTIATE_TEST_SUITE_P(
    Grade, Floods,
    ::testing::Values(Flood{"EmptyLines", "yes '' | head -c 100000000", 100000000,
                            "line 1 holds 0 values, where a frame has 42"},
                      Flood{"OneLongLine", "head -c 100000000 /dev/zero | tr '\\0' x", 1,
                            "line 1 is longer than 65536 bytes"},
                      // The standard error is read as fast as it comes: before that, a client that
                      // wrote 100 MB there was still writing at the limit.
                      Flood{"StandardError", "yes | head -c 100000000 >&2; exec \"$0\" \"$@\"", 0,
                            ""}),
    CaseName());

// A report that cannot be written whole is not written at all: the file there keeps what it
// held, nothing is left beside it, and the reason is the system's. The run's files are
// limited to 8 KiB (SIGXFSZ ignored, so that the write fails with EFBIG, as on a full disk),
// and the client's standard error makes the page longer than that.
struct ReportFailure {
  const char* name;
  const char* path;  // "": a report of the folder's, there before
  const char* says;
};

PRINT_ROW_AS_ITS_NAME(ReportFailure)

class ReportFailures : public ::testing::TestWithParam<ReportFailure> {};

TEST_P(ReportFailures, LeaveTheFileAsItWas) {
  const ReportFailure& f = GetParam();
  const TempFolder folder;
  ASSERT_TRUE(folder.made());
  const std::string path = *f.path != '\0' ? f.path : folder.path("report.html");
  if (*f.path == '\0') std::ofstream(path) << "the last run's\n";
  std::vector<std::string> command = {"sh", "-c", "trap '' XFSZ; ulimit -f 16; exec \"$@\"", "sh"};
  command.insert(command.end(), grade_command.begin(), grade_command.end());
  const std::string client =
      R"(for i in $(seq 20); do printf '%2000s\n' '' | tr ' ' e >&2; done; exec "$@")";
  command.insert(command.end(), {"--player", player, "--quiet", "--case", "stream.first-frame",
                                 "--html", path, "--", "sh", "-c", client, "sh", python,
                                 wrong_client, "none", "{host}", "{port}", "{count}", "{timeout}"});
  ChildProcess grade(command);
  const int ended = grade.wait_for_exit(kEndLimit);
  ASSERT_TRUE(ended != -1 && WIFEXITED(ended)) << "it did not end";
  EXPECT_EQ(WEXITSTATUS(ended), 2);
  EXPECT_EQ(grade.standard_output(), "1 passed, 0 failed\n");
  EXPECT_EQ(grade.standard_error(), "joint_grade: " + path + ": " + f.says + "\n");
  if (*f.path == '\0') {
    EXPECT_EQ(file_bytes(path), "the last run's\n");
    EXPECT_EQ(folder.names(), std::vector<std::string>{"report.html"});
  }
}

INSTANTIATE_TEST_SUITE_P(
    Grade, ReportFailures,
    ::testing::Values(ReportFailure{"TooLarge", "",
                                    "cannot write it whole: File too large (the file there is "
                                    "left as it was)"},
                      ReportFailure{"DeviceFull", "/dev/full",
                                    "cannot write it whole: No space left on device"}),
    CaseName());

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
  const TempFolder folder;
  ASSERT_TRUE(folder.made());
  // Files that can be executed but not run.
  const std::map<std::string, std::string> programs = {
      {"RANDOM_BYTES", "\x7f\x45\x4c\x46\x99\x01\xfe\x13\x37garbage"},
      {"NO_INTERPRETER", "#!/nonexistent/python3 -u\nprint('never')\n"},
      {"CRLF_SCRIPT", "#!/bin/sh\r\necho never\r\n"},
      // Saved failures it cannot run as cases.
      {"END_AFTER", "# case late count 5\nfrom 0 end-after 100\n"},
      {"TOO_LONG", "# case long count 5000\nfrom 0 latency 100\n"}};
  for (const auto& [name, bytes] : programs) {
    std::ofstream(folder.path(name), std::ios::binary) << bytes;
    ASSERT_EQ(chmod(folder.path(name).c_str(), 0755), 0);
  }
  const std::string plain_file = folder.path("plain");  // made without the execute bit
  std::ofstream(plain_file) << "echo\n";
  std::vector<std::string> command(grade_command);
  for (const std::string& arg : r.args) {
    if (arg == "PLAYER") {
      command.push_back(player);
    } else if (arg == "NOT_EXECUTABLE") {
      command.push_back(plain_file);
    } else if (programs.count(arg) > 0 || arg.rfind("FOLDER/", 0) == 0) {
      command.push_back(folder.path(arg.substr(arg.rfind('/') + 1)));
    } else {
      command.push_back(arg);
    }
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
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"CRLF_SCRIPT", "END_AFTER", "NO_INTERPRETER",
                                                      "RANDOM_BYTES", "TOO_LONG", "plain"}))
      << "no report is written";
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
                "cannot run the player '/nonexistent/joint_player'"},
        // Found by starting the first case's client alone, before the others start.
        Refusal{"CommandOfRandomBytes",
                {"--player", "PLAYER", "--", "RANDOM_BYTES", "{host}"},
                "/RANDOM_BYTES': Exec format error"},
        Refusal{"CommandWithoutItsInterpreter",
                {"--player", "PLAYER", "--", "NO_INTERPRETER", "{host}"},
                "/NO_INTERPRETER': its #! line names the interpreter '/nonexistent/python3', "
                "which is not there (No such file or directory)"},
        Refusal{"CommandWithWindowsLineEnds",
                {"--player", "PLAYER", "--", "CRLF_SCRIPT"},
                "/CRLF_SCRIPT': its #! line ends in a carriage return (Windows line ends), so "
                "the interpreter it names is '/bin/sh\\x0d', which is not there"},
        Refusal{"TwoReportsOnOneFile",
                {"--player", "PLAYER", "--json", "FOLDER/r", "--html", "FOLDER/r", "--", "true"},
                "--json and --html name the same file '"},
        Refusal{"SearchIntoAFolderNotEmpty",
                {"--player", "PLAYER", "--explore", "--explore-out", "FOLDER/", "--", "true"},
                "/' is not empty: give a new or empty folder"},
        Refusal{"SearchOfRandomBytes",
                {"--player", "PLAYER", "--explore", "--explore-out", "FOLDER/out", "--",
                 "RANDOM_BYTES", "{host}"},
                "/RANDOM_BYTES': Exec format error"},
        Refusal{"RunsWithoutExplore", {"--runs", "5", "--", "true"}, "go with --explore"},
        Refusal{"RunsAndTime",
                {"--explore", "--runs", "5", "--time", "5", "--", "true"},
                "--runs and --time are two ends of a search"},
        Refusal{"SearchWithCases",
                {"--explore", "--case", "stream.*", "--", "true"},
                "--explore runs the search alone"},
        Refusal{
            "ListATime", {"--explore", "--list", "--time", "5"}, "lists the scenarios of --runs N"},
        Refusal{"SavedCaseNotThere",
                {"--case-file", "/nonexistent/f.scenario", "--", "true"},
                "--case-file '/nonexistent/f.scenario': cannot open it"},
        Refusal{"SavedCaseOfEndAfter",
                {"--case-file", "FOLDER/END_AFTER", "--", "true"},
                "line 2: end-after counts from the connect"},
        Refusal{"SavedCaseTooLong",
                {"--case-file", "FOLDER/TOO_LONG", "--", "true"},
                "its scenario cannot be judged exactly: it takes more than half of --limit"},
        Refusal{"SavedCaseTwice",
                {"--case-file", "FOLDER/TOO_LONG", "--limit", "3600", "--case-file",
                 "FOLDER/TOO_LONG", "--", "true"},
                "a case saved.long is there already"},
        Refusal{"ReportInAFolderNotThere",
                {"--player", "PLAYER", "--junit", "/nonexistent/r.xml", "--", "true"},
                "--junit '/nonexistent/r.xml': no report can be written there: No such file or "
                "directory"}),
    CaseName());

// The phases and faults of steps as the reports give them: "from 0 none; from 3 slice 7".
std::pair<int, int> phases_and_faults(const std::string& steps) {
  int phases = 0;
  int faults = 0;
  std::istringstream in(steps);
  for (std::string phase; std::getline(in, phase, ';');) {
    std::istringstream words(phase);
    std::vector<std::string> all;
    for (std::string word; words >> word;) all.push_back(word);
    ++phases;
    if (all.size() > 2 && all[2] != "none") faults += static_cast<int>(all.size() - 2) / 2;
  }
  return {phases, faults};
}

// A wrong client whose fault no case of the battery meets, and words of the failure that
// --explore must find for it.
struct Hidden {
  const char* name;
  const char* fault;
  const char* says;
};

PRINT_ROW_AS_ITS_NAME(Hidden)

class ExploreFinds : public ::testing::TestWithParam<Hidden> {};

// Found within 300 runs of seed 0 and shrunk to two phases and two faults at most; its
// scenario, run as a saved case, fails the wrong client and passes a sound one; its script
// replays it.
TEST_P(ExploreFinds, WhatTheBatteryCannotSee) {
  const Hidden& h = GetParam();
  const TempFolder out;
  ASSERT_TRUE(out.made());
  const GradeRun run({"--explore", "--runs", "300", "--seed", "0", "--explore-out", out.path("")},
                     client_with(h.fault), false);
  ASSERT_TRUE(run.report.is_object()) << run.err;
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.report["explore"]["runs"], 300);
  ASSERT_GE(run.report["cases"].size(), 1U);
  const auto& found = run.report["cases"][0];
  EXPECT_EQ(found["id"], "explore.1");
  EXPECT_FALSE(found["passed"].get<bool>());
  EXPECT_NE(found["message"].get<std::string>().find(h.says), std::string::npos)
      << found["message"];
  EXPECT_FALSE(found["explore"]["flaky"].get<bool>());
  const auto [phases, faults] = phases_and_faults(found["explore"]["steps"]);
  EXPECT_LE(phases, 2) << found["explore"]["steps"];
  EXPECT_LE(faults, 2) << found["explore"]["steps"];
  EXPECT_NE(run.err.find("explore.1 ... FAILED in run "), std::string::npos) << run.err;
  EXPECT_EQ(run.out.find("300 runs ("), 0U) << run.out;
  const std::string scenario = file_bytes(out.path("failure-1.scenario"));
  EXPECT_EQ(scenario.rfind("# case seed0-run", 0), 0U) << scenario;
  EXPECT_EQ(found["explore"]["scenario"], scenario);

  // Saved, it is a case of the battery's: the fault fails it, a sound client passes it.
  const std::string id = scenario.substr(7, scenario.find(' ', 7) - 7);
  for (const char* fault : {h.fault, "none"}) {
    const GradeRun saved({"--case-file", out.path("failure-1.scenario"), "--case", "saved.*"},
                         client_with(fault));
    ASSERT_TRUE(saved.report.is_object()) << saved.err;
    ASSERT_EQ(saved.report["cases"].size(), 1U);
    EXPECT_EQ(saved.report["cases"][0]["id"], "saved." + id);
    EXPECT_EQ(saved.status, std::string(fault) == "none" ? 0 : 1) << fault << saved.err;
  }

  // The script serves it once and runs the client against it.
  ChildProcess replay({"sh", out.path("failure-1.sh")}, {"JOINT_PLAYER=" + player});
  ASSERT_NE(replay.wait_for_exit(kRunLimit), -1);
  EXPECT_NE(replay.standard_error().find("client 1 (127.0.0.1:"), std::string::npos)
      << replay.standard_error();
}

INSTANTIATE_TEST_SUITE_P(
    Grade, ExploreFinds,
    ::testing::Values(Hidden{"ACutInsideASlot", "cut-in-slot",
                             "a broken stream must end in a non-zero exit status"},
                      Hidden{"ASlowPhaseLate", "slow-late", "three slow frames in a row"},
                      Hidden{"ASignAlone", "sign-alone", "', printed '"},
                      Hidden{"ADamagedFrameLate", "damaged-late", "is malformed"}),
    CaseName());

// A search's runs are its seed's and their numbers' alone: the same failures at two jobs and
// at seven, and a search by time finds run 6's as a search of runs does, once it has got there.
TEST(Explore, RepeatsWhateverTheJobsOrTime) {
  std::vector<nlohmann::json> rows;
  for (const char* jobs : {"2", "7"}) {
    const TempFolder out;
    ASSERT_TRUE(out.made());
    const GradeRun run({"--explore", "--runs", "20", "--jobs", jobs, "--explore-out", out.path("")},
                       client_with("damaged-late"));
    ASSERT_TRUE(run.report.is_object()) << run.err;
    ASSERT_EQ(run.report["cases"].size(), 1U);
    rows.push_back(run.report["cases"][0]["explore"]);
  }
  for (const char* key : {"run", "same_runs", "steps", "scenario", "shrink_runs"}) {
    EXPECT_EQ(rows[0][key], rows[1][key]) << key;
  }
  EXPECT_EQ(rows[0]["run"], 6);
  const TempFolder out;
  ASSERT_TRUE(out.made());
  const GradeRun timed({"--explore", "--time", "3", "--explore-out", out.path("")},
                       client_with("damaged-late"));
  ASSERT_TRUE(timed.report.is_object()) << timed.err;
  const long runs = timed.report["explore"]["runs"];
  EXPECT_GE(runs, 1);
  if (runs > 6) {
    ASSERT_EQ(timed.report["cases"].size(), 1U);
    EXPECT_EQ(timed.report["cases"][0]["explore"]["steps"], rows[0]["steps"]);
  }
}

// A search that finds nothing leaves no folder of files and one passing row.
TEST(Explore, OfASoundClientPasses) {
  const TempFolder folder;
  ASSERT_TRUE(folder.made());
  const GradeRun run({"--explore", "--runs", "30", "--explore-out", folder.path("out")},
                     client_with("none"));
  ASSERT_TRUE(run.report.is_object()) << run.err;
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.find("30 runs ("), 0U) << run.out;
  EXPECT_NE(run.out.find("), no failure found\n"), std::string::npos) << run.out;
  ASSERT_EQ(run.report["cases"].size(), 1U);
  EXPECT_EQ(run.report["cases"][0]["id"], "explore");
  EXPECT_TRUE(run.report["cases"][0]["passed"].get<bool>());
  EXPECT_EQ(folder.names(), std::vector<std::string>{});
}

// Stopped, a search ends its runs' clients and players, leaves no temporary file, and exits
// with status 10.
TEST(Explore, StopsInOrder) {
  const TempFolder out;
  const TempFolder tmp;
  ASSERT_TRUE(out.made() && tmp.made());
  std::vector<std::string> command(grade_command);
  command.insert(command.end(),
                 {"--player", player, "--explore", "--runs", "50", "--jobs", "3", "--explore-out",
                  out.path(""), "--", "sh", "-c", "echo started >&2; exec sleep 300"});
  struct sigaction before {};
  ASSERT_EQ(sigaction(SIGTERM, nullptr, &before), 0);
  (void)std::signal(SIGTERM, SIG_DFL);
  ChildProcess grade(command, {"TMPDIR=" + tmp.path("")});
  (void)sigaction(SIGTERM, &before, nullptr);
  ASSERT_TRUE(eventually(kReadLimit, [&] { return descendants(grade.pid()).size() >= 9; }));
  const std::vector<pid_t> tree = descendants(grade.pid());
  ASSERT_EQ(kill(grade.pid(), SIGTERM), 0);
  const int ended = grade.wait_for_exit(kEndLimit);
  ASSERT_TRUE(ended != -1 && WIFEXITED(ended)) << "it did not end";
  EXPECT_EQ(WEXITSTATUS(ended), 10) << grade.standard_error();
  for (const pid_t pid : tree) EXPECT_TRUE(gone(pid)) << pid << " is still there";
  EXPECT_EQ(tmp.names(), std::vector<std::string>{});
  EXPECT_NE(grade.standard_error().find("joint_grade: interrupted: the search ended after 0 runs"),
            std::string::npos)
      << grade.standard_error();
}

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
