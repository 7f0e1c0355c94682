#include "options.h"

#include <cstdio>
#include <cstdlib>

#include "command_line.h"

namespace grade {

namespace {

std::string usage();

const cli::Help kHelp{
    "usage: joint_grade [OPTION]... -- COMMAND [ARG]...\n"
    "       joint_grade --list [--case GLOB]... [--exclude GLOB]...\n"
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
    "\n"
    "Exit status: 0 every case selected passed, 1 some failed, 2 bad argument, a COMMAND or\n"
    "player that cannot be run, or a report that cannot be written, 10 interrupted (SIGINT,\n"
    "SIGTERM or SIGHUP): every case's client and player ended, the reports written with the\n"
    "cases that ended and the others marked interrupted.\n",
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
         "the seed of the cases' random pieces and delays ({range},\n"
         "default 0, so runs repeat)\n"}},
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
  if (!options.list && options.command.empty()) {
    cli::bad_argument(
        "no client to grade: give its command after --, as in "
        "joint_grade -- ./client {host} {port} {count} {timeout}");
  }
  return options;
}

}  // namespace grade
