// What every benchmark does before it measures: its command line read, or the run ended with
// the usage, and as many descriptors as the machine allows, as it holds many connections.
#ifndef BENCH_BENCH_START_H
#define BENCH_BENCH_START_H

#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

// The settings that parse reads from the command line; --help alone shows usage and ends the
// run with status 0, a line parse refuses shows it on standard error and ends it with 2.
template <typename Settings>
Settings settings_or_exit(int argc, char** argv, const char* usage,
                          bool (*parse)(int, char**, Settings&)) {
  if (argc == 2 && std::string(argv[1]) == "--help") {
    std::fputs(usage, stdout);
    std::exit(0);
  }
  Settings settings;
  if (!parse(argc, argv, settings)) {
    std::fputs(usage, stderr);
    std::exit(2);
  }
  return settings;
}

// Lets a client that goes away end a send with an error, not the run, and raises the limit
// on descriptors to the most allowed, as the clients and the servers' ends of them are
// descriptors of this machine.
inline void prepare_for_many_clients() {
  // Ignored: without it a client that goes away ends the run, which then says so.
  (void)std::signal(SIGPIPE, SIG_IGN);
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    (void)setrlimit(RLIMIT_NOFILE, &files);  // ignored: the connects then say what failed
  }
}

#endif
