#include "player.h"

#include <cstdio>
#include <string>

namespace {

// Connections waiting beyond those served; more are refused by the system.
constexpr int kBacklog = 128;

// After an accept failed (say, for want of descriptors), how long before the next try: the
// listener stays readable, and trying again at once would spin.
constexpr long long kAcceptPauseUs = 100000;

// An IPv4 address and port as "a.b.c.d:port", from their bytes in network order.
std::string address_text(const sockaddr_in& address) {
  const auto* ip = reinterpret_cast<const unsigned char*>(&address.sin_addr);
  const auto* port = reinterpret_cast<const unsigned char*>(&address.sin_port);
  return std::to_string(ip[0]) + "." + std::to_string(ip[1]) + "." + std::to_string(ip[2]) + "." +
         std::to_string(ip[3]) + ":" + std::to_string(port[0] * 256 + port[1]);
}

[[noreturn]] void socket_failure(const char* call, const std::string& where) {
  fail(kExitSocketFailure,
       "cannot listen on " + where + ": " + call + "() error " + std::to_string(WSAGetLastError()));
}

}  // namespace

Player::Player(const PlayerOptions& options, const FrameSource& source)
    : options_(options), source_(source), log_(options.quiet) {
  WSADATA stack_info{};
  // Ignored: a failed start-up shows up as the socket() failure.
  (void)WSAStartup(MAKEWORD(2, 0), &stack_info);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<unsigned short>(options.port));
  auto* ip = reinterpret_cast<unsigned char*>(&addr.sin_addr);
  for (int i = 0; i < 4; ++i) ip[i] = options.bind[i];
  const std::string where = address_text(addr);

  if (!allow_sockets(options.max_clients)) {
    EventLog::trouble("the system allows fewer open files than --max-clients " +
                      std::to_string(options.max_clients) + " needs");
  }
  listener_ = socket(AF_INET, SOCK_STREAM, 0);
  if (listener_ == INVALID_SOCKET) socket_failure("socket", where);
  if (bind(listener_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == SOCKET_ERROR) {
    socket_failure("bind", where);
  }
  if (listen(listener_, kBacklog) == SOCKET_ERROR) socket_failure("listen", where);
  if (!make_non_blocking(listener_)) socket_failure("ioctlsocket", where);
  sockaddr_in bound{};
  if (!local_address(listener_, bound)) socket_failure("getsockname", where);
  // Before the line: a script that stops the player as soon as it reads it gets the summary.
  catch_stop_requests();
  if (options.faults.random() && !options.seed_given) log_.seed_drawn(options.faults.seed);
  std::printf("listening on %s\n", address_text(bound).c_str());
  // Ignored: a script that reads the line may have gone; the run goes on without it.
  (void)std::fflush(stdout);
}

Player::~Player() {
  connections_.clear();
  (void)closesocket(listener_);  // ignored: the run is over either way
}

bool Player::accepting(long long now_us) const {
  return static_cast<int>(connections_.size()) < options_.max_clients &&
         (options_.clients == 0 || accepted_ < options_.clients) && now_us >= accept_again_us_;
}

long long Player::wait_us(long long now_us) const {
  long long wake = accept_again_us_ > now_us ? accept_again_us_ : -1;
  for (const auto& c : connections_) {
    const long long at = c->next_wake_us();
    if (at >= 0 && (wake < 0 || at < wake)) wake = at;
  }
  if (wake < 0) return -1;
  return wake > now_us ? wake - now_us : 0;
}

int Player::run() {
  std::vector<SocketWatch> watches;
  int status = kExitDone;
  while (!stop_requested()) {
    if (options_.clients > 0 && left_ >= options_.clients) break;
    long long now = monotonic_microseconds();
    watches.clear();
    const bool listening = accepting(now);
    if (listening) watches.push_back(SocketWatch{listener_, true, false, false, false});
    for (const auto& c : connections_) {
      watches.push_back(SocketWatch{c->socket(), c->wants_read(), c->wants_write(), false, false});
    }
    if (wait_for_sockets(watches.data(), watches.size(), wait_us(now)) < 0) {
      EventLog::trouble("the wait for clients failed, error " + std::to_string(WSAGetLastError()));
      status = kExitSocketFailure;
      break;
    }
    now = monotonic_microseconds();
    const std::size_t first = listening ? 1 : 0;
    // The connections watched, before any new one is added behind them.
    serve(watches, first, now);
    if (listening && watches[0].readable) accept_waiting_clients(now);
    remove_closed();
  }
  for (auto& c : connections_) c->stop();
  remove_closed();
  EventLog::summary(accepted_, frames_of_departed_);
  return status;
}

void Player::serve(const std::vector<SocketWatch>& watches, std::size_t first, long long now_us) {
  for (std::size_t i = first; i < watches.size(); ++i) {
    Connection& c = *connections_[i - first];
    if (watches[i].readable) c.on_readable(now_us);
    c.advance(now_us);
  }
}

void Player::accept_waiting_clients(long long now_us) {
  while (accepting(now_us)) {
    bool none_waiting = false;
    const SOCKET s = accept_waiting(listener_, none_waiting);
    if (s == INVALID_SOCKET) {
      if (!none_waiting) {
        EventLog::trouble("a connection could not be taken: accept() error " +
                          std::to_string(WSAGetLastError()));
        accept_again_us_ = now_us + kAcceptPauseUs;
      }
      return;
    }
    sockaddr_in peer{};
    const std::string peer_text = peer_address(s, peer) ? address_text(peer) : "unknown peer";
    if (!make_non_blocking(s)) {
      EventLog::trouble("a connection from " + peer_text + " could not be made non-blocking");
      (void)closesocket(s);  // ignored: it is given up either way
      continue;
    }
    // Ignored: without it a frame may wait for the client's acknowledgement, but it goes.
    (void)send_without_delay(s);
    ++accepted_;
    connections_.push_back(std::make_unique<Connection>(s, accepted_, peer_text, source_,
                                                        options_.faults, log_, now_us));
    log_.connected(accepted_, peer_text);
    connections_.back()->advance(now_us);
  }
}

void Player::remove_closed() {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < connections_.size(); ++i) {
    Connection& c = *connections_[i];
    if (c.closed()) {
      log_.departed(c.id(), c.peer(), c.frames_sent(), c.ending());
      frames_of_departed_ += c.frames_sent();
      ++left_;
    } else {
      connections_[kept++] = std::move(connections_[i]);
    }
  }
  connections_.resize(kept);
}
