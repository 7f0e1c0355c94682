#include "options.h"

#include <cstdio>
#include <cstdlib>

#include "command_line.h"

namespace grade {

namespace {

std::string usage();

const cli::Help kHelp{
    "usage: joint_grade [OPTION]... -- COMMAND [ARG]...\n"
    "       joint_grade --list [--case GLOB]... [--exclude GLOB]... [--case-file FILE]...\n"
    "       joint_grade --explore [--runs N | --time S] [--seed N] [--explore-out DIR]\n"
    "                   [OPTION]... -- COMMAND [ARG]...\n"
    "Grades a joint stream client: for each case of a battery it serves the case's stream on\n"
    "a loopback port of its own, runs COMMAND once against it, and judges what the client\n"
    "printed, its exit status and its time.\n"
    "\n"
    "In COMMAND and every ARG, {host} is 127.0.0.1, {port} the case's port, {count} the\n"
    "frames to read, {timeout} --client-timeout as given; {{ and }} are braces.\n"
    "\n"
    "The client's contract: connect to host:port and read count frames, asking for each\n"
    "after the first with one byte. For every whole frame print one line on standard output\n"
    "and flush it: the 42 values in stream order, separated by spaces, commas or tabs,\n"
    "optionally inside [ ], each the slot's text or a number parsed from it; every other\n"
    "word goes to standard error. Exit 0 once all count frames are read; on a broken stream\n"
    "(an end or reset before the last frame is whole, a malformed slot, no data for timeout\n"
    "seconds) exit non-zero and print no line for the broken frame. Standard input is the\n"
    "null device.\n",
    {{}},
    "Each case ends on standard error with a line (\"ending.cut ... ok 0.21 s\"); the summary\n"
    "(\"14 passed, 2 failed\") goes to standard output. docs/grading.md has every case.\n"
    "With --explore each failure found gets a line (\"explore.1 ... FAILED\"), with its\n"
    "smallest scenario and the script that replays it, and a terminal a progress line.\n"
    "\n"
    "Exit status: 0 every case selected passed (with --explore, no run failed), 1 some\n"
    "failed (a flaky one too), 2 bad argument, a COMMAND or player that cannot be run, or\n"
    "a report that cannot be written, 10 interrupted (SIGINT, SIGTERM or SIGHUP): every\n"
    "case's client and player ended, the reports written with the cases that ended and the\n"
    "others marked interrupted.\n",
    20};

using Row = cli::Option<GradeOptions>;

const cli::Program kProgram{
    "joint_grade", JOINT_VERSION, usage, 0, true, "the client's command goes after --"};

const std::vector<Row>& option_table() {
  static const std::vector<Row> table{
      {"--list",
       {{"", "print the cases selected, one a line: id, count, what passes\n"}},
       0,
       0,
       [](GradeOptions& o, const cli::Value& /*v*/) { o.list = true; }},
      {"--case",
       {{"GLOB", "run only the cases whose ids match GLOB (* and ?); repeatable\n"}},
       0,
       0,
       [](GradeOptions& o, const cli::Value& v) { o.cases.push_back(v.text()); }},
      {"--exclude",
       {{"GLOB", "leave out the cases whose ids match GLOB; repeatable\n"}},
       0,
       0,
       [](GradeOptions& o, const cli::Value& v) { o.excluded.push_back(v.text()); }},
      {"--strict",
       {{"",
         "each value must be the slot's text exactly, and a malformed slot\n"
         "must be rejected; by default a value's number must round to the\n"
         "slot's, and a frame with a malformed slot may be skipped\n"}},
       0,
       0,
       [](GradeOptions& o, const cli::Value& /*v*/) { o.strict = true; }},
      {"--client-timeout",
       {{"S",
         "the seconds of silence after which the client should give up\n"
         "({range}, default 2)\n"}},
       0.001,
       3600,
       [](GradeOptions& o, const cli::Value& v) {
         o.timeout_seconds = v.number();
         o.timeout_text = v.text();
       }},
      {"--limit",
       {{"S",
         "the seconds a case may take before its client is ended with its\n"
         "whole process tree and the case fails ({range}, default 15)\n"}},
       1,
       86400,
       [](GradeOptions& o, const cli::Value& v) { o.limit_seconds = v.number(); }},
      {"--jobs",
       {{"N",
         "cases at once, each on its own port ({range}, default one a\n"
         "processor)\n"}},
       1,
       256,
       [](GradeOptions& o, const cli::Value& v) { o.jobs = static_cast<int>(v.whole()); }},
      {"--max-latency",
       {{"MS",
         "fail a case whose client's latency (from a frame's last byte\n"
         "sent to its line) passes MS milliseconds in its 99th percentile\n"
         "({range})\n"}},
       0,
       3600000,
       [](GradeOptions& o, const cli::Value& v) { o.max_latency_ms = v.number(); }},
      {"--json",
       {{"FILE", "write a JSON report to FILE\n"}},
       0,
       0,
       [](GradeOptions& o, const cli::Value& v) { o.json = v.file_name(); }},
      {"--junit",
       {{"FILE", "write a JUnit XML report to FILE, for CI servers\n"}},
       0,
       0,
       [](GradeOptions& o, const cli::Value& v) { o.junit = v.file_name(); }},
      {"--html",
       {{"FILE", "write a report a person reads to FILE, one self-contained page\n"}},
       0,
       0,
       [](GradeOptions& o, const cli::Value& v) { o.html = v.file_name(); }},
      {"--seed",
       {{"N",
         "the seed of the cases' random pieces and delays, and with\n"
         "--explore of the scenarios drawn ({range}, default 0, so runs\n"
         "repeat)\n"}},
       0,
       2147483647,
       [](GradeOptions& o, const cli::Value& v) {
         o.seed = static_cast<unsigned long>(v.whole());
       }},
      {"--quiet",
       {{"", "no line on standard error for each case as it ends\n"}},
       0,
       0,
       [](GradeOptions& o, const cli::Value& /*v*/) { o.quiet = true; }},
      {"--case-file",
       {{"FILE",
         "also run a failure --explore saved, FILE its .scenario, as the case\n"
         "saved.NAME after the battery's (NAME from its '# case' line);\n"
         "repeatable\n"}},
       0,
       0,
       [](GradeOptions& o, const cli::Value& v) { o.case_files.push_back(v.file_name()); }},
      {"--explore",
       {{"",
         "instead of the battery, search for a network the client breaks\n"
         "on: run scenarios drawn from --seed, shrink each kind of failure\n"
         "to its smallest scenario, and save it in --explore-out\n"}},
       0,
       0,
       [](GradeOptions& o, const cli::Value& /*v*/) { o.explore = true; }},
      {"--runs",
       {{"N", "with --explore, the runs to draw ({range}, default 100)\n"}},
       1,
       1000000,
       [](GradeOptions& o, const cli::Value& v) { o.runs = v.whole(); }},
      {"--time",
       {{"S", "with --explore, draw runs for S seconds instead ({range})\n"}},
       1,
       86400,
       [](GradeOptions& o, const cli::Value& v) { o.time_seconds = v.number(); }},
      {"--explore-out",
       {{"DIR",
         "with --explore, the folder for each failure's scenario, frames\n"
         "and replay script, new or empty (default ./joint_grade-explore)\n"}},
       0,
       0,
       [](GradeOptions& o, const cli::Value& v) { o.explore_out = v.file_name(); }},
      {"--player",
       {{"FILE",
         "the joint_player that serves the cases (default the one beside\n"
         "joint_grade)\n"}},
       0,
       0,
       [](GradeOptions& o, const cli::Value& v) { o.player = v.file_name(); }},
      cli::help_option<GradeOptions>(),
      cli::version_option<GradeOptions>(),
  };
  return table;
}

std::string usage() { return cli::help_text(kHelp, cli::option_help(option_table())); }

}  // namespace

void fail(int status, const std::string& message) {
  std::fprintf(stderr, "joint_grade: %s\n", message.c_str());
  std::exit(status);
}

GradeOptions parse_options(int argc, char** argv) {
  GradeOptions options;
  options.command = cli::read(kProgram, option_table(), {}, argc, argv, options);
  if (!options.explore) {
    for (const bool given : {options.runs > 0, options.time_seconds > 0,
                             options.explore_out != GradeOptions{}.explore_out}) {
      if (given) cli::bad_argument("--runs, --time and --explore-out go with --explore");
    }
  } else {
    if (options.runs > 0 && options.time_seconds > 0) {
      cli::bad_argument("--runs and --time are two ends of a search: give one of them");
    }
    if (!options.cases.empty() || !options.excluded.empty() || !options.case_files.empty()) {
      cli::bad_argument(
          "--explore runs the search alone: --case, --exclude and --case-file choose cases "
          "of the battery");
    }
    if (options.list && options.time_seconds > 0) {
      cli::bad_argument("--explore --list lists the scenarios of --runs N, not of a --time");
    }
    if (options.runs == 0 && options.time_seconds == 0) options.runs = 100;
  }
  if (!options.list && options.command.empty()) {
    cli::bad_argument(
        "no client to grade: give its command after --, as in "
        "joint_grade -- ./client {host} {port} {count} {timeout}");
  }
  return options;
}

}  // namespace grade
