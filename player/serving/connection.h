// One client of the player: its socket, how far its source has got, the requests it has
// made, the bytes still waiting to go out to it, and the faults it is served with.
#ifndef PLAYER_CONNECTION_H
#define PLAYER_CONNECTION_H

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "event_log.h"
#include "events.h"
#include "fault_set.h"
#include "frame_source.h"
#include "requests.h"

namespace player {

// How late the pushed frames of the run went, at the sending side: from when each fell due to
// when the socket took its last byte.
struct Lateness {
  long long worst_us = 0;
  std::uint64_t frames = 0;
};

class Connection {
 public:
  // The lateness of every pushed frame of every connection so far, for --report-lateness.
  static const Lateness& lateness() { return lateness_; }
  // The phase of the faults that holds now, for the view: "from N: FAULTS".
  [[nodiscard]] std::string phase_now() const {
    return faults_ ? faults_->phase_now() : std::string("from 0: none");
  }
  // Bytes made for it that the player still holds.
  [[nodiscard]] std::size_t bytes_waiting() const { return waiting(); }
  // The keys of a terminal: a pause holds its pushed frames and its faults' clocks, and a
  // request in it is answered with the current frame again; a step in a pause moves it one
  // frame on (a pushed connection gets it); a factor changes the pace of a pushed stream from
  // now_us on.
  void pause(long long now_us);
  void resume(long long now_us);
  void step() {
    if (state_ == State::kPaused) state_ = State::kStepping;
  }
  void set_factor(double factor, long long now_us);
  // The connect as the faults' clocks count it: a pause under way moves it on.
  [[nodiscard]] long long clock_start_us(long long now_us) const {
    return paused() ? start_us_ + (now_us - paused_at_us_) : start_us_;
  }
  // The frame it is at in its source's window: the last made (0 before any).
  [[nodiscard]] std::uint64_t place() const { return next_frame_ > 0 ? next_frame_ - 1 : 0; }
  // The frames whose every byte the system has taken.
  [[nodiscard]] std::uint64_t frames_sent() const { return stream::whole_frames(bytes_sent_); }

  // Takes s, a non-blocking connection accepted at start_us; the first frame is owed at once.
  // faults and log outlive it: the one tells what to do to it, the other takes its news.
  Connection(SOCKET s, long id, std::string peer, const FrameSource& source,
             const FaultPlan& faults, const EventLog& log, long long start_us);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  [[nodiscard]] SOCKET socket() const { return socket_; }
  [[nodiscard]] long id() const { return id_; }
  [[nodiscard]] const std::string& peer() const { return peer_; }
  // What its socket is to be watched for: request bytes or the client's end, and room to
  // send once a send has found none.
  [[nodiscard]] bool wants_read() const { return !peer_ended_ && state_ != State::kClosed; }
  [[nodiscard]] bool wants_write() const { return open() && blocked_; }
  [[nodiscard]] bool closed() const { return state_ == State::kClosed; }
  // Once closed, the whole frames that reached the client's system: those the system still
  // held unacknowledged when a reset or a cut threw them away do not count.
  [[nodiscard]] std::uint64_t frames_delivered() const {
    return stream::whole_frames(delivered_bytes_);
  }
  // How the connection ended, for its departure line.
  [[nodiscard]] const std::string& ending() const { return ending_; }
  // When something falls due for it without news of its socket, in the clock's
  // microseconds; -1 when nothing does.
  [[nodiscard]] long long next_wake_us() const;

  // Serves what its socket's news says by now_us: request bytes are counted, the end or
  // failure noted, waiting bytes sent; a connection gone both ways is closed.
  void on_news(bool readable, bool writable, bool hung_up, long long now_us);
  // Writes frames owed or due by now_us, as far as the connection takes them.
  void advance(long long now_us);
  // Ends it in order as the player stops: no frame more is made, what waits in the player
  // goes, then its end, and the connection closes once the client has ended its own.
  void stop(long long now_us);
  // Closes it now, when the stop's time has run out.
  void close_at_once();
  // Closes it now, with a reset, for a reason of the player's own.
  void give_up(const std::string& why);

 private:
  // Notes the lateness of the pushed frames whose last byte has gone.
  void note_lateness();
  static Lateness lateness_;
  std::deque<long long> due_times_;  // of the pushed frames not yet gone whole
  std::uint64_t whole_sent_ = 0;     // the frames gone whole, pushed ones only
  // Writes the send time of each frame whose last byte has gone, with --frame-times.
  void note_frames_sent();
  std::uint64_t timed_ = 0;  // the frames whose send time has been written

  // Where the connection is in its life: each state says what may still be sent.
  enum class State {
    kServing,    // frames made as they fall due or are asked for
    kPaused,     // pushed frames and the faults' clocks held; a request gets the frame again
    kStepping,   // paused, the next frame owed at once by a step
    kStopping,   // the player stops: no frame more is made, what waits goes, then the end
    kDraining,   // sent its last byte and its end, reading until the client ends too
    kResetting,  // sent its last byte, to be reset once the client has them all
    kClosed,
  };
  // What a close leaves of the bytes the system has not yet delivered: an orderly close
  // still delivers them; a reset, or a close that may become one, throws them away.
  enum class Close { kOrderly, kCut, kReset };

  // What the next frame waits for, from one look at the state, the source, the requests and
  // the faults: the frames made and the wake-up for the next both come from it.
  struct Next {
    enum class Kind {
      kNow,        // frame n goes now
      kLater,      // frame n falls due at at_us
      kNews,       // it waits for news: a request, room to send, a key, or the stop
      kRoom,       // frame n is owed, but the player's output has no room for it yet
      kStall,      // a fault stalls the stream before it, as answer says
      kFaultEnd,   // a fault ends the stream before it: its send step ends the connection
      kSourceEnd,  // the source has no frame more
    };
    Kind kind = Kind::kNews;
    std::uint64_t n = 0;
    long long at_us = -1;
    bool as_it_is = false;  // a pause's answer: the current frame again, past the faults
    FrameAnswer answer;
  };

  [[nodiscard]] bool open() const {
    return state_ == State::kServing || state_ == State::kPaused || state_ == State::kStepping ||
           state_ == State::kStopping;
  }
  [[nodiscard]] bool paused() const {
    return state_ == State::kPaused || state_ == State::kStepping;
  }
  [[nodiscard]] std::size_t waiting() const { return out_.size() - out_sent_; }
  // Whether the player's output takes one frame more.
  [[nodiscard]] bool room() const;
  [[nodiscard]] Next next_frame(long long now_us);
  // Whether frames asked for are held, under --latency.
  [[nodiscard]] bool holding() const { return faults_ && faults_->holds(); }
  // When frame n falls due before any fault holds it: by the clock when pushed, at its
  // request when asked for (0 when requests are not timed).
  [[nodiscard]] long long due_us(std::uint64_t n) const;
  // Reads request bytes, and the client's end; hung_up: to the end of what the system holds.
  void on_readable(long long now_us, bool hung_up);
  // Makes the frames that are due, as long as the output has room; what it stopped at is
  // kept in next_.
  void queue_frames(long long now_us);
  void make(const Next& next);
  // Sends what waits, as far as the socket and the faults let it, and ends the connection
  // when a fault's end has come.
  void flush(long long now_us);
  // Ends the connection as the fault that has fired at its last byte asks.
  void end_by_fault(const SendAnswer& end, long long now_us);
  // Resets the connection once the client has acknowledged every byte, or where the system
  // cannot tell, once they have had time to arrive.
  void reset_once_delivered(long long now_us);
  // Tells of the stall once, and ends the connection when the client has ended its side.
  void stall(const FrameAnswer& answer);
  // Sends the end after every byte written and lets the client read them all before the
  // socket closes: a close with request bytes unread would reset the connection instead.
  void finish(const std::string& how, long long now_us);
  void close_now(const std::string& how, Close close);
  static std::string failure(const char* call);

  SOCKET socket_;
  long id_;
  std::string peer_;
  const FrameSource& source_;
  // Only when a fault was asked for, so that none costs anything otherwise.
  std::unique_ptr<FaultSet> faults_;
  bool scenario_;        // whether the faults come from a scenario, for the departure line
  const EventLog& log_;  // for the news of a fault that leaves it open
  long long start_us_;
  // The pushed schedule: frame anchor_frame_ falls due at anchor_us_, the others at the
  // source's times from it, divided by factor_.
  std::uint64_t anchor_frame_ = 0;
  long long anchor_us_ = 0;
  double factor_ = 1;
  long long paused_at_us_ = 0;
  std::uint64_t next_frame_ = 0;
  Next next_;  // what the frames stopped at, the last time they were made
  Requests requests_;
  // What the socket has said: the client has ended its side; the last send found no room.
  bool peer_ended_ = false;
  bool blocked_ = false;
  std::string out_;
  std::size_t out_sent_ = 0;  // bytes of out_ already taken by the system
  std::uint64_t bytes_sent_ = 0;
  std::uint64_t delivered_bytes_ = 0;
  State state_ = State::kServing;
  long long drain_deadline_us_ = 0;
  std::string fault_ending_;      // the reason of the fault that ends it, once one has fired
  long long send_again_us_ = -1;  // when a fault that acts on time asks to be asked again
  std::string ending_;
};

}  // namespace player

#endif
