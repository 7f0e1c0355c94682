// One example client as its users run it (HOST PORT COUNT [TIMEOUT]): against the real server,
// against fake servers that split, cut, reset or spoil the stream, and with bad arguments. Every
// example gets the same cases and must give the same output, to the byte. The example's
// command follows "--" on the command line.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <memory>
#include <string>
#include <vector>

#include "announced_port.h"
#include "case_name.h"
#include "eventually.h"
#include "expected_frame.h"
#include "fake_server.h"
#include "port_1433.h"
#include "server_process.h"
#include "suite_command_line.h"
#include "tcp_listener.h"
#include "test_limits.h"

namespace {

std::vector<std::string> example_command;
bool windows = false;

// The line of the real server's frame, written out.
const std::string kLine =
    "0.101 0.202 0.303 1.101 1.202 1.303 2.101 2.202 2.303 3.101 3.202 3.303 4.101 4.202 4.303 "
    "5.101 5.202 5.303 6.101 6.202 6.303 7.101 7.202 7.303 8.101 8.202 8.303 9.101 9.202 9.303 "
    "10.101 10.202 10.303 11.101 11.202 11.303 12.101 12.202 12.303 13.101 13.202 13.303\n";

const char kUsage[] =
    "usage: joint_stream HOST PORT COUNT [TIMEOUT] (PORT 1 to 65535, COUNT 1 to 1000000000, "
    "TIMEOUT 0.001 to 86400 seconds, default 10)\n";

// The examples' exit statuses, as each one's opening comment gives them.
constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kBadArguments = 2;

// Reads Windows' CR LF line ends as LF, where the example runs on Windows: the cases are
// about the bytes of the lines, which are the same on both systems.
std::string with_lf(std::string text) {
  if (!windows) return text;
  for (size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; ++at) text.erase(at, 1);
  return text;
}

// One run of the example to its end.
struct ExampleRun {
  explicit ExampleRun(const std::vector<std::string>& args) {
    std::vector<std::string> command(example_command);
    command.insert(command.end(), args.begin(), args.end());
    ChildProcess example(command);
    const int ended = example.wait_for_exit(kEndLimit);
    if (ended != -1 && WIFEXITED(ended)) status = WEXITSTATUS(ended);
    out = with_lf(example.standard_output());
    err = with_lf(example.standard_error());
  }
  int status = -1;  // the exit status, or -1 when the example did not end by itself
  std::string out;
  std::string err;
};

std::string times(int count, const std::string& text) {
  std::string all;
  for (int i = 0; i < count; ++i) all += text;
  return all;
}

// Where a case's frames come from: a server program that listens on port 1433, one that
// announces a port it picked ("listening on ADDR:PORT"), or a fake of the suite's own when
// there is none.
struct Source {
  std::vector<std::string> server;
  FakeScript fake;
  bool announces_its_port = false;
};

Source real_server() { return {{JOINT_SERVER_PATH}, {}}; }
Source fake(FakeScript script) { return {{}, std::move(script)}; }
// joint_player with args, on loopback at a port of its own.
Source player(const std::vector<std::string>& args) {
  return {on_a_port_of_its_own({JOINT_PLAYER_PATH}, args), {}, true};
}

// The scripts of the fakes: frames as given, whole or in pieces, cut or reset.
FakeScript serving(std::vector<std::string> frames) {
  FakeScript script;
  script.frames = std::move(frames);
  return script;
}
FakeScript in_pieces(std::size_t piece, std::chrono::milliseconds pause) {
  FakeScript script = serving({kFrame});
  script.piece = piece;
  script.pause = pause;
  return script;
}
FakeScript cut_at(std::size_t limit_bytes, std::size_t piece = 0) {
  FakeScript script = in_pieces(piece, std::chrono::milliseconds(0));
  script.limit_bytes = limit_bytes;
  return script;
}
FakeScript reset_after(int frames) {
  FakeScript script = serving({kFrame});
  script.reset_after = frames;
  return script;
}

// The real frame with the slots from slot on replaced by those of bytes.
std::string frame_with(std::size_t slot, const std::string& bytes) {
  std::string frame = kFrame;
  frame.replace(slot * 8, bytes.size(), bytes);
  return frame;
}

// Well-formed slots that the real server never sends: cut texts, signs, NaN and infinities.
const std::string kUnusualSlots(
    "100.000\0"
    "12345.6\0"
    "-10.101\0"
    "123456.\0"
    "1000000\0"
    "-123456\0"
    "-0.000,\0"
    "nan,\0\0\0\0"
    "inf,\0\0\0\0"
    "-inf,\0\0\0"
    "-1.500,\0"
    "0.000,\0\0",
    96);
const std::string kUnusualLine =
    "100.000 12345.6 -10.101 123456. 1000000 -123456 -0.000 nan inf -inf -1.500 0.000 4.101 "
    "4.202 4.303 5.101 5.202 5.303 6.101 6.202 6.303 7.101 7.202 7.303 8.101 8.202 8.303 9.101 "
    "9.202 9.303 10.101 10.202 10.303 11.101 11.202 11.303 12.101 12.202 12.303 13.101 13.202 "
    "13.303\n";

const std::string kSignedNaNLine =
    "0.101 0.202 0.303 1.101 1.202 1.303 2.101 2.202 -nan 3.101 3.202 3.303 4.101 4.202 4.303 "
    "5.101 5.202 5.303 6.101 6.202 6.303 7.101 7.202 7.303 8.101 8.202 8.303 9.101 9.202 9.303 "
    "10.101 10.202 10.303 11.101 11.202 11.303 12.101 12.202 12.303 13.101 13.202 13.303\n";

// One run of the example against one source.
struct StreamCase {
  const char* name;
  Source source;
  int count;
  std::string out;  // the whole of standard output
  int status;
  std::string err_start;  // standard error starts with it; all of it when it ends in "\n"
  const char* host = "127.0.0.1";
  const char* timeout = nullptr;  // the fourth argument, when given
};

PRINT_ROW_AS_ITS_NAME(StreamCase)

class Stream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(Stream, IsPrintedOrItsFaultReported) {
  const StreamCase& c = GetParam();
  std::unique_ptr<ChildProcess> server;
  std::unique_ptr<FakeServer> fake_server;
  int port = 1433;
  if (c.source.announces_its_port) {
    server = std::make_unique<ChildProcess>(c.source.server);
    port = await_announced_port(*server, kStartLimit);
    ASSERT_GT(port, 0) << server->standard_error();
  } else if (!c.source.server.empty()) {
    server = std::make_unique<ServerProcess>(c.source.server);
    ASSERT_TRUE(await_listener(*server, kStartLimit));
  } else {
    fake_server = std::make_unique<FakeServer>(c.source.fake);
    port = fake_server->port();
    ASSERT_NE(port, 0);
  }
  std::vector<std::string> args = {c.host, std::to_string(port), std::to_string(c.count)};
  if (c.timeout != nullptr) args.emplace_back(c.timeout);
  const ExampleRun run(args);
  EXPECT_EQ(run.status, c.status) << run.err;
  EXPECT_EQ(run.out, c.out);
  if (c.err_start.empty() || c.err_start.back() == '\n') {
    EXPECT_EQ(run.err, c.err_start);
  } else {
    EXPECT_EQ(run.err.substr(0, c.err_start.size()), c.err_start) << run.err;
  }
  // A request after the last frame would have the server send one that nobody reads.
  if (fake_server && c.status == kDone) {
    fake_server->finish();
    EXPECT_EQ(fake_server->frames_begun(), c.count);
  }
}

// A slot's 8 bytes from a literal that must have exactly 8.
template <std::size_t N>
std::string slot(const char (&text)[N]) {
  static_assert(N == 8 + 1, "a slot is 8 bytes");
  return {text, 8};
}

// The sources each example must handle. Another server program takes a row of its own, its
// path defined beside JOINT_SERVER_PATH, and must listen on port 1433 or, as joint_player
// does, announce the port it picked; a program that serves a frame a byte at a time, say:
//   {"OtherServerInPieces", {{OTHER_PATH, "--option"}, {}}, 2, times(2, kLine), kDone, ""}
INSTANTIATE_TEST_SUITE_P(
    Example, Stream,
    ::testing::Values(
        StreamCase{"RealServer", real_server(), 3, times(3, kLine), kDone, ""},
        StreamCase{"RealServerByName", real_server(), 1, kLine, kDone, "", "localhost"},
        StreamCase{"PlayerInPieces", player({"--slice", "1", "--latency", "1"}), 2, times(2, kLine),
                   kDone, ""},
        StreamCase{"PlayerInVariedPiecesAcrossReads",
                   player({"--slice", "40:39", "--latency", "2:2", "--seed", "1"}), 5,
                   times(5, kLine), kDone, ""},
        StreamCase{"PlayerCutAt500", player({"--limit-bytes", "500"}), 3, kLine, kFailed,
                   "joint_stream: frame 2 cut short after 164 of its 336 bytes\n"},
        // After two frames: a reset right after the connect can reach a client's system
        // before its library has seen the connect (Node.js's then reports a failed one).
        // Silence between frames, and in the middle of one, ends the run after the timeout.
        StreamCase{"PlayerStalledAfterOneFrame", player({"--stall-after", "1"}), 3, kLine, kFailed,
                   "joint_stream: no data for 0.5 s in frame 2 after 0 of its 336 bytes\n",
                   "127.0.0.1", "0.5"},
        StreamCase{"SilentInTheMiddleOfAFrame", fake(in_pieces(100, std::chrono::seconds(2))), 1,
                   "", kFailed,
                   "joint_stream: no data for 0.25 s in frame 1 after 100 of its 336 bytes\n",
                   "127.0.0.1", "0.25"},
        StreamCase{"PlayerResetAfterTwoFrames", player({"--reset-after", "2"}), 3, times(2, kLine),
                   kFailed, "joint_stream: frame 3 cut short after 0 of its 336 bytes"},
        // What C libraries' printf writes for a NaN with its sign bit set.
        StreamCase{"SignedNaN", fake(serving({frame_with(8, slot("-nan,\0\0\0"))})), 1,
                   kSignedNaNLine, kDone, ""},
        StreamCase{"OneBytePieces", fake(in_pieces(1, std::chrono::milliseconds(1))), 2,
                   times(2, kLine), kDone, ""},
        StreamCase{"PiecesAcrossSlots", fake(in_pieces(13, std::chrono::milliseconds(0))), 3,
                   times(3, kLine), kDone, ""},
        StreamCase{"UnusualValues", fake(serving({frame_with(0, kUnusualSlots)})), 2,
                   times(2, kUnusualLine), kDone, ""},
        StreamCase{"CutAtByte500", fake(cut_at(500)), 3, kLine, kFailed,
                   "joint_stream: frame 2 cut short after 164 of its 336 bytes\n"},
        StreamCase{"ClosedAtOnce", fake(cut_at(0)), 1, "", kFailed,
                   "joint_stream: frame 1 cut short after 0 of its 336 bytes\n"},
        StreamCase{"CutInPiecesAtByte500", fake(cut_at(500, 7)), 2, kLine, kFailed,
                   "joint_stream: frame 2 cut short after 164 of its 336 bytes\n"},
        // A reset reads as an error on some systems and as an end on others.
        StreamCase{"ResetAfterOneFrame", fake(reset_after(1)), 2, kLine, kFailed,
                   "joint_stream: frame 2 cut short after 0 of its 336 bytes"}),
    CaseName());

// A frame that breaks the slot rules in one slot, sent as the second frame: the first is
// printed, the second not at all.
struct MalformedCase {
  const char* name;
  std::size_t slot;
  std::string bytes;  // the slot's 8 bytes
  const char* says;   // the slot's number, joint, axis and bytes, as the examples write them
};

PRINT_ROW_AS_ITS_NAME(MalformedCase)

class Malformed : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(Malformed, StopsTheRunBeforeItsFrameIsPrinted) {
  const MalformedCase& c = GetParam();
  FakeServer source(serving({kFrame, frame_with(c.slot, c.bytes)}));
  ASSERT_NE(source.port(), 0);
  const ExampleRun run({"127.0.0.1", std::to_string(source.port()), "3"});
  EXPECT_EQ(run.status, kFailed);
  EXPECT_EQ(run.out, kLine);
  EXPECT_EQ(run.err, std::string("joint_stream: frame 2, ") + c.says + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Example, Malformed,
    ::testing::Values(MalformedCase{"DecimalNotADigit", 31, slot("10.x02,\0"),
                                    "slot 31 (left_knee y) is malformed: 31302e7830322c00"},
                      MalformedCase{"NoZeroByte", 0, slot("12345678"),
                                    "slot 0 (head x) is malformed: 3132333435363738"},
                      MalformedCase{"ByteAfterTheZero", 2, slot("0.303,\0x"),
                                    "slot 2 (head z) is malformed: 302e3330332c0078"},
                      MalformedCase{"Empty", 5, slot("\0\0\0\0\0\0\0\0"),
                                    "slot 5 (torso z) is malformed: 0000000000000000"},
                      MalformedCase{"TwoDecimals", 3, slot("1.10,\0\0\0"),
                                    "slot 3 (torso x) is malformed: 312e31302c000000"},
                      MalformedCase{"FourDecimals", 4, slot("1.2020,\0"),
                                    "slot 4 (torso y) is malformed: 312e323032302c00"},
                      MalformedCase{"LeadingZero", 6, slot("02.101,\0"),
                                    "slot 6 (left_shoulder x) is malformed: 30322e3130312c00"},
                      MalformedCase{"PlusSign", 7, slot("+2.202,\0"),
                                    "slot 7 (left_shoulder y) is malformed: 2b322e3230322c00"},
                      MalformedCase{"SignedNaNWithoutComma", 8, slot("-nan\0\0\0\0"),
                                    "slot 8 (left_shoulder z) is malformed: 2d6e616e00000000"},
                      MalformedCase{"NaNWithPlus", 8, slot("+nan,\0\0\0"),
                                    "slot 8 (left_shoulder z) is malformed: 2b6e616e2c000000"},
                      MalformedCase{"InfinityWithoutComma", 9, slot("inf\0\0\0\0\0"),
                                    "slot 9 (right_shoulder x) is malformed: 696e660000000000"},
                      MalformedCase{"ShortTextWithoutComma", 10, slot("3.202\0\0\0"),
                                    "slot 10 (right_shoulder y) is malformed: 332e323032000000"},
                      MalformedCase{"CutTextWithLeadingZero", 11, slot("0123456\0"),
                                    "slot 11 (right_shoulder z) is malformed: 3031323334353600"},
                      MalformedCase{"Exponent", 12, slot("1e+10,\0\0"),
                                    "slot 12 (left_elbow x) is malformed: 31652b31302c0000"},
                      MalformedCase{"SpaceBeforeTheDigits", 13, slot(" 4.202,\0"),
                                    "slot 13 (left_elbow y) is malformed: 20342e3230322c00"},
                      MalformedCase{"NonAsciiDigit", 14, slot("4.30\xb3,\0\0"),
                                    "slot 14 (left_elbow z) is malformed: 342e3330b32c0000"},
                      MalformedCase{"NewlineAfterTheComma", 15, slot("5.101,\n\0"),
                                    "slot 15 (right_elbow x) is malformed: 352e3130312c0a00"},
                      MalformedCase{"NoDigitBeforeThePoint", 16, slot(".202,\0\0\0"),
                                    "slot 16 (right_elbow y) is malformed: 2e3230322c000000"},
                      MalformedCase{"LastSlot", 41, slot("13.3O3,\0"),
                                    "slot 41 (right_foot z) is malformed: 31332e334f332c00"}),
    CaseName());

TEST(Example, SaysWhenNothingListens) {
  // A bound socket that does not listen holds a port at which every connection is refused.
  const Socket bound = bound_socket(INADDR_LOOPBACK, 0);
  ASSERT_TRUE(bound.valid());
  ASSERT_NE(port_of(bound), 0);
  const std::string port = std::to_string(port_of(bound));
  const ExampleRun run({"127.0.0.1", port, "1"});
  EXPECT_EQ(run.status, kFailed);
  EXPECT_EQ(run.out, "");
  const std::string says = "joint_stream: cannot connect to 127.0.0.1:" + port + ": ";
  EXPECT_EQ(run.err.substr(0, says.size()), says) << run.err;
}

// Each line goes out as its frame comes, not when the run ends: a program that reads the
// example's output sees two frames while the example still waits for the third.
TEST(Example, FlushesEachLineAsItsFrameComes) {
  ChildProcess source(on_a_port_of_its_own({JOINT_PLAYER_PATH}, {"--stall-after", "2"}));
  const int port = await_announced_port(source, kStartLimit);
  ASSERT_GT(port, 0) << source.standard_error();
  std::vector<std::string> command(example_command);
  command.insert(command.end(), {"127.0.0.1", std::to_string(port), "3", "60"});
  // An empty PYTHONUNBUFFERED leaves Python's output buffered, as most users have it.
  ChildProcess example(command, {"PYTHONUNBUFFERED="});
  EXPECT_TRUE(eventually(kEndLimit, [&] {
    return with_lf(example.standard_output()) == kLine + kLine;
  })) << with_lf(example.standard_output());
  EXPECT_TRUE(example.running()) << "it should still wait for the third frame";
}

// One command line the example must refuse with its usage line and nothing else.
struct BadArgumentsCase {
  const char* name;
  std::vector<std::string> args;
};

PRINT_ROW_AS_ITS_NAME(BadArgumentsCase)

class BadArguments : public ::testing::TestWithParam<BadArgumentsCase> {};

TEST_P(BadArguments, AreRefusedWithTheUsageLine) {
  const ExampleRun run(GetParam().args);
  EXPECT_EQ(run.status, kBadArguments);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, kUsage);
}

INSTANTIATE_TEST_SUITE_P(
    Example, BadArguments,
    ::testing::Values(
        BadArgumentsCase{"None", {}}, BadArgumentsCase{"NoCount", {"127.0.0.1", "1433"}},
        BadArgumentsCase{"OneTooMany", {"127.0.0.1", "1433", "1", "1", "1"}},
        BadArgumentsCase{"TimeoutZero", {"127.0.0.1", "1433", "1", "0.000"}},
        BadArgumentsCase{"TimeoutEmpty", {"127.0.0.1", "1433", "1", ""}},
        BadArgumentsCase{"TimeoutNegative", {"127.0.0.1", "1433", "1", "-1"}},
        BadArgumentsCase{"TimeoutWithExponent", {"127.0.0.1", "1433", "1", "1e1"}},
        BadArgumentsCase{"TimeoutBarePoint", {"127.0.0.1", "1433", "1", "1."}},
        BadArgumentsCase{"TimeoutFourDecimals", {"127.0.0.1", "1433", "1", "0.0001"}},
        BadArgumentsCase{"TimeoutAboveItsRange", {"127.0.0.1", "1433", "1", "86400.001"}},
        BadArgumentsCase{"CountZero", {"127.0.0.1", "1433", "0"}},
        BadArgumentsCase{"CountEmpty", {"127.0.0.1", "1433", ""}},
        BadArgumentsCase{"CountNegative", {"127.0.0.1", "1433", "-1"}},
        BadArgumentsCase{"CountWithPlus", {"127.0.0.1", "1433", "+1"}},
        BadArgumentsCase{"CountWithSpace", {"127.0.0.1", "1433", " 1"}},
        BadArgumentsCase{"CountDecimal", {"127.0.0.1", "1433", "1.5"}},
        BadArgumentsCase{"CountAboveItsRange", {"127.0.0.1", "1433", "1000000001"}},
        BadArgumentsCase{"CountOverflowing", {"127.0.0.1", "1433", "99999999999999999999"}},
        BadArgumentsCase{"PortZero", {"127.0.0.1", "0", "1"}},
        BadArgumentsCase{"PortAboveItsRange", {"127.0.0.1", "65536", "1"}},
        BadArgumentsCase{"PortByName", {"127.0.0.1", "http", "1"}}),
    CaseName());

}  // namespace

// Options, before "--": --windows for an example whose lines end in CR LF.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const SuiteCommandLine line =
      parse_suite_command_line(argc, argv, {"--windows"}, "[--windows] -- EXAMPLE_COMMAND...");
  example_command = line.command;
  windows = has_option(line, "--windows");
  return RUN_ALL_TESTS();
}
