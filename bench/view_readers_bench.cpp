// What joint_view's readers of /events cost, measured side by side in one run against
// events_reference, a minimal epoll server in C that sends one event text to every reader:
// each serves HZ frame events a second (joint_view reading joint_player --push HZ) to no
// reader and to N readers in turn. For each it gives its share of a core, the CPU time per
// event a reader got, and what each reader costs per event beyond the server's own work
// (the difference from no reader, per event delivered). The readers are read by threads of
// this process, each event checked whole and each stream's frame numbers rising; the smoke
// test in the test command checks those, never a time.
#include <dirent.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "announced_port.h"
#include "arguments.h"
#include "bench_start.h"
#include "child_process.h"
#include "client_io.h"
#include "eventually.h"
#include "median.h"
#include "port_1433.h"
#include "test_limits.h"

namespace {

using Clock = std::chrono::steady_clock;

// What a run measures, from the command line.
struct Settings {
  long readers = 100;
  double hz = 120;
  double warm_seconds = 2;
  double seconds = 10;
  long rounds = 5;
  long threads = 1;  // reading the readers, each a share
  std::vector<std::vector<std::string>> views{{JOINT_VIEW_PATH}};
};

// The CPU seconds a running process's threads have used so far, from the scheduler's
// nanoseconds: the clock ticks of /proc's stat count a server that takes 1 % of a core in
// steps of a tenth of its time.
double cpu_seconds(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(tasks.c_str());
  if (dir == nullptr) return 0;
  double total = 0;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream stat(tasks + "/" + entry->d_name + "/schedstat");
    double nanoseconds = 0;
    if (stat >> nanoseconds) total += nanoseconds / 1e9;  // a thread that ended counts no more
  }
  closedir(dir);
  return total;
}

// One reader of a stream: the part of an event not yet whole, and what it got.
struct Reader {
  Socket socket;
  std::string carry;
  bool answered = false;  // past the answer's headers
  long long last_frame = 0;
  std::uint64_t frames = 0;
  std::string fault;
};

// Takes the bytes a reader got: the answer's headers, then events, each whole, checked.
void take(Reader& r, const char* bytes, std::size_t size) {
  r.carry.append(bytes, size);
  std::size_t start = 0;
  if (!r.answered) {
    const std::size_t end = r.carry.find("\r\n\r\n");
    if (end == std::string::npos) return;
    if (r.carry.compare(0, 12, "HTTP/1.0 200") != 0 &&
        r.carry.compare(0, 12, "HTTP/1.1 200") != 0) {
      r.fault = "the answer was " + r.carry.substr(0, r.carry.find('\r'));
    }
    r.answered = true;
    start = end + 4;
  }
  static const std::string kFrame = "event: frame\ndata: {\"connection\":1,\"frame\":";
  for (;;) {
    const std::size_t end = r.carry.find("\n\n", start);
    if (end == std::string::npos) break;
    if (r.carry.compare(start, kFrame.size(), kFrame) == 0) {
      const long long number = std::strtoll(r.carry.c_str() + start + kFrame.size(), nullptr, 10);
      if (number <= r.last_frame || r.carry.compare(end - 2, 2, "]}") != 0) {
        r.fault = "an event out of order or cut: " + r.carry.substr(start, end - start);
      }
      r.last_frame = number;
      ++r.frames;
    } else if (r.carry.compare(start, 6, "retry:") != 0 &&
               r.carry.compare(start, 6, "event:") != 0 && r.carry[start] != ':') {
      r.fault = "not an event: " + r.carry.substr(start, end - start);
    }
    start = end + 2;
  }
  r.carry.erase(0, start);
}

// A thread's share of the readers: its own epoll set.
struct Share {
  std::vector<Reader*> readers;
  int epoll = -1;
};

// Reads a share's readers until deadline; false if a reader's stream ended or was wrong.
bool read_until(Share& share, Clock::time_point deadline) {
  epoll_event events[256];
  char bytes[65536];
  while (Clock::now() < deadline) {
    const int ready = epoll_wait(share.epoll, events, 256, 10);
    if (ready < 0 && errno != EINTR) return false;
    for (int i = 0; i < ready; ++i) {
      Reader& r = *share.readers[events[i].data.u32];
      const ssize_t n = recv(r.socket.fd(), bytes, sizeof bytes, MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EAGAIN)) r.fault = "its stream ended";
      if (n > 0) take(r, bytes, static_cast<std::size_t>(n));
      if (!r.fault.empty()) {
        std::fprintf(stderr, "a reader: %s\n", r.fault.c_str());
        return false;
      }
    }
  }
  return true;
}

// What one server did with a number of readers.
struct Result {
  double core_share = 0;         // of one core, 0 to 1
  double events_per_second = 0;  // got by all the readers together
  bool ok = false;
};

// The server that command starts, serving the readers, measured over the settings' span.
Result measure(ChildProcess& server, int port, long reader_count, const Settings& settings) {
  Result result;
  std::vector<Reader> readers(static_cast<std::size_t>(reader_count));
  std::vector<Share> shares(static_cast<std::size_t>(settings.threads));
  for (Share& s : shares) s.epoll = epoll_create1(EPOLL_CLOEXEC);
  const std::string request =
      "GET /events HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
  bool connected = true;
  for (std::size_t i = 0; connected && i < readers.size(); ++i) {
    Share& s = shares[i % shares.size()];
    readers[i].socket = connect_once(0, port);
    s.readers.push_back(&readers[i]);
    epoll_event want{};
    want.events = EPOLLIN;
    want.data.u32 = static_cast<std::uint32_t>(s.readers.size() - 1);
    connected = readers[i].socket.valid() && send_bytes(readers[i].socket.fd(), request) &&
                epoll_ctl(s.epoll, EPOLL_CTL_ADD, readers[i].socket.fd(), &want) == 0;
    if (!connected) std::fprintf(stderr, "reader %zu could not connect\n", i + 1);
  }
  const auto warm_end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(settings.warm_seconds));
  const auto end = warm_end + std::chrono::duration_cast<Clock::duration>(
                                  std::chrono::duration<double>(settings.seconds));
  std::vector<std::uint64_t> before(shares.size());
  std::vector<std::uint64_t> after(shares.size());
  std::vector<char> ok(shares.size(), 0);
  std::vector<std::thread> threads;
  if (connected) {
    for (std::size_t k = 0; k < shares.size(); ++k) {
      threads.emplace_back([&, k] {
        const auto frames = [&] {
          std::uint64_t sum = 0;
          for (const Reader* r : shares[k].readers) sum += r->frames;
          return sum;
        };
        ok[k] = read_until(shares[k], warm_end) ? 1 : 0;
        before[k] = frames();
        ok[k] = ok[k] != 0 && read_until(shares[k], end) ? 1 : 0;
        after[k] = frames();
      });
    }
    std::this_thread::sleep_until(warm_end);
  }
  const double cpu_before = cpu_seconds(server.pid());
  const auto start = Clock::now();
  if (connected) std::this_thread::sleep_until(end);
  const double cpu = cpu_seconds(server.pid()) - cpu_before;
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  for (std::thread& t : threads) t.join();
  double frames = 0;
  bool all_ok = connected;
  for (std::size_t k = 0; k < shares.size(); ++k) {
    all_ok = all_ok && ok[k] != 0;
    frames += static_cast<double>(after[k] - before[k]);
    close(shares[k].epoll);
  }
  if (!all_ok || (reader_count > 0 && frames <= 0)) return result;
  result.core_share = cpu / elapsed;
  result.events_per_second = frames / elapsed;
  result.ok = true;
  return result;
}

// The port in a server's "open http://127.0.0.1:PORT/" line, or -1 if it did not come.
int announced_page(ChildProcess& server) {
  static const std::regex line(R"(open http://127\.0\.0\.1:([0-9]+)/)");
  int port = -1;
  eventually(kStartLimit, [&] {
    std::smatch match;
    const std::string out = server.standard_output();
    if (std::regex_search(out, match, line)) port = std::stoi(match[1].str());
    return port > 0 || !server.running();
  });
  return port;
}

// A server's two measures, with no reader and with the settings' readers.
struct Pair {
  Result idle;
  Result busy;
  [[nodiscard]] double per_event_us() const {
    return 1e6 * busy.core_share / busy.events_per_second;
  }
  [[nodiscard]] double per_reader_event_us() const {
    return 1e6 * (busy.core_share - idle.core_share) / busy.events_per_second;
  }
};

// One server of the settings (0 the reference, k a view) in one round, idle then busy.
Pair measure_server(std::size_t which, const Settings& settings) {
  Pair pair;
  const std::string hz = cli::number_text(settings.hz);
  for (const long count : {0L, settings.readers}) {
    std::unique_ptr<ChildProcess> player;
    std::vector<std::string> command{EVENTS_REFERENCE_PATH, hz};
    if (which > 0) {
      player = std::make_unique<ChildProcess>(on_a_port_of_its_own(
          {JOINT_PLAYER_PATH}, {"--quiet", "--motion", "circle", "--push", hz}));
      const int source = await_announced_port(*player, kStartLimit);
      if (source < 0) {
        std::fprintf(stderr, "joint_player did not listen\n");
        return pair;
      }
      command = settings.views[which - 1];
      command.insert(command.end(),
                     {"--push", "--listen", "127.0.0.1:0", "127.0.0.1", std::to_string(source)});
    }
    ChildProcess server(command);
    const int port = announced_page(server);
    if (port < 0) {
      std::fprintf(stderr, "%s did not serve: %s\n", command[0].c_str(),
                   server.standard_error().c_str());
      return pair;
    }
    (count == 0 ? pair.idle : pair.busy) = measure(server, port, count, settings);
    server.stop(SIGTERM);
  }
  return pair;
}

const char kUsage[] =
    "usage: view_readers_bench [--readers N] [--hz HZ] [--seconds S] [--warm-seconds S]\n"
    "       [--rounds N] [--threads N] [--view PATH]...\n"
    "Serves HZ frame events a second (default 120) from events_reference, a minimal epoll\n"
    "fan-out server in C, and from joint_view (by default " JOINT_VIEW_PATH
    ", or each\n--view given) reading joint_player --push HZ, to no reader and to N readers\n"
    "(default 100) in turn, each round; measures each server's CPU over S seconds (default\n"
    "10) after a warm-up (default 2). The readers are read by N threads (default 1).\n";

// Each option takes a value; false for anything else.
bool parse(int argc, char** argv, Settings& settings) {
  bool views_given = false;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (i + 1 >= argc) return false;
    const std::string text = argv[++i];
    if (option == "--view") {
      if (!views_given) settings.views.clear();
      views_given = true;
      settings.views.push_back({text});
      continue;
    }
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (*end != '\0' || !(value > 0 && value <= 1e6)) return false;
    if (option == "--readers" && value <= 10000) {
      settings.readers = static_cast<long>(value);
    } else if (option == "--hz" && value <= 10000) {
      settings.hz = value;
    } else if (option == "--seconds") {
      settings.seconds = value;
    } else if (option == "--warm-seconds") {
      settings.warm_seconds = value;
    } else if (option == "--threads" && value <= 64) {
      settings.threads = static_cast<long>(value);
    } else if (option == "--rounds") {
      settings.rounds = static_cast<long>(value);
    } else {
      return false;
    }
  }
  return true;
}

// The rounds and the figures; the exit status.
int run(const Settings& settings) {
  prepare_for_many_clients();
  std::vector<std::string> names{"reference"};
  for (std::size_t k = 0; k < settings.views.size(); ++k) {
    if (settings.views.size() == 1) {
      names.emplace_back("joint_view");
    } else {
      names.push_back("joint_view " + std::to_string(k + 1));
      std::printf("joint_view %zu is %s\n", k + 1, settings.views[k][0].c_str());
    }
  }
  std::printf("%ld readers, %s events/s each, %.1f s measured after %.1f s, %ld rounds\n",
              settings.readers, cli::number_text(settings.hz).c_str(), settings.seconds,
              settings.warm_seconds, settings.rounds);
  std::printf("%-6s %-28s %10s %10s %12s %12s %14s\n", "round", "server", "idle %", "busy %",
              "events/s", "us/event", "us/reader-ev");
  std::vector<std::vector<Pair>> results(names.size());
  bool ok = true;
  for (long round = 1; ok && round <= settings.rounds; ++round) {
    // Each round starts with another of them, so that none always runs on a fresher machine.
    for (std::size_t k = 0; ok && k < names.size(); ++k) {
      const std::size_t which = (k + static_cast<std::size_t>(round - 1)) % names.size();
      const Pair p = measure_server(which, settings);
      ok = p.idle.ok && p.busy.ok;
      results[which].push_back(p);
      std::printf("%-6ld %-28s %10.2f %10.2f %12.0f %12.2f %14.2f\n", round, names[which].c_str(),
                  100 * p.idle.core_share, 100 * p.busy.core_share, p.busy.events_per_second,
                  p.per_event_us(), p.per_reader_event_us());
      (void)std::fflush(stdout);  // ignored: the figures come at the end too
    }
  }
  if (!ok) return 1;
  std::printf("\nmedians, and each view's ratio to the reference in the same round:\n");
  for (std::size_t k = 0; k < names.size(); ++k) {
    std::vector<double> busy;
    std::vector<double> per_event;
    std::vector<double> per_reader;
    std::vector<double> ratio;
    for (std::size_t r = 0; r < results[k].size(); ++r) {
      busy.push_back(100 * results[k][r].busy.core_share);
      per_event.push_back(results[k][r].per_event_us());
      per_reader.push_back(results[k][r].per_reader_event_us());
      ratio.push_back(results[k][r].per_reader_event_us() / results[0][r].per_reader_event_us());
    }
    std::printf("%-28s busy %6.2f %% of a core, %6.2f us/event, %6.2f us per reader-event",
                names[k].c_str(), median(busy), median(per_event), median(per_reader));
    if (k > 0) {
      std::printf(", %.3f x the reference's (rounds %.3f to %.3f)", median(ratio),
                  *std::min_element(ratio.begin(), ratio.end()),
                  *std::max_element(ratio.begin(), ratio.end()));
    }
    std::printf("\n");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const Settings settings = settings_or_exit(argc, argv, kUsage, parse);
  try {
    return run(settings);
  } catch (const std::exception& e) {
    // A thread the run could not have: the benchmark ends with why.
    std::fprintf(stderr, "view_readers_bench: %s\n", e.what());
    return 1;
  }
}
