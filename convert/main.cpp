// joint_convert: motion capture files and spreadsheets into joint stream recordings, and
// recordings into spreadsheets and JSON lines. The input is read and converted whole, then
// the output written whole, so that nothing is written of an input that fails.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "arguments.h"
#include "bvh.h"
#include "bvh_recording.h"
#include "csv_input.h"
#include "csv_output.h"
#include "joint_map.h"
#include "json_lines.h"
#include "options.h"
#include "output_file.h"
#include "recording.h"

namespace {

using convert::fail;
using convert::Kind;

// The bytes of the file at path; the run ends with status 2 if it cannot be read.
std::string file_text(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    fail(convert::kExitBadInput, cli::escaped(path) + ": cannot open it: " + std::strerror(errno));
  }
  std::string text;
  char chunk[65536];
  std::size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, got);
  const bool failed = std::ferror(file) != 0;
  (void)std::fclose(file);  // ignored: the file was only read
  if (failed) fail(convert::kExitBadInput, cli::escaped(path) + ": cannot read it to its end");
  return text;
}

stream::Recording input_recording(const convert::Options& options) {
  const std::string name = cli::escaped(options.input);
  std::string error;
  stream::Recording recording;
  switch (options.input_kind) {
    case Kind::kBvh: {
      convert::Bvh bvh;
      if (!convert::parse_bvh(file_text(options.input), bvh, error)) {
        fail(convert::kExitBadInput, name + ": " + error);
      }
      convert::JointMap map;
      if (!convert::map_joints(bvh, options.overrides, map, error)) {
        fail(convert::kExitBadInput, name + ": " + error);
      }
      return convert::bvh_recording(bvh, map, options.placement);
    }
    case Kind::kCsv:
      if (!convert::load_csv(options.input.c_str(), recording, error)) {
        fail(convert::kExitBadInput, name + ": " + error);
      }
      return recording;
    default:
      if (!stream::load_recording(options.input.c_str(), recording, error)) {
        fail(convert::kExitBadInput, name + ": " + error);
      }
      return recording;
  }
}

std::string output_bytes(const stream::Recording& recording, Kind kind) {
  if (kind == Kind::kCsv) return convert::csv_of(recording);
  if (kind == Kind::kJsonLines) return convert::json_lines_of(recording);
  std::string bytes = stream::recording_header();
  for (std::size_t i = 0; i < recording.count(); ++i) {
    bytes += stream::recording_entry(recording.microseconds[i], recording.frame(i));
  }
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  const convert::Options options = convert::parse_options(argc, argv);
  const stream::Recording recording = input_recording(options);
  std::string error;
  if (!convert::write_whole_file(options.output, output_bytes(recording, options.output_kind),
                                 error)) {
    fail(convert::kExitOutputLost, "cannot write " + cli::quoted(options.output) + ": " + error);
  }
  return convert::kExitDone;
}
