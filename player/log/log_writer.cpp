#include "log_writer.h"

#include <utility>

#include "arguments.h"
#include "log_thread.h"

namespace player {

namespace {

// How long a writer that gathers lets lines gather before it writes them.
constexpr int kGatherMs = 2;

// How many pauses of 10 ms the end of the run waits for the output to take the queue.
constexpr int kDrainPauses = 200;

// Shortens line, which ends in '\n', to its first kLineBytes (the log's words are ASCII), and
// says how much more there was.
void shorten(std::string& line) {
  if (line.size() <= LogWriter::kLineBytes + 1) return;
  const std::size_t left_out = line.size() - 1 - LogWriter::kLineBytes;
  line.resize(LogWriter::kLineBytes);
  line += "... (" + std::to_string(left_out) + " more bytes left out)\n";
}

}  // namespace

struct LogWriter::State {
  long descriptor;
  bool gathers;
  std::string queued;
  std::uint64_t dropped = 0;
  bool writing = false;  // the writer holds lines it took and has not yet written
  bool ending = false;
  // Last: it starts with the rest in place.
  Thread thread;

  State(long to, bool gather) : descriptor(to), gathers(gather), thread(run, this) {}
  // The writer's loop: takes what is queued and writes it, until the end is asked for.
  static void run(void* context);
};

void LogWriter::State::run(void* context) {
  State& state = *static_cast<State*>(context);
  std::string taken;
  for (;;) {
    state.thread.lock();
    while (state.queued.empty() && state.dropped == 0 && !state.ending) state.thread.wait();
    if (state.queued.empty() && state.dropped == 0) {
      state.thread.unlock();
      return;
    }
    if (state.gathers && !state.ending) {
      // The lines that come meanwhile go in the same write.
      state.thread.unlock();
      Thread::pause(kGatherMs);
      state.thread.lock();
    }
    taken.swap(state.queued);
    // The count is told once what was queued before it has gone.
    std::uint64_t dropped = 0;
    if (taken.empty()) dropped = std::exchange(state.dropped, 0);
    state.writing = true;
    state.thread.unlock();
    if (dropped > 0) {
      taken = "joint_player: " + cli::counted(dropped, "log line") + " dropped\n";
    }
    // Ignored: an output that fails has lost the lines, and serving goes on without them.
    (void)Thread::write_out(state.descriptor, taken.data(), taken.size());
    taken.clear();
    state.thread.lock();
    state.writing = false;
    state.thread.unlock();
  }
}

LogWriter::LogWriter(long descriptor, bool gathers)
    : state_(std::make_unique<State>(descriptor, gathers)) {}

LogWriter::~LogWriter() {
  Thread& thread = state_->thread;
  if (!thread.started()) return;
  bool drained = false;
  for (int i = 0; i < kDrainPauses && !drained; ++i) {
    thread.lock();
    drained = state_->queued.empty() && state_->dropped == 0 && !state_->writing;
    thread.unlock();
    if (!drained) Thread::pause();
  }
  if (!drained) {
    // The thread is still in a write that the output does not take: what it holds is left
    // to it, and to the end of the process, which comes next.
    (void)state_.release();
    return;
  }
  thread.lock();
  state_->ending = true;
  thread.unlock();
  thread.wake();
}

void LogWriter::write(std::string line) {
  shorten(line);
  Thread& thread = state_->thread;
  if (!thread.started()) {
    // Ignored: an output that fails has lost the line, and serving goes on without it.
    (void)Thread::write_out(state_->descriptor, line.data(), line.size());
    return;
  }
  thread.lock();
  if (state_->queued.size() + line.size() > kQueueBytes) {
    ++state_->dropped;
  } else {
    state_->queued += line;
  }
  thread.unlock();
  thread.wake();
}

}  // namespace player
