/*
 * Turns a failing scenario into files that replay it: the scenario, its frames when it carries its
 * own, and a shell script that starts the player and then the client. The writer settles the
 * shared base name and the frames file name first, since the script refers to both. Client
 * arguments are quoted here for sh, with the port left as a shell variable because it is known
 * only once the player listens.
 */
#include "explore_files.h"

#include "placeholders.h"
#include "process.h"
#include "report_text.h"
#include "whole_file.h"

namespace grade {

namespace {

// A word for sh, quoted where it needs to be.
std::string word(const std::string& text) { return command_line({text}); }

// An argument of the client's command as sh writes it: the placeholders filled in, {port}
// as the shell's $port.
std::string client_word(const std::string& arg, long count, const ReplayCommands& commands) {
  const std::string port = "\x01";  // no argument holds it: the placeholders were checked
  std::string expanded;
  std::string error;
  (void)expand_placeholders(arg, {"127.0.0.1", port, std::to_string(count), commands.timeout_text},
                            expanded, error);
  // Each piece between ports is quoted by itself and "$port" stands outside those quotes, so sh
  // still expands it: x:{port}/y becomes x:, "$port" and /y joined as one word.
  std::string text;
  std::size_t at = 0;
  for (;;) {
    const std::size_t next = expanded.find(port, at);
    const std::string piece = expanded.substr(at, next == std::string::npos ? next : next - at);
    if (!piece.empty()) text += word(piece);
    if (next == std::string::npos) break;
    text += "\"$port\"";
    at = next + 1;
  }
  // An empty argument must stay as '' or the client would get one argument fewer.
  return text.empty() ? "''" : text;
}

// Writes bytes to path whole: "" when it is there, else why not.
std::string written(const std::string& path, const std::string& bytes) {
  stream::WholeFile file;
  if (file.open(path) && file.write(bytes) && file.close()) return "";
  return cli::quoted(path) + ": " + file.error();
}

}  // namespace

std::string failure_name(long n) { return "failure-" + std::to_string(n); }

std::string replay_script(const ExploreScenario& s, const std::string& scenario_name,
                          const ReplayCommands& commands) {
  // The player's files are named beside the script, wherever it is run from.
  std::vector<std::string> args = player_arguments(s, "\x02", "\x03");
  // Port 0 lets the system pick a free port, which the script reads back from the player's
  // "listening on" line.
  std::string player = "\"$player\" --bind 127.0.0.1 --port 0";
  for (const std::string& arg : args) {
    if (arg == "\x02") {
      player += " \"$here\"/" + word(scenario_name);
    } else if (arg == "\x03") {
      player += " \"$here\"/" + word(s.frames_file);
    } else {
      player += " " + word(arg);
    }
  }
  std::string client;
  for (const std::string& arg : commands.command) {
    client += (client.empty() ? "" : " ") + client_word(arg, s.count, commands);
  }
  // The player starts before the cd, as $here may be relative to where the script was called. The
  // wait loop checks that the player still lives, so an early death exits with 2 rather than
  // looping forever. The trap stops the player and removes its output on exit.
  return "#!/bin/sh\n"
         "# Replays the failure of " +
         scenario_name +
         ": the player serves it on a port of its own, and the\n"
         "# client runs once against it, as joint_grade --explore ran it. JOINT_PLAYER names\n"
         "# another player. The exit status is the client's.\n"
         "here=$(dirname \"$0\")\n"
         "player=${JOINT_PLAYER:-" +
         word(commands.player) +
         "}\n"
         "out=$(mktemp) || exit 2\n" +
         player +
         " >\"$out\" </dev/null &\n"
         "pid=$!\n"
         "trap 'kill \"$pid\" 2>/dev/null; rm -f \"$out\"' EXIT\n"
         "port=\n"
         "while [ -z \"$port\" ]; do\n"
         "  kill -0 \"$pid\" 2>/dev/null || { echo \"the player ended before it listened\" >&2; "
         "exit 2; }\n"
         "  port=$(sed -n 's/^listening on [0-9.]*:\\([0-9]*\\).*$/\\1/p' \"$out\")\n"
         "  [ -n \"$port\" ] || sleep 0.05\n"
         "done\n"
         "cd " +
         word(commands.folder.empty() ? "." : commands.folder) + " || exit 2\n" + client +
         " </dev/null\n"
         "exit $?\n";
}

std::string write_failure_files(const std::string& folder, long n, ExploreScenario s,
                                const std::string& comments, const ReplayCommands& commands,
                                std::vector<std::string>& paths) {
  const std::string name = failure_name(n);
  paths.clear();
  if (s.source == SourceKind::kFrames) s.frames_file = name + ".frames";
  std::string scenario = scenario_file(s);
  // The comments go after the scenario's first line, which stays first.
  const std::size_t first = scenario.find('\n') + 1;
  scenario.insert(first, comments);
  // The script comes last, so that paths.back() below is the file made executable.
  const std::string files[][2] = {{name + ".scenario", scenario},
                                  {name + ".frames", s.frames},
                                  {name + ".sh", replay_script(s, name + ".scenario", commands)}};
  for (const auto& [file, bytes] : files) {
    if (file == name + ".frames" && s.source != SourceKind::kFrames) continue;
    // Nothing is put between the two, so folder must be empty or end in a separator.
    const std::string path = folder + file;
    std::string why = written(path, bytes);
    // On a failure, paths holds just the files already written whole.
    if (!why.empty()) return why;
    paths.push_back(path);
  }
  make_executable(paths.back());
  return "";
}

}  // namespace grade
