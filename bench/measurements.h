// The benchmark's measurements of one server, given as its command. Each starts the server
// afresh, as it serves one client a run; each checks every byte that comes against the frame
// and gives up on a frame that has not come by its deadline, saying why on standard error.
#ifndef BENCH_MEASUREMENTS_H
#define BENCH_MEASUREMENTS_H

#include <string>
#include <vector>

using Command = std::vector<std::string>;

struct RoundTrips {
  double frames_per_second = 0;
  double p50_us = 0;
  double p99_us = 0;
  double max_us = 0;
  double cpu_us_per_frame = 0;  // the server's user and system time
  double peak_rss_kib = 0;      // the server's peak resident memory
};

// Request byte -> whole frame, frames times in a row after the first frame.
bool time_round_trips(const Command& server, int frames, RoundTrips& result);
// frames frames with in_flight requests always sent ahead, after the first frame: frames/s.
bool time_pipelined(const Command& server, int frames, int in_flight, double& frames_per_second);
// Start -> first frame -> end of the process, the client leaving at once: milliseconds.
bool time_start_to_exit(const Command& server, double& cycle_ms);
// Clients served per second by the shell loop `while :; do SERVER; done`, each reading the
// first frame and leaving, one after another: from the median time between two of them.
bool time_shell_loop(const Command& server, int clients, double& per_second);

#endif
