// The stream library: the motions' frames against the formula the README gives, and the
// recording format against bytes written out by hand. Run for the Windows build too, so both
// builds are shown to make the same bytes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "expected_frame.h"
#include "expected_motion.h"
#include "motion.h"
#include "recording.h"

namespace {

std::string frame_of(stream::Motion motion, std::uint64_t n) {
  std::string frame(stream::kFrameSize, '\x55');  // so a byte left unwritten shows
  stream::motion_frame(motion, n, frame.data());
  return frame;
}

TEST(Motion, FixedIsTheServersFrame) {
  for (const std::uint64_t n : {0ULL, 1ULL, 359ULL, 1ULL << 40U}) {
    EXPECT_EQ(frame_of(stream::Motion::kFixed, n), kFrame) << n;
  }
}

TEST(Motion, CircleFollowsItsFormulaInEveryFrameOfATurn) {
  for (std::uint64_t n = 0; n < 360; ++n) {
    ASSERT_EQ(frame_of(stream::Motion::kCircle, n), expected_circle_frame(n)) << "frame " << n;
  }
  // It repeats after a turn, however far a connection has got.
  for (const std::uint64_t n : {360ULL, 1000ULL, (1ULL << 40U) + 7, ~0ULL}) {
    EXPECT_EQ(frame_of(stream::Motion::kCircle, n), expected_circle_frame(n)) << "frame " << n;
  }
}

TEST(Motion, CircleMovesEveryFrame) {
  // head's first two slots in the first frames, from the formula by hand.
  EXPECT_EQ(frame_of(stream::Motion::kCircle, 0).substr(0, 16), std::string("0.201,\0\0"
                                                                            "0.202,\0\0",
                                                                            16));
  EXPECT_EQ(frame_of(stream::Motion::kCircle, 90).substr(0, 16), std::string("0.101,\0\0"
                                                                             "0.302,\0\0",
                                                                             16));
  EXPECT_EQ(frame_of(stream::Motion::kCircle, 180).substr(0, 16), std::string("0.001,\0\0"
                                                                              "0.202,\0\0",
                                                                              16));
  for (std::uint64_t n = 0; n < 360; ++n) {
    EXPECT_NE(frame_of(stream::Motion::kCircle, n), frame_of(stream::Motion::kCircle, n + 1)) << n;
  }
}

TEST(Motion, TheFirstDifferingByteIsNamed) {
  std::string frame = expected_circle_frame(7);
  EXPECT_EQ(stream::motion_difference(stream::Motion::kCircle, 7, frame.data()), -1);
  // head: x is 0.200 in both, y 0.214 against 0.216.
  EXPECT_EQ(stream::motion_difference(stream::Motion::kCircle, 8, frame.data()), 12);
  frame[335] = 'x';
  EXPECT_EQ(stream::motion_difference(stream::Motion::kCircle, 7, frame.data()), 335);
  EXPECT_EQ(stream::motion_difference(stream::Motion::kFixed, 0, kFrame.data()), -1);
}

TEST(Motion, NamesAreKnownOrRefused) {
  stream::Motion motion = stream::Motion::kFixed;
  EXPECT_TRUE(stream::motion_named("circle", motion));
  EXPECT_EQ(motion, stream::Motion::kCircle);
  for (const char* name : {"", "Circle", "circle ", "spin"})
    EXPECT_FALSE(stream::motion_named(name, motion));
}

// A recording written out by hand: the header, then a time and a frame.
const std::string kHeader("JOINTREC\x01\0\0\0\x50\x01\0\0", 16);
const std::string kTime(std::string("\x08\x07\x06\x05\x04\x03\x02\x01", 8));  // 0x0102030405060708

TEST(Recording, IsWrittenAsDocumented) {
  EXPECT_EQ(stream::recording_header(), kHeader);
  EXPECT_EQ(stream::recording_entry(0x0102030405060708ULL, kFrame.data()), kTime + kFrame);

  // A file of the case's own: suites of other trees may run at the same time on the machine.
  std::string path = testing::TempDir() + "stream_test_recording_XXXXXX";
  const int fd = mkstemp(path.data());
  ASSERT_GE(fd, 0) << path;
  close(fd);
  {
    stream::RecordingWriter writer;
    ASSERT_TRUE(writer.open(path.c_str()));
    ASSERT_TRUE(writer.write(0x0102030405060708ULL, kFrame.data()));
    ASSERT_TRUE(writer.write(0x0102030405060709ULL, kFrame.data()));
    ASSERT_TRUE(writer.close());
  }
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  std::string second = kTime;
  second[0] = '\x09';
  EXPECT_EQ(bytes.str(), kHeader + kTime + kFrame + second + kFrame);
  std::remove(path.c_str());
}

TEST(Recording, IsReadBackAsWritten) {
  std::string other = kFrame;
  other[0] = '\xff';
  stream::Recording recording;
  std::string error;
  ASSERT_TRUE(stream::parse_recording(kHeader + kTime + kFrame + kTime + other, recording, error))
      << error;
  ASSERT_EQ(recording.count(), 2U);
  EXPECT_EQ(recording.microseconds[0], 0x0102030405060708ULL);
  EXPECT_EQ(recording.microseconds[1], 0x0102030405060708ULL) << "an equal time is in order";
  EXPECT_EQ(std::string(recording.frame(0), 336), kFrame);
  EXPECT_EQ(std::string(recording.frame(1), 336), other);
}

TEST(Recording, AFileThatIsNotThereIsNamedSo) {
  stream::Recording recording;
  std::string error;
  EXPECT_FALSE(stream::load_recording("/nonexistent/recording", recording, error));
  EXPECT_EQ(error.rfind("cannot open it: ", 0), 0U) << error;
}

}  // namespace
