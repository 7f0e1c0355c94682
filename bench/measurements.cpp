#include "measurements.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "bench_process.h"
#include "expected_frame.h"
#include "port_1433.h"
#include "test_limits.h"

namespace {

constexpr std::size_t kFrameSize = sizeof kFrameBytes - 1;  // without the literal's terminator

// Every figure is a time on the monotonic clock.
double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A connection to port 1433, made as soon as the server (or the shell that runs it) listens:
// tried again and again with no pause, as the moment counts for the start cycle. Every read on
// it gives up after kReadLimit. Invalid if the process ended or deadline passed first.
Socket connect_when_listening(BenchProcess& server, Clock::time_point deadline) {
  for (;;) {
    Socket client = connect_once();
    if (client.valid()) {
      const timeval limit{kReadLimit.count() / 1000, 0};
      if (setsockopt(client.fd(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0) return {};
      return client;
    }
    if (Clock::now() >= deadline || server.ended_by(Clock::now())) return {};
  }
}

// Up to count bytes into buffer, fewer if the connection ends or deadline passes first (each
// read is also bounded by the socket's own limit): how many came.
std::size_t read_by(int fd, char* buffer, std::size_t count, Clock::time_point deadline) {
  std::size_t got = 0;
  while (got < count && Clock::now() < deadline) {
    const ssize_t n = recv(fd, buffer + got, count - got, 0);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

// The two ways a frame can be wrong, said alike by every measurement.
void report_short_frame(long number, std::size_t got) {
  std::fprintf(stderr, "frame_bench: frame %ld: %zu of its %zu bytes came, then nothing\n", number,
               got, kFrameSize);
}

void report_wrong_frame(long number) {
  std::fprintf(stderr, "frame_bench: frame %ld is not the expected one\n", number);
}

// Whether the got bytes in frame are frame number `number` in full, as it must be.
bool is_whole_frame(const char* frame, std::size_t got, long number) {
  if (got < kFrameSize) {
    report_short_frame(number, got);
    return false;
  }
  if (std::memcmp(frame, kFrameBytes, kFrameSize) != 0) {
    report_wrong_frame(number);
    return false;
  }
  return true;
}

// Reads frame number `number`, which must come whole by deadline.
bool read_frame(int fd, long number, Clock::time_point deadline) {
  char frame[kFrameSize];
  return is_whole_frame(frame, read_by(fd, frame, sizeof frame, deadline), number);
}

// A listener can outlive its process for a moment, and would take a new run's connection:
// waits until none holds port 1433, then tells the time.
Clock::time_point now_that_port_is_free() {
  (void)await_free_port(kPortLimit);  // a port still held shows as the server's bind failure
  return Clock::now();
}

// A server run for one client: the server, started once port 1433 is free, and its client
// once it has read the first frame.
struct Session {
  Clock::time_point started;
  BenchProcess server;
  Socket client;

  explicit Session(const Command& command) : started(now_that_port_is_free()), server(command) {
    client = connect_when_listening(server, started + kStartLimit);
    if (!client.valid()) {
      std::fprintf(stderr, "frame_bench: %s did not listen on port 1433\n", command[0].c_str());
    } else if (!read_frame(client.fd(), 1, Clock::now() + kReadLimit)) {
      client.close();
    }
  }

  // Ends the session as a client does, by leaving; false if the server then does not end.
  bool leave() {
    client.close();
    if (server.ended_by(Clock::now() + kEndLimit)) return true;
    std::fprintf(stderr, "frame_bench: the server did not end after its client left\n");
    return false;
  }
};

// Sends count request bytes; false if the connection took fewer.
bool request(int fd, std::size_t count) {
  static const char kRequests[64] = {};
  while (count > 0) {
    const std::size_t now = std::min(count, sizeof kRequests);
    if (send(fd, kRequests, now, MSG_NOSIGNAL) != static_cast<ssize_t>(now)) {
      std::fprintf(stderr, "frame_bench: the server's connection ended\n");
      return false;
    }
    count -= now;
  }
  return true;
}

}  // namespace

bool time_round_trips(const Command& server, int frames, RoundTrips& result) {
  Session session(server);
  if (!session.client.valid()) return false;
  std::vector<double> latencies_us;
  latencies_us.reserve(static_cast<std::size_t>(frames));
  const auto start = Clock::now();
  for (int i = 0; i < frames; ++i) {
    const auto asked = Clock::now();
    if (!request(session.client.fd(), 1) ||
        !read_frame(session.client.fd(), i + 2, asked + kReadLimit)) {
      return false;
    }
    latencies_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - asked).count());
  }
  result.frames_per_second = frames / seconds_since(start);
  result.peak_rss_kib = session.server.peak_resident_kib();  // at its peak by now
  if (!session.leave()) return false;

  std::sort(latencies_us.begin(), latencies_us.end());
  result.p50_us = latencies_us[latencies_us.size() / 2];
  result.p99_us = latencies_us[latencies_us.size() * 99 / 100];
  result.max_us = latencies_us.back();
  const rusage& usage = session.server.usage();
  const double cpu_us = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e6 +
                        static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
  result.cpu_us_per_frame = cpu_us / (frames + 1);
  return true;
}

bool time_pipelined(const Command& server, int frames, int in_flight, double& frames_per_second) {
  Session session(server);
  if (!session.client.valid()) return false;
  const int fd = session.client.fd();
  const auto start = Clock::now();
  long requested = std::min(frames, in_flight);
  if (!request(fd, static_cast<std::size_t>(requested))) return false;
  // The frames come as one stream: each byte is held against its place in the frame.
  long received = 0;
  std::size_t offset = 0;
  auto deadline = Clock::now() + kReadLimit;  // for the next frame
  char chunk[65536];
  while (received < frames) {
    const ssize_t n = Clock::now() < deadline ? recv(fd, chunk, sizeof chunk, 0) : 0;
    if (n <= 0) {
      report_short_frame(received + 2, offset);
      return false;
    }
    long completed = 0;
    for (std::size_t at = 0; at < static_cast<std::size_t>(n);) {
      const std::size_t part = std::min(static_cast<std::size_t>(n) - at, kFrameSize - offset);
      if (std::memcmp(chunk + at, kFrameBytes + offset, part) != 0) {
        report_wrong_frame(received + completed + 2);
        return false;
      }
      at += part;
      offset = (offset + part) % kFrameSize;
      if (offset == 0) ++completed;
    }
    if (completed == 0) continue;
    received += completed;
    deadline = Clock::now() + kReadLimit;
    const long more = std::min(completed, frames - requested);
    if (more > 0 && !request(fd, static_cast<std::size_t>(more))) return false;
    requested += more;
  }
  frames_per_second = static_cast<double>(frames) / seconds_since(start);
  return session.leave();
}

bool time_start_to_exit(const Command& server, double& cycle_ms) {
  Session session(server);
  if (!session.client.valid() || !session.leave()) return false;
  cycle_ms = seconds_since(session.started) * 1000;
  return true;
}

bool time_shell_loop(const Command& server, int clients, double& per_second) {
  (void)now_that_port_is_free();
  Command loop{"sh", "-c", "while :; do \"$@\"; done", "sh"};
  loop.insert(loop.end(), server.begin(), server.end());
  BenchProcess shell(loop);
  std::vector<double> gaps_s;  // between one client served and the next
  Clock::time_point last;
  for (int served = 0; served < clients; ++served) {
    // A server on its way out may still take a connection in its queue, and drops it as it
    // ends; such a client tries again, as any client of the loop would.
    const auto deadline = Clock::now() + kStartLimit;
    std::size_t got = 0;
    char frame[kFrameSize];
    while (got == 0 && Clock::now() < deadline) {
      Socket client = connect_when_listening(shell, deadline);
      if (!client.valid()) break;
      got = read_by(client.fd(), frame, sizeof frame, Clock::now() + kReadLimit);
    }
    if (got == 0) {
      std::fprintf(stderr, "frame_bench: client %d of the shell loop was never served\n",
                   served + 1);
      return false;
    }
    if (!is_whole_frame(frame, got, 1)) return false;
    if (served > 0) gaps_s.push_back(seconds_since(last));
    last = Clock::now();
  }
  // From the median gap, as one stall of a shared machine would otherwise weigh on the whole.
  std::sort(gaps_s.begin(), gaps_s.end());
  per_second = 1 / gaps_s[gaps_s.size() / 2];
  return true;
}
