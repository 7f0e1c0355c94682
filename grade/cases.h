// The battery: every case by its stable id, the stream its player serves, how many frames
// the client asks for, and what passes.
#ifndef GRADE_CASES_H
#define GRADE_CASES_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace grade {

// Where a case's frames come from.
enum class Source {
  kCircle,   // joint_player --motion circle: a stale, repeated or skipped frame shows
  kEdges,    // joint_player --frames, a file of every kind of text a server can send
  kRefused,  // no player: a port bound but not listening
  kSaved,    // a failure --explore saved: its scenario file, and its frames if any
};

struct ExploreScenario;

// How the stream ends for the client, and so what it must do.
enum class Ending {
  kWhole,    // every frame asked for comes whole: one line each, then exit 0
  kBroken,   // it breaks after `lines` whole frames: those lines, then a non-zero exit
  kDamaged,  // frame `lines` + 1 has a malformed slot: rejected, or (by default) skipped
};

struct Case {
  const char* id;
  long count;  // the frames the client asks for ({count})
  Source source;
  std::vector<std::string> player_args;  // the faults, after the source's own options
  Ending ending;
  long lines = 0;      // with kBroken and kDamaged: the whole frames before the break
  bool timed = false;  // the client must give up within its timeout + 3 s
  bool rate = false;   // the report gives the client's frames per second
  std::shared_ptr<const ExploreScenario> saved = nullptr;  // with kSaved: its scenario, read back
  std::string saved_file = {};                             // and the file it was read from

  // What passes, in a few words, for --list and the reports.
  [[nodiscard]] std::string passes(bool strict) const;
};

// Every case, in the order the reports list them; seed goes to the cases whose faults draw.
std::vector<Case> battery(unsigned long seed);

// The frames of the edges case as the text file its player reads, one line a frame.
std::string edges_frames_text();

// The texts of the edges case's slots, as that file writes them: every kind of text a
// server sends.
const std::vector<std::string>& edge_texts();

// The 336 bytes of frame n (0 the first) of the circle, which repeats after kCirclePeriod.
constexpr long kCirclePeriod = 360;
std::string circle_frame(long n);

// Damages frame, the nth (from 0) of a phase under --corrupt-every every, as the player does:
// whether it is one of the frames it damages, and if so which slot, in slot.
bool damage_frame(std::uint64_t every, std::uint64_t n, std::string& frame, std::size_t& slot);

// The damaged case's: its frame lines + 1 (from 1) is damaged by --corrupt-every lines + 1.
constexpr long kDamagedCaseEvery = 2;

}  // namespace grade

#endif
