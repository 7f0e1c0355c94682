#include "fault_table.h"

#include <algorithm>

#include "arguments.h"
#include "command_line.h"
#include "frame_layout.h"
#include "slot_damage.h"

namespace player {

using cli::counted;

namespace {

// What each random choice is drawn for, so that no two share their numbers.
constexpr std::uint64_t kPieceDraw = 1;
constexpr std::uint64_t kHoldDraw = 2;

// An option with its value, and the variation after a colon when there is one.
std::string option_text(const char* option, long long value, long long vary) {
  return std::string(option) + " " + std::to_string(value) +
         (vary > 0 ? ":" + std::to_string(vary) : "");
}

// Offers an end at end_bytes, as how says, caps the send at it, and wins against an end
// offered at a later byte or, at the same byte, a reset: an orderly end goes at once, a reset
// waits for the client to have every byte.
void offer_end(const SendStep& step, SendAnswer& answer, std::uint64_t end_bytes, Ending how,
               const Fault* by) {
  if (step.sent <= end_bytes) {
    answer.bytes =
        static_cast<std::size_t>(std::min<std::uint64_t>(answer.bytes, end_bytes - step.sent));
  }
  const bool earlier =
      end_bytes < answer.end_bytes || (end_bytes == answer.end_bytes && how == Ending::kOrderly);
  if (earlier) {
    answer.end_bytes = end_bytes;
    answer.how = how;
    answer.by = by;
  }
}

// --slice N[:V]: each frame in sends of N bytes, N-V to N+V at random, never across a frame.
class Slice : public Fault {
 public:
  Slice(int size, int vary, const FaultContext& context)
      : size_(size), vary_(vary), context_(context) {}

  void send(const SendStep& step, SendAnswer& answer) override {
    if (step.sent >= piece_end_) piece_end_ = step.sent + piece_size(step.sent);
    answer.bytes =
        static_cast<std::size_t>(std::min<std::uint64_t>(answer.bytes, piece_end_ - step.sent));
  }
  void sent(std::size_t /*bytes*/) override { ++sends_; }
  [[nodiscard]] std::string account(std::uint64_t /*frames_made*/,
                                    const Fault* /*stalled*/) const override {
    if (sends_ == 0) return "";
    return option_text("--slice", size_, vary_) + " made " + counted(sends_, "send");
  }

 private:
  [[nodiscard]] std::uint64_t piece_size(std::uint64_t start) const {
    const auto vary = static_cast<std::uint64_t>(vary_);
    auto size = static_cast<std::uint64_t>(size_);
    if (vary > 0) size = size - vary + context_.draw(kPieceDraw, start) % (2 * vary + 1);
    // A piece never reaches into the next frame: every frame is cut on its own.
    return std::min(size, stream::kFrameSize - stream::into_frame(start));
  }

  int size_;
  int vary_;
  FaultContext context_;
  std::uint64_t piece_end_ = 0;  // where the piece being sent ends, in the stream's bytes
  std::uint64_t sends_ = 0;
};

// --latency MS[:JITTER]: each frame held MS milliseconds, MS-JITTER to MS+JITTER at random.
class Latency : public Fault {
 public:
  Latency(long long ms, long long jitter_ms, const FaultContext& context)
      : ms_(ms), jitter_ms_(jitter_ms), context_(context) {}

  void frame(const FrameStep& step, FrameAnswer& answer) const override {
    answer.at_us = step.due_us + hold_us(step.n);
  }
  [[nodiscard]] std::string account(std::uint64_t frames_made,
                                    const Fault* /*stalled*/) const override {
    if (frames_made == 0) return "";
    return option_text("--latency", ms_, jitter_ms_) + " held " + counted(frames_made, "frame");
  }

 private:
  [[nodiscard]] long long hold_us(std::uint64_t n) const {
    const long long jitter_us = jitter_ms_ * 1000;
    const long long base_us = ms_ * 1000 - jitter_us;
    if (jitter_us == 0) return base_us;
    const auto span = static_cast<std::uint64_t>(2 * jitter_us + 1);
    return base_us + static_cast<long long>(context_.draw(kHoldDraw, n) % span);
  }

  long long ms_;
  long long jitter_ms_;
  FaultContext context_;
};

// An end at a byte of the stream: no frame is made that would start at or past it.
class EndAtByte : public Fault {
 public:
  EndAtByte(std::uint64_t end_bytes, Ending how) : end_bytes_(end_bytes), how_(how) {}

  void frame(const FrameStep& step, FrameAnswer& answer) const override {
    if (step.start_byte >= end_bytes_) {
      answer.kind = FrameAnswer::Kind::kNone;
      answer.by = this;
    }
  }
  void send(const SendStep& step, SendAnswer& answer) override {
    offer_end(step, answer, end_bytes_, how_, this);
  }

 protected:
  std::uint64_t end_bytes_;
  Ending how_;
};

// --limit-bytes N: an orderly end once N bytes have gone.
class Limit : public EndAtByte {
 public:
  explicit Limit(std::uint64_t bytes) : EndAtByte(bytes, Ending::kOrderly) {}

  [[nodiscard]] std::string ending_reason() const override {
    const std::uint64_t whole = stream::whole_frames(end_bytes_);
    const std::uint64_t rest = stream::into_frame(end_bytes_);
    const std::string where =
        rest == 0 ? "at the end of frame " + std::to_string(whole)
                  : std::to_string(rest) + " into frame " + std::to_string(whole + 1);
    return "cut after " + counted(end_bytes_, "byte") + ", " + where + " (--limit-bytes " +
           std::to_string(end_bytes_) + ")";
  }
};

// --reset-after N: a reset once the client has all of N whole frames.
class Reset : public EndAtByte {
 public:
  explicit Reset(std::uint64_t frames)
      : EndAtByte(stream::frame_start(frames), Ending::kReset), frames_(frames) {}

  [[nodiscard]] std::string ending_reason() const override {
    return "reset after " + counted(frames_, "whole frame") + " (--reset-after " +
           std::to_string(frames_) + ")";
  }

 private:
  std::uint64_t frames_;
};

// --stall-after N: nothing more after N frames; the connection stays open and reading.
class Stall : public Fault {
 public:
  explicit Stall(std::uint64_t frames) : frames_(frames) {}

  void frame(const FrameStep& step, FrameAnswer& answer) const override {
    if (step.n >= frames_) {
      answer.kind = FrameAnswer::Kind::kStall;
      answer.by = this;
    }
  }
  [[nodiscard]] std::string stall_news(std::uint64_t frames) const override {
    return "stalled after " + counted(frames, "frame") + " (--stall-after " +
           std::to_string(frames_) + "): nothing more is sent to it, and what it sends is read";
  }
  [[nodiscard]] std::string account(std::uint64_t /*frames_made*/,
                                    const Fault* stalled) const override {
    return stalled == this ? "--stall-after " + std::to_string(frames_) + " stalled it" : "";
  }

 private:
  std::uint64_t frames_;
};

// --corrupt-every N: one slot damaged in every Nth frame, the slot moving on each time.
class Corrupt : public Fault {
 public:
  explicit Corrupt(std::uint64_t every) : every_(every) {}

  void shape(std::uint64_t n, char* frame) override {
    if (stream::damage_every(every_, n, frame)) ++damaged_;
  }
  [[nodiscard]] std::string account(std::uint64_t /*frames_made*/,
                                    const Fault* /*stalled*/) const override {
    if (damaged_ == 0) return "";
    return "--corrupt-every " + std::to_string(every_) + " damaged " + counted(damaged_, "frame");
  }

 private:
  std::uint64_t every_;
  std::uint64_t damaged_ = 0;
};

// --duplicate-every N: every Nth frame goes twice, the copy in the next frame's place.
class Duplicate : public Fault {
 public:
  explicit Duplicate(std::uint64_t every) : every_(every) {}

  [[nodiscard]] bool again(const FrameStep& step) const override {
    return step.n % every_ == 0 && step.copies == 1;
  }
  void shape(std::uint64_t n, char* /*frame*/) override {
    // A frame made again has the number of the one before it.
    if (made_any_ && n == last_) ++repeated_;
    made_any_ = true;
    last_ = n;
  }
  [[nodiscard]] std::string account(std::uint64_t /*frames_made*/,
                                    const Fault* /*stalled*/) const override {
    if (repeated_ == 0) return "";
    return "--duplicate-every " + std::to_string(every_) + " repeated " +
           counted(repeated_, "frame");
  }

 private:
  std::uint64_t every_;
  bool made_any_ = false;
  std::uint64_t last_ = 0;
  std::uint64_t repeated_ = 0;
};

// --bandwidth BYTES_PER_S: the connection's bytes paced to that rate, in order, through a
// bucket that holds one frame or 10 ms of the rate, whichever is more, and starts full.
class Bandwidth : public Fault {
 public:
  explicit Bandwidth(std::uint64_t rate)
      : rate_(rate),
        room_(static_cast<double>(std::max<std::uint64_t>(stream::kFrameSize, rate / 100))) {
    level_ = room_;
  }
  void send(const SendStep& step, SendAnswer& answer) override {
    if (last_us_ >= 0 && step.now_us > last_us_) {
      level_ = std::min(room_, level_ + static_cast<double>(rate_) *
                                            static_cast<double>(step.now_us - last_us_) / 1e6);
    }
    last_us_ = step.now_us;
    const auto allowed = level_ > 0 ? static_cast<std::size_t>(level_) : std::size_t{0};
    if (allowed < answer.bytes) {
      answer.bytes = allowed;
      if (allowed == 0) {
        // When the next byte's worth has come in.
        const double wait_us = (1 - level_) * 1e6 / static_cast<double>(rate_);
        const long long again = step.now_us + static_cast<long long>(wait_us) + 1;
        if (answer.again_us < 0 || again < answer.again_us) answer.again_us = again;
      }
    }
  }
  void sent(std::size_t bytes) override {
    level_ -= static_cast<double>(bytes);
    sent_ += bytes;
  }
  [[nodiscard]] std::string account(std::uint64_t /*frames_made*/,
                                    const Fault* /*stalled*/) const override {
    if (sent_ == 0) return "";
    return "--bandwidth " + std::to_string(rate_) + " paced " + counted(sent_, "byte");
  }

 private:
  std::uint64_t rate_;
  double room_;
  double level_ = 0;
  long long last_us_ = -1;
  std::uint64_t sent_ = 0;
};

// --end-after MS[:reset]: an orderly end, or a reset, MS milliseconds after the connect,
// wherever the stream is.
class EndAfter : public Fault {
 public:
  EndAfter(long long ms, bool reset) : ms_(ms), reset_(reset) {}
  void frame(const FrameStep& step, FrameAnswer& answer) const override {
    if (step.now_us >= deadline_us(step)) {
      answer.kind = FrameAnswer::Kind::kNone;
      answer.by = this;
    }
  }
  void send(const SendStep& step, SendAnswer& answer) override {
    const long long deadline = deadline_us(step);
    if (step.now_us < deadline) {
      if (answer.again_us < 0 || deadline < answer.again_us) answer.again_us = deadline;
      return;
    }
    answer.bytes = 0;
    if (answer.end_bytes == kNever || step.sent < answer.end_bytes) {
      answer.end_bytes = step.sent;
      answer.how = reset_ ? Ending::kReset : Ending::kOrderly;
      answer.by = this;
    }
  }
  [[nodiscard]] std::string ending_reason() const override {
    return std::string(reset_ ? "reset " : "ended ") + std::to_string(ms_) +
           " ms after its connect (end-after " + std::to_string(ms_) + (reset_ ? ":reset" : "") +
           ")";
  }

 private:
  // From the connect as it stands now: a pause moves it on.
  template <typename Step>
  [[nodiscard]] long long deadline_us(const Step& step) const {
    return step.start_us + ms_ * 1000;
  }

  long long ms_;
  bool reset_;
};

// A recipe that makes its fault with start, from settings fixed when the option was read.
template <typename Start>
class RecipeOf : public FaultRecipe {
 public:
  RecipeOf(Start start, bool random, bool holds) : start_(start), random_(random), holds_(holds) {}
  [[nodiscard]] std::unique_ptr<Fault> start(const FaultContext& context) const override {
    return start_(context);
  }
  [[nodiscard]] bool random() const override { return random_; }
  [[nodiscard]] bool holds() const override { return holds_; }

 private:
  Start start_;
  bool random_;
  bool holds_;
};

template <typename Start>
std::shared_ptr<const FaultRecipe> recipe(Start start, bool random = false, bool holds = false) {
  return std::make_shared<RecipeOf<Start>>(start, random, holds);
}

// The whole number of a fault's option, in its entry's range.
std::uint64_t count_of(const FaultEntry& entry, const std::string& value) {
  return static_cast<std::uint64_t>(cli::Value(entry.name, entry.low, entry.high, value).whole());
}

// The N[:V] of a fault: N in the entry's range and V, after a colon, from 0 to most(N); V is
// 0 when not given. Anything else ends the run naming the option and the form it takes.
void whole_and_variation(const FaultEntry& entry, const std::string& text, const char* form,
                         long (*most)(long), long& first, long& second) {
  const std::size_t colon = text.find(':');
  second = 0;
  const bool good = cli::whole_number(text.substr(0, colon), static_cast<long>(entry.low),
                                      static_cast<long>(entry.high), first) &&
                    (colon == std::string::npos ||
                     cli::whole_number(text.substr(colon + 1), 0, most(first), second));
  if (!good) cli::Value(entry.name, entry.low, entry.high, text).refuse(form);
}

std::shared_ptr<const FaultRecipe> parse_slice(const FaultEntry& entry, const std::string& value) {
  long size = 0;
  long vary = 0;
  whole_and_variation(
      entry, value, "N or N:V, N a whole number from 1 to 336 and V below it",
      [](long n) { return n - 1; }, size, vary);
  return recipe(
      [size, vary](const FaultContext& context) {
        return std::make_unique<Slice>(static_cast<int>(size), static_cast<int>(vary), context);
      },
      vary > 0);
}

std::shared_ptr<const FaultRecipe> parse_latency(const FaultEntry& entry,
                                                 const std::string& value) {
  long ms = 0;
  long jitter = 0;
  whole_and_variation(
      entry, value, "MS or MS:JITTER, MS whole milliseconds from 0 to 60000 and JITTER up to MS",
      [](long n) { return n; }, ms, jitter);
  return recipe(
      [ms, jitter](const FaultContext& context) {
        return std::make_unique<Latency>(ms, jitter, context);
      },
      jitter > 0, true);
}

std::shared_ptr<const FaultRecipe> parse_limit(const FaultEntry& entry, const std::string& value) {
  if (value == "0") {
    cli::bad_argument(
        "--limit-bytes 0 would end every connection before its first byte, which cuts "
        "no frame: give 1 or more, or --reset-after 0 for a connection that ends at once");
  }
  const std::uint64_t bytes = count_of(entry, value);
  return recipe([bytes](const FaultContext&) { return std::make_unique<Limit>(bytes); });
}

std::shared_ptr<const FaultRecipe> parse_reset(const FaultEntry& entry, const std::string& value) {
  const std::uint64_t frames = count_of(entry, value);
  return recipe([frames](const FaultContext&) { return std::make_unique<Reset>(frames); });
}

std::shared_ptr<const FaultRecipe> parse_stall(const FaultEntry& entry, const std::string& value) {
  const std::uint64_t frames = count_of(entry, value);
  return recipe([frames](const FaultContext&) { return std::make_unique<Stall>(frames); });
}

std::shared_ptr<const FaultRecipe> parse_bandwidth(const FaultEntry& entry,
                                                   const std::string& value) {
  const std::uint64_t rate = count_of(entry, value);
  return recipe([rate](const FaultContext&) { return std::make_unique<Bandwidth>(rate); });
}

std::shared_ptr<const FaultRecipe> parse_end_after(const FaultEntry& entry,
                                                   const std::string& value) {
  const std::size_t colon = value.find(':');
  long ms = 0;
  const bool reset = colon != std::string::npos && value.substr(colon + 1) == "reset";
  if (!cli::whole_number(value.substr(0, colon), static_cast<long>(entry.low),
                         static_cast<long>(entry.high), ms) ||
      (colon != std::string::npos && !reset)) {
    cli::Value(entry.name, entry.low, entry.high, value)
        .refuse("MS or MS:reset, MS whole milliseconds from 1 to 86400000");
  }
  return recipe([ms, reset](const FaultContext&) { return std::make_unique<EndAfter>(ms, reset); });
}

std::shared_ptr<const FaultRecipe> parse_duplicate(const FaultEntry& entry,
                                                   const std::string& value) {
  const std::uint64_t every = count_of(entry, value);
  return recipe([every](const FaultContext&) { return std::make_unique<Duplicate>(every); });
}

std::shared_ptr<const FaultRecipe> parse_corrupt(const FaultEntry& entry,
                                                 const std::string& value) {
  const std::uint64_t every = count_of(entry, value);
  return recipe([every](const FaultContext&) { return std::make_unique<Corrupt>(every); });
}

}  // namespace

const std::vector<FaultEntry>& fault_table() {
  // In the order of --help and of each fault's part in the departure line.
  static const std::vector<FaultEntry> table{
      {"--slice",
       {{"N[:V]",
         "write each frame in pieces of N bytes (1 to 336), each its own\n"
         "send; with V (below N), each piece N-V to N+V bytes, at random\n"}},
       1,
       336,
       Counts::kNothing,
       parse_slice},
      {"--latency",
       {{"MS[:JITTER]",
         "hold each frame MS milliseconds (0 to 60000) before it goes out;\n"
         "with JITTER (up to MS), MS-JITTER to MS+JITTER, at random\n"}},
       0,
       60000,
       Counts::kNothing,
       parse_latency},
      {"--limit-bytes",
       {{"N",
         "end the connection in order (FIN) once N bytes have gone out, in\n"
         "the middle of a frame unless N is a multiple of 336\n"
         "(1 to 2000000000)\n"}},
       1,
       2000000000,
       Counts::kBytes,
       parse_limit},
      {"--reset-after",
       {{"N",
         "reset the connection (RST) once the client has all of N whole\n"
         "frames (0 to 1000000000)\n"}},
       0,
       1000000000,
       Counts::kBytes,
       parse_reset},
      {"--corrupt-every",
       {{"N",
         "damage one slot in every Nth frame (1 to 1000000000): the first\n"
         "byte of its text becomes 'x', which begins no value's text; the\n"
         "slot moves on by one each time, from head's x\n"}},
       1,
       1000000000,
       Counts::kFrames,
       parse_corrupt},
      {"--duplicate-every",
       {{"N",
         "send every Nth frame twice (1 to 1000000000): pushed, the copy\n"
         "goes in its tick; asked for, the request after it gets it again\n"}},
       1,
       1000000000,
       Counts::kFrames,
       parse_duplicate},
      {"--stall-after",
       {{"N",
         "send nothing more after N frames, and keep the connection open\n"
         "and reading (0 to 1000000000)\n"}},
       0,
       1000000000,
       Counts::kFrames,
       parse_stall},
      {"--bandwidth",
       {{"BYTES_PER_S",
         "pace each connection's bytes to that rate (1 to 1000000000),\n"
         "frames in order; a stream pushed faster falls behind, and meets\n"
         "the drop rule of a client that stops reading\n"}},
       1,
       1000000000,
       Counts::kNothing,
       parse_bandwidth},
      {"--end-after",
       {{"MS[:reset]",
         "end the connection in order (FIN), or with :reset reset it\n"
         "(RST), MS milliseconds after its connect (1 to 86400000),\n"
         "wherever the stream is\n"}},
       1,
       86400000,
       Counts::kNothing,
       parse_end_after},
  };
  return table;
}

}  // namespace player
