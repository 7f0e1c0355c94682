// The golden frame beside the stream's document: the server's first frame, byte for byte, and
// the hex dump that the document shows of it. The command that starts the server follows "--".
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "client_io.h"
#include "file_bytes.h"
#include "port_1433.h"
#include "server_process.h"
#include "suite_command_line.h"
#include "test_limits.h"

namespace {

std::vector<std::string> server_command;
std::string frame_path;
std::string document_path;

// Where two byte strings first differ, for a message that a 336-byte dump would drown.
std::string first_difference(const std::string& got, const std::string& expected) {
  std::size_t at = 0;
  while (at < got.size() && at < expected.size() && got[at] == expected[at]) ++at;
  return "first difference at byte " + std::to_string(at) + " of " + std::to_string(got.size()) +
         " (expected " + std::to_string(expected.size()) + ")";
}

TEST(GoldenFrame, IsTheServersFirstFrame) {
  const std::string golden = file_bytes(frame_path);
  ASSERT_EQ(golden.size(), 336U) << frame_path;
  ServerProcess server(server_command);
  const Socket client = connect_to_server(server, kStartLimit);
  ASSERT_TRUE(client.valid());
  const std::string frame = read_bytes(client.fd(), golden.size(), kReadLimit);
  EXPECT_TRUE(frame == golden) << first_difference(frame, golden);
}

// Every line of the document in xxd's form ("00000010: 302e 3330 ...  text") belongs to the
// one dump, which must spell the golden frame from its first byte to its last.
TEST(GoldenFrame, IsTheDocumentsHexDump) {
  std::istringstream document(file_bytes(document_path));
  const std::regex dump_line("([0-9a-f]{8}): ((?:[0-9a-f]{4} ?){1,8}) .*");
  std::string bytes;
  std::string line;
  while (std::getline(document, line)) {
    std::smatch match;
    if (!std::regex_match(line, match, dump_line)) continue;
    EXPECT_EQ(std::stoul(match[1].str(), nullptr, 16), bytes.size()) << line;
    std::string hex = match[2].str();
    hex.erase(std::remove(hex.begin(), hex.end(), ' '), hex.end());
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
      bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
  }
  const std::string golden = file_bytes(frame_path);
  EXPECT_TRUE(bytes == golden) << first_difference(bytes, golden);
}

}  // namespace

// Options, before "--": --frame=PATH, the golden frame; --document=PATH, the document.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const SuiteCommandLine line = parse_suite_command_line(
      argc, argv, {"--frame=", "--document="}, "--frame=PATH --document=PATH -- SERVER_COMMAND...");
  server_command = line.command;
  frame_path = option_value(line, "--frame=");
  document_path = option_value(line, "--document=");
  return RUN_ALL_TESTS();
}
