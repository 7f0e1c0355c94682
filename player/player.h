// The player's one thread: it listens, takes clients up to the limit, and serves each from
// the source as its socket, its requests and its schedule allow.
#ifndef PLAYER_PLAYER_H
#define PLAYER_PLAYER_H

#include <cstdint>
#include <memory>
#include <vector>

#include "connection.h"
#include "event_log.h"
#include "frame_source.h"
#include "options.h"

class Player {
 public:
  // Listens as options say and prints "listening on ADDR:PORT"; a socket that cannot be
  // made, bound or listened on ends the run with status 1.
  Player(const PlayerOptions& options, const FrameSource& source);
  ~Player();
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  // Serves until a stop is requested or --clients have come and gone, then prints the
  // summary; the exit status, 1 if the wait itself failed.
  int run();

 private:
  [[nodiscard]] bool accepting(long long now_us) const;
  [[nodiscard]] long long wait_us(long long now_us) const;
  void accept_waiting_clients(long long now_us);
  void serve(const std::vector<SocketWatch>& watches, std::size_t first, long long now_us);
  void remove_closed();

  const PlayerOptions& options_;
  const FrameSource& source_;
  EventLog log_;
  SOCKET listener_;
  std::vector<std::unique_ptr<Connection>> connections_;
  long accepted_ = 0;
  long left_ = 0;
  std::uint64_t frames_of_departed_ = 0;
  long long accept_again_us_ = 0;  // after a failed accept, when to try the next
};

#endif
