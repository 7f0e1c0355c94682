// joint_convert: motion capture files and spreadsheets into joint stream recordings, and
// recordings into spreadsheets and JSON lines. The input is read a frame at a time and each
// frame written as it comes, so that a file of any length takes the memory of a few frames;
// the output takes its name only once the input has been read to its end, so that nothing is
// left of an input that fails.
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "arguments.h"
#include "bvh.h"
#include "bvh_recording.h"
#include "csv_input.h"
#include "frame_output.h"
#include "joint_map.h"
#include "options.h"
#include "recording.h"

namespace {

using convert::fail;
using convert::FrameOutput;
using convert::Kind;
using convert::Options;

// Ends the run with one line and status, the output dropped first, as an exit leaves it be.
[[noreturn]] void give_up(FrameOutput& output, int status, const std::string& message) {
  output.discard();
  fail(status, message);
}

// Adds a frame of the input, found at the place that unit and number name ("line 12"), to the
// output; the run ends if the output cannot take it.
void put(const Options& options, FrameOutput& output, std::uint64_t microseconds, const char* frame,
         const char* unit, std::uint64_t number) {
  std::string error;
  if (output.add(microseconds, frame, error)) return;
  if (output.refused()) {
    give_up(
        output, convert::kExitBadInput,
        cli::escaped(options.input) + ": " + unit + " " + std::to_string(number) + ": " + error);
  }
  give_up(output, convert::kExitOutputLost,
          "cannot write " + cli::quoted(options.output) + ": " + error);
}

void convert_bvh(const Options& options, FrameOutput& output) {
  const std::string name = cli::escaped(options.input);
  std::string error;
  convert::Bvh bvh;
  convert::BvhReader reader;
  if (!reader.open(options.input.c_str(), bvh, error)) {
    fail(convert::kExitBadInput, name + ": " + error);
  }
  convert::JointMap map;
  std::vector<std::string> notes;
  if (!convert::map_joints(bvh, options.overrides, map, notes, error)) {
    fail(convert::kExitBadInput, name + ": " + error);
  }
  for (const std::string& line : notes) convert::note(std::string(name).append(": ").append(line));
  convert::BvhFrames frames(bvh, map, options.placement);
  char frame[stream::kFrameSize];
  while (reader.next(error)) {
    frames.frame(reader.values(), frame);
    put(options, output, frames.microseconds(reader.frames() - 1), frame, "line",
        reader.frame_line());
  }
  if (!error.empty()) give_up(output, convert::kExitBadInput, name + ": " + error);
  // A wrong count is the commonest fault of a capture edited by hand: the frames there count.
  if (reader.frames() != bvh.declared_frames) {
    convert::note(name + ": Frames: gives " + std::to_string(bvh.declared_frames) +
                  ", and the file holds " + std::to_string(reader.frames()) + " frames: all " +
                  std::to_string(reader.frames()) + " are converted");
  }
}

void convert_csv(const Options& options, FrameOutput& output) {
  std::string error;
  convert::CsvInput input;
  if (input.open(options.input.c_str(), error)) {
    while (input.next(error)) {
      put(options, output, input.microseconds(), input.frame(), "line", input.line());
    }
  }
  if (!error.empty()) {
    give_up(output, convert::kExitBadInput, cli::escaped(options.input) + ": " + error);
  }
}

void convert_recording(const Options& options, FrameOutput& output) {
  std::string error;
  stream::RecordingReader reader;
  if (reader.open(options.input.c_str(), error)) {
    std::uint64_t time = 0;
    const char* frame = nullptr;
    while (reader.next(time, frame, error)) {
      put(options, output, time, frame, "byte",
          stream::kRecordingHeaderSize + (reader.count() - 1) * stream::kRecordingEntrySize);
    }
  }
  if (!error.empty()) {
    give_up(output, convert::kExitBadInput, cli::escaped(options.input) + ": " + error);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = convert::parse_options(argc, argv);
  FrameOutput output(options.output, options.output_kind);
  try {
    if (options.input_kind == Kind::kBvh) convert_bvh(options, output);
    if (options.input_kind == Kind::kCsv) convert_csv(options, output);
    if (options.input_kind == Kind::kRecording) convert_recording(options, output);
  } catch (const std::bad_alloc&) {
    give_up(output, convert::kExitBadInput,
            cli::escaped(options.input) + ": not enough memory to convert it");
  }
  std::string error;
  if (!output.close(error)) {
    fail(convert::kExitOutputLost, "cannot write " + cli::quoted(options.output) + ": " + error);
  }
  return convert::kExitDone;
}
