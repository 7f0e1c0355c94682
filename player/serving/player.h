// The player's one thread: it listens, takes clients up to the limit, and serves each from
// the source as its socket, its requests and its schedule allow. A wake-up costs in proportion
// to the clients that have something to do: the system names the sockets with news, and a
// queue of times names the connections with something due.
#ifndef PLAYER_PLAYER_H
#define PLAYER_PLAYER_H

#include <cstdint>
#include <functional>
#include <memory>
#include <queue>
#include <unordered_map>
#include <utility>
#include <vector>

#include "connection.h"
#include "event_log.h"
#include "events.h"
#include "frame_source.h"
#include "options.h"
#include "progress_line.h"
#include "terminal.h"

namespace player {

class Player {
 public:
  // Listens as options say and prints "listening on ADDR:PORT"; a socket that cannot be
  // made, bound or listened on ends the run with status 1.
  Player(const PlayerOptions& options, const FrameSource& source);
  ~Player();
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  // Serves until a stop is requested or --clients have come and gone, ends the connections
  // in order, then prints the summary; the exit status, 1 if the wait itself failed.
  int run();
  // One line for each connection, in the order they came, for SIGUSR1 and the key s.
  void show_view() const;

 private:
  // A connection and the time its next wake-up was queued for (-1: none).
  struct Served {
    std::unique_ptr<Connection> connection;
    long long queued_wake_us = -1;
  };
  // A wake-up in the queue: when, and for which connection (0: the listener's pause).
  using Wake = std::pair<long long, long>;

  [[nodiscard]] bool accepting(long long now_us) const;
  // The time until the earliest wake-up still wanted, dropping those no longer wanted.
  long long wait_us(long long now_us);
  void watch_listener(long long now_us);
  void accept_waiting_clients(long long now_us);
  // Serves connection id on its socket's news, then looks after it.
  void on_news(const SocketEvent& event, long long now_us);
  void wake_due(long long now_us);
  // After a connection has been served: removed if it has closed, else watched for what it
  // now waits for and queued for its next wake-up.
  void look_after(long id, Served& served);
  void begin_stop(long long now_us);
  // Acts on the keys pressed since the last wake-up, and draws the progress line.
  void at_the_terminal(long long now_us);
  // A step of + or - on a pushed stream, kept inside the range of the option that gave the
  // pace; a bound that the step meets is noted for the progress line.
  void change_pace(bool faster);
  [[nodiscard]] ProgressFacts progress_facts() const;
  void close_listener();

  const PlayerOptions& options_;
  const FrameSource& source_;
  EventLog log_;
  SOCKET listener_ = INVALID_SOCKET;
  SocketSet sockets_;
  bool listener_watched_for_accepts_ = false;
  std::unordered_map<long, Served> connections_;
  std::priority_queue<Wake, std::vector<Wake>, std::greater<>> wakes_;
  std::vector<SocketEvent> news_;
  long accepted_ = 0;
  long left_ = 0;
  std::uint64_t frames_of_departed_ = 0;
  long long accept_again_us_ = 0;  // after a failed accept, when to try the next
  bool stopping_ = false;
  std::unique_ptr<Keyboard> keyboard_;
  bool paused_ = false;
  // The pace of a pushed stream from + and -: steps of kPaceStep from the one given, the
  // factor they make inside the option's range, and the end of the range it is at, if one.
  int pace_steps_ = 0;
  double factor_ = 1;
  PaceBound pace_bound_ = PaceBound::kNone;
  long long stop_deadline_us_ = 0;
};

}  // namespace player

#endif
