#include "player.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "listener.h"
#include "option_table.h"

namespace player {

namespace {

// Connections waiting beyond those served; more are refused by the system.
constexpr int kBacklog = 128;

// After an accept failed (say, for want of descriptors), how long before the next try: the
// listener stays readable, and trying again at once would spin.
constexpr long long kAcceptPauseUs = 100000;

// What the socket may hold for a client beside the player's own bound: a client that stops
// reading is dropped once about the two together wait for it, and pins no more of the
// system's memory than that.
constexpr int kSendBufferBytes = 64 * 1024;

// How long a stop waits for the connections to end in order before it closes the rest.
constexpr long long kStopUs = 2000000;

// The listener's key in the socket set; connections are numbered from 1.
constexpr unsigned long long kListenerKey = 0;
// The terminal's key in the wait, past every connection's number.
constexpr unsigned long long kKeyboardKey = ~0ULL;

// How often a run at a terminal wakes at the least: the progress line's pace, and on Windows
// the look at the console's keys.
constexpr long long kTerminalLookUs = 100000;

// How much each + and - changes the pace of a pushed stream.
constexpr double kPaceStep = 1.25;

// The option whose range the keys keep the pace inside: the command line's own.
const Option& pace_option(Pacing pacing) {
  const std::string name = pacing == Pacing::kRate ? "--push" : "--speed";
  const std::vector<Option>& table = option_table();
  return *std::find_if(table.begin(), table.end(),
                       [&name](const Option& option) { return name == option.name; });
}

}  // namespace

Player::Player(const PlayerOptions& options, const FrameSource& source)
    : options_(options), source_(source), log_(options.quiet) {
  WSADATA stack_info{};
  // Ignored: a failed start-up shows up as the socket() failure.
  (void)WSAStartup(MAKEWORD(2, 0), &stack_info);
  if (!allow_sockets(options.max_clients)) {
    log_.trouble("the system allows fewer open files than --max-clients " +
                 std::to_string(options.max_clients) + " needs");
  }
  if (!sockets_.valid()) {
    fail(kExitSocketFailure, "cannot listen on " +
                                 address_text(ipv4_socket_address(options.bind, options.port)) +
                                 ": the wait's set() error " + std::to_string(WSAGetLastError()));
  }
  const Listener listener = listen_on(options.bind, options.port, kBacklog, true);
  if (listener.socket == INVALID_SOCKET) fail(kExitSocketFailure, listener.failure);
  listener_ = listener.socket;
  // Before the line: a script that stops the player as soon as it reads it gets the summary.
  catch_stop_requests();
  catch_view_requests();
  if (options.faults.random() && !options.faults.seed_given) log_.seed_drawn(options.faults.seed);
  // Serving begins: from here no line may wait for the output.
  log_.start_writer();
  if (options.frame_times >= 0) log_.start_frame_times(options.frame_times);
  // After the stop requests, so that however the run ends the terminal gets its mode back.
  keyboard_ = std::make_unique<Keyboard>();
  if (keyboard_->attached()) {
    const int keys = keyboard_->descriptor();
    // Ignored: unwatched, the keys are still read at each wake-up, at least 10 a second.
    if (keys >= 0) (void)sockets_.watch(static_cast<SOCKET>(keys), kKeyboardKey, true, false);
    if (error_is_terminal()) log_.start_progress();
  }
  std::printf("listening on %s\n", listener.where.c_str());
  // Ignored: a script that reads the line may have gone; the run goes on without it.
  (void)std::fflush(stdout);
}

Player::~Player() {
  connections_.clear();
  close_listener();
}

void Player::close_listener() {
  if (listener_ == INVALID_SOCKET) return;
  sockets_.forget(listener_);
  (void)closesocket(listener_);  // ignored: no client is taken from it again either way
  listener_ = INVALID_SOCKET;
  listener_watched_for_accepts_ = false;
}

bool Player::accepting(long long now_us) const {
  return listener_ != INVALID_SOCKET &&
         static_cast<int>(connections_.size()) < options_.max_clients &&
         (options_.clients == 0 || accepted_ < options_.clients) && now_us >= accept_again_us_;
}

void Player::watch_listener(long long now_us) {
  const bool wanted = accepting(now_us);
  if (listener_ == INVALID_SOCKET || wanted == listener_watched_for_accepts_) return;
  if (!sockets_.watch(listener_, kListenerKey, wanted, false)) {
    log_.trouble("the listener could not be watched, error " + std::to_string(WSAGetLastError()));
    accept_again_us_ = now_us + kAcceptPauseUs;
    wakes_.emplace(accept_again_us_, 0);
    return;
  }
  listener_watched_for_accepts_ = wanted;
  // Clients may have come while there was no place: the system tells no news of the past.
  if (wanted) accept_waiting_clients(now_us);
}

long long Player::wait_us(long long now_us) {
  // Wake-ups that are no longer wanted are dropped as they reach the front.
  while (!wakes_.empty()) {
    const Wake& front = wakes_.top();
    if (front.second == 0) {
      if (front.first == accept_again_us_ && front.first > now_us) break;
    } else {
      const auto found = connections_.find(front.second);
      if (found != connections_.end() && found->second.queued_wake_us == front.first) break;
    }
    wakes_.pop();
  }
  long long wake = stopping_ ? stop_deadline_us_ : -1;
  if (!wakes_.empty() && (wake < 0 || wakes_.top().first < wake)) wake = wakes_.top().first;
  if (keyboard_ && keyboard_->attached()) {
    const long long look = now_us + kTerminalLookUs;
    if (wake < 0 || look < wake) wake = look;
  }
  if (wake < 0) return -1;
  return wake > now_us ? wake - now_us : 0;
}

int Player::run() {
  int status = kExitDone;
  for (;;) {
    long long now = monotonic_microseconds();
    const bool done = options_.clients > 0 && left_ >= options_.clients;
    if (!stopping_ && (done || stop_requested())) begin_stop(now);
    if (stopping_ && (connections_.empty() || now >= stop_deadline_us_)) break;
    watch_listener(now);
    if (sockets_.wait(wait_us(now), news_) < 0) {
      log_.trouble("the wait for clients failed, error " + std::to_string(WSAGetLastError()));
      status = kExitSocketFailure;
      break;
    }
    now = monotonic_microseconds();
    for (const SocketEvent& event : news_) on_news(event, now);
    wake_due(now);
    if (view_requested()) show_view();
    if (keyboard_->attached()) at_the_terminal(now);
  }
  // Those the stop's time left open, and all of them after a failed wait, end here.
  std::vector<long> left_open;
  left_open.reserve(connections_.size());
  for (const auto& served : connections_) left_open.push_back(served.first);
  for (const long id : left_open) {
    Served& served = connections_.at(id);
    served.connection->close_at_once();
    look_after(id, served);
  }
  // The progress line goes, and the lines still queued are written, before the summary.
  log_.finish();
  keyboard_.reset();
  EventLog::summary(accepted_, frames_of_departed_);
  if (options_.report_lateness) {
    const Lateness& late = Connection::lateness();
    std::printf("%s frames pushed, the latest %s us after it fell due\n",
                std::to_string(late.frames).c_str(), std::to_string(late.worst_us).c_str());
    // Ignored: standard output may be closed, and the run ends the same.
    (void)std::fflush(stdout);
  }
  return status;
}

void Player::show_view() const {
  std::vector<long> ids;
  ids.reserve(connections_.size());
  for (const auto& served : connections_) ids.push_back(served.first);
  std::sort(ids.begin(), ids.end());
  for (const long id : ids) {
    const Connection& c = *connections_.at(id).connection;
    log_.now(id, c.peer(), c.frames_sent(), c.bytes_waiting(), c.phase_now());
  }
}

void Player::at_the_terminal(long long now_us) {
  for (const char key : keyboard_->keys()) {
    if (key == 'q' && !stopping_) {
      begin_stop(now_us);
    } else if (key == 's') {
      show_view();
    } else if (key == ' ' || key == '.' || key == '+' || key == '-') {
      if (key == ' ') paused_ = !paused_;
      if (key == '+' || key == '-') change_pace(key == '+');
      for (auto& served : connections_) {
        Connection& c = *served.second.connection;
        if (key == ' ') paused_ ? c.pause(now_us) : c.resume(now_us);
        if (key == '.') c.step();
        if (key == '+' || key == '-') c.set_factor(factor_, now_us);
      }
      // Each connection served at once as the key asks: a step's frame, a resumed schedule.
      std::vector<long> ids;
      ids.reserve(connections_.size());
      for (const auto& served : connections_) ids.push_back(served.first);
      for (const long id : ids) {
        Served& served = connections_.at(id);
        served.connection->advance(now_us);
        look_after(id, served);
      }
    }
  }
  log_.progress(progress_text(progress_facts()), now_us);
}

void Player::change_pace(bool faster) {
  if (!source_.pushed()) return;
  const Option& range = pace_option(options_.pacing);
  const double given = options_.pacing == Pacing::kRate ? options_.hz : options_.speed;
  // A bound met by the steps' own rounding counts as met.
  constexpr double kNear = 1e-9;
  const double now = given * factor_;
  // No step is taken past a bound, so that as many opposite steps lead back to the pace given.
  if (faster ? now >= range.high * (1 - kNear) : now <= range.low * (1 + kNear)) {
    pace_bound_ = faster ? PaceBound::kHighest : PaceBound::kLowest;
    return;
  }
  pace_steps_ += faster ? 1 : -1;
  double pace = given * std::pow(kPaceStep, pace_steps_);
  pace_bound_ = PaceBound::kNone;
  if (pace >= range.high * (1 - kNear)) {
    pace = range.high;
    pace_bound_ = PaceBound::kHighest;
  } else if (pace <= range.low * (1 + kNear)) {
    pace = range.low;
    pace_bound_ = PaceBound::kLowest;
  }
  factor_ = pace / given;
}

ProgressFacts Player::progress_facts() const {
  ProgressFacts facts;
  facts.clients = static_cast<long>(connections_.size());
  facts.frames_sent = frames_of_departed_;
  long first = 0;
  for (const auto& served : connections_) {
    facts.frames_sent += served.second.connection->frames_sent();
    if (first == 0 || served.first < first) first = served.first;
  }
  if (first != 0) {
    const std::uint64_t place = connections_.at(first).connection->place();
    facts.recording = source_.recorded();
    if (facts.recording) {
      facts.place_us = source_.place_us(place);
      facts.length_us = source_.length_us();
    } else {
      facts.frame = source_.place_frame(place);
    }
  }
  facts.pace = options_.pacing == Pacing::kRate       ? Pace::kRate
               : options_.pacing == Pacing::kRecorded ? Pace::kRecorded
                                                      : Pace::kRequests;
  facts.rate = (options_.pacing == Pacing::kRate ? options_.hz : options_.speed) * factor_;
  facts.bound = pace_bound_;
  if (facts.bound != PaceBound::kNone) facts.bound_option = pace_option(options_.pacing).name;
  facts.paused = paused_;
  return facts;
}

void Player::begin_stop(long long now_us) {
  stopping_ = true;
  stop_deadline_us_ = now_us + kStopUs;
  // Clients still in the backlog are refused rather than taken and ended at once.
  close_listener();
  std::vector<long> ids;
  ids.reserve(connections_.size());
  for (const auto& served : connections_) ids.push_back(served.first);
  for (const long id : ids) {
    Served& served = connections_.at(id);
    served.connection->stop(now_us);
    look_after(id, served);
  }
}

void Player::on_news(const SocketEvent& event, long long now_us) {
  if (event.key == kKeyboardKey) return;  // its keys are read after every wake-up
  if (event.key == kListenerKey) {
    if (event.readable && accepting(now_us)) accept_waiting_clients(now_us);
    return;
  }
  const auto id = static_cast<long>(event.key);
  const auto found = connections_.find(id);
  if (found == connections_.end()) return;
  found->second.connection->on_news(event.readable, event.writable, event.hung_up, now_us);
  look_after(id, found->second);
}

void Player::wake_due(long long now_us) {
  while (!wakes_.empty() && wakes_.top().first <= now_us) {
    const Wake wake = wakes_.top();
    wakes_.pop();
    if (wake.second == 0) continue;
    const auto found = connections_.find(wake.second);
    if (found == connections_.end() || found->second.queued_wake_us != wake.first) continue;
    found->second.queued_wake_us = -1;
    found->second.connection->advance(now_us);
    look_after(wake.second, found->second);
  }
}

void Player::look_after(long id, Served& served) {
  Connection& c = *served.connection;
  if (!c.closed() && !sockets_.watch(c.socket(), static_cast<unsigned long long>(id),
                                     c.wants_read(), c.wants_write())) {
    c.give_up("the system would not watch its socket, error " + std::to_string(WSAGetLastError()));
  }
  if (c.closed()) {
    // The socket is closed already; its number may come back for the next client.
    sockets_.forget(c.socket());
    log_.departed(c.id(), c.peer(), c.frames_delivered(), c.ending());
    frames_of_departed_ += c.frames_delivered();
    ++left_;
    connections_.erase(id);
    return;
  }
  const long long wake = c.next_wake_us();
  if (wake >= 0 && wake != served.queued_wake_us) wakes_.emplace(wake, id);
  served.queued_wake_us = wake;
}

void Player::accept_waiting_clients(long long now_us) {
  while (accepting(now_us)) {
    bool none_waiting = false;
    const SOCKET s = accept_waiting(listener_, none_waiting);
    if (s == INVALID_SOCKET) {
      if (!none_waiting) {
        log_.trouble("a connection could not be taken: accept() error " +
                     std::to_string(WSAGetLastError()));
        accept_again_us_ = now_us + kAcceptPauseUs;
        wakes_.emplace(accept_again_us_, 0);
      }
      return;
    }
    sockaddr_in peer{};
    const std::string peer_text = peer_address(s, peer) ? address_text(peer) : "unknown peer";
    if (!make_non_blocking(s)) {
      log_.trouble("a connection from " + peer_text + " could not be made non-blocking");
      (void)closesocket(s);  // ignored: it is given up either way
      continue;
    }
    // Ignored: without it a frame may wait for the client's acknowledgement, but it goes.
    (void)send_without_delay(s);
    // Ignored: without it a client that stops reading pins more of the system's memory
    // before it is dropped, but it is dropped all the same.
    (void)bound_send_buffer(s, kSendBufferBytes);
    ++accepted_;
    const long id = accepted_;
    Served& served = connections_[id];
    served.connection =
        std::make_unique<Connection>(s, id, peer_text, source_, options_.faults, log_, now_us);
    // A client that comes in a pause, or after the pace changed, joins the others.
    if (factor_ != 1) served.connection->set_factor(factor_, now_us);
    if (paused_) served.connection->pause(now_us);
    log_.connected(id, peer_text);
    // Watched before its first frame goes, so that nothing it says after it is missed.
    if (!sockets_.watch(s, static_cast<unsigned long long>(id), true, false)) {
      served.connection->give_up("the system would not watch its socket, error " +
                                 std::to_string(WSAGetLastError()));
    } else {
      served.connection->advance(now_us);
    }
    look_after(id, served);
  }
}

}  // namespace player
