#include "options.h"

#include <cstdio>
#include <cstdlib>

#include "arguments.h"

namespace grade {

namespace {

const char kUsage[] =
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
    "null device.\n"
    "\n"
    "  --list            print the cases selected, one a line: id, count, what passes\n"
    "  --case GLOB       run only the cases whose ids match GLOB (* and ?); repeatable\n"
    "  --exclude GLOB    leave out the cases whose ids match GLOB; repeatable\n"
    "  --strict          each value must be the slot's text exactly, and a malformed slot\n"
    "                    must be rejected; by default a value's number must round to the\n"
    "                    slot's, and a frame with a malformed slot may be skipped\n"
    "  --client-timeout S\n"
    "                    the seconds of silence after which the client should give up\n"
    "                    (0.001 to 3600, default 2)\n"
    "  --limit S         the seconds a case may take before its client is ended with its\n"
    "                    whole process tree and the case fails (1 to 86400, default 15)\n"
    "  --jobs N          cases at once, each on its own port (1 to 256, default one a\n"
    "                    processor)\n"
    "  --json FILE       write a JSON report to FILE\n"
    "  --junit FILE      write a JUnit XML report to FILE, for CI servers\n"
    "  --html FILE       write a report a person reads to FILE, one self-contained page\n"
    "  --seed N          the seed of the cases' random pieces and delays (0 to 2147483647,\n"
    "                    default 0, so runs repeat)\n"
    "  --quiet           no line on standard error for each case as it ends\n"
    "  --player FILE     the joint_player that serves the cases (default the one beside\n"
    "                    joint_grade)\n"
    "  --help            show this text\n"
    "  --version         show the version\n"
    "\n"
    "Each case ends on standard error with a line (\"ending.cut ... ok 0.21 s\"); the summary\n"
    "(\"14 passed, 2 failed\") goes to standard output. docs/grading.md has every case.\n"
    "\n"
    "Exit status: 0 every case selected passed, 1 some failed, 2 bad argument, a COMMAND or\n"
    "player that cannot be run, or a report that cannot be written.\n";

using cli::quoted;

double seconds_in(const std::string& option, const std::string& text, double low, double high) {
  double value = 0;
  if (!cli::decimal_number(text, low, high, value)) {
    bad_argument(option + " must be a number of seconds from " + cli::number_text(low) + " to " +
                 cli::number_text(high) + ", not " + quoted(text));
  }
  return value;
}

long whole_in(const std::string& option, const std::string& text, long low, long high) {
  long value = 0;
  if (!cli::whole_number(text, low, high, value)) {
    bad_argument(option + " must be a whole number from " + std::to_string(low) + " to " +
                 std::to_string(high) + ", not " + quoted(text));
  }
  return value;
}

std::string file_name(const std::string& option, const std::string& value) {
  if (value.empty()) bad_argument(option + " needs a file name, not ''");
  return value;
}

}  // namespace

void bad_argument(const std::string& message) {
  std::fprintf(stderr, "joint_grade: %s\n", message.c_str());
  std::exit(kExitBadArgument);
}

GradeOptions parse_options(int argc, char** argv) {
  GradeOptions options;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") {
      ++i;
      break;
    }
    if (arg == "--help") {
      std::fputs(kUsage, stdout);
      std::exit(kExitPassed);
    } else if (arg == "--version") {
      std::fputs("joint_grade " JOINT_VERSION "\n", stdout);
      std::exit(kExitPassed);
    } else if (arg == "--list") {
      options.list = true;
      continue;
    } else if (arg == "--strict") {
      options.strict = true;
      continue;
    } else if (arg == "--quiet") {
      options.quiet = true;
      continue;
    }
    const bool known = arg == "--case" || arg == "--exclude" || arg == "--client-timeout" ||
                       arg == "--limit" || arg == "--jobs" || arg == "--json" || arg == "--junit" ||
                       arg == "--html" || arg == "--seed" || arg == "--player";
    if (!known) {
      bad_argument("unknown option " + quoted(arg) + " (the client's command goes after --)");
    }
    if (i + 1 >= argc) bad_argument(arg + " needs a value");
    const std::string value = argv[++i];
    if (arg == "--case") {
      options.cases.push_back(value);
    } else if (arg == "--exclude") {
      options.excluded.push_back(value);
    } else if (arg == "--client-timeout") {
      options.timeout_seconds = seconds_in(arg, value, 0.001, 3600);
      options.timeout_text = value;
    } else if (arg == "--limit") {
      options.limit_seconds = seconds_in(arg, value, 1, 86400);
    } else if (arg == "--jobs") {
      options.jobs = static_cast<int>(whole_in(arg, value, 1, 256));
    } else if (arg == "--json") {
      options.json = file_name(arg, value);
    } else if (arg == "--junit") {
      options.junit = file_name(arg, value);
    } else if (arg == "--html") {
      options.html = file_name(arg, value);
    } else if (arg == "--seed") {
      options.seed = static_cast<unsigned long>(whole_in(arg, value, 0, 2147483647));
    } else {
      options.player = file_name(arg, value);
    }
  }
  for (; i < argc; ++i) options.command.emplace_back(argv[i]);
  if (!options.list && options.command.empty()) {
    bad_argument(
        "no client to grade: give its command after --, as in "
        "joint_grade -- ./client {host} {port} {count} {timeout} (see --help)");
  }
  return options;
}

}  // namespace grade
