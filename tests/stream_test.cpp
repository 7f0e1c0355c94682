// The stream library: the motion table, the motions' frames against the formulas
// docs/protocol.md and docs/motions.md give, and the recording format against bytes written out by
// hand. Run for the Windows build too, so both builds are shown to make the same bytes.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>

#include <csignal>
#include <thread>
#endif

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "body_motion.h"
#include "case_name.h"
#include "expected_body.h"
#include "expected_frame.h"
#include "expected_motion.h"
#include "file_bytes.h"
#include "motion.h"
#include "recording.h"
#include "temp_file.h"

namespace {

std::string frame_of(const stream::Motion& motion, std::uint64_t n) {
  std::string frame(stream::kFrameSize, '\x55');  // so a byte left unwritten shows
  stream::motion_frame(motion, n, frame.data());
  return frame;
}

// The table's motion of that name; a name it lacks fails the case.
stream::Motion named(const char* name) {
  const stream::Motion* motion = stream::motion_named(name);
  if (motion == nullptr) {
    ADD_FAILURE() << "the table has no motion " << name;
    return stream::fixed_pose();
  }
  return *motion;
}

TEST(Motion, FixedIsTheServersFrame) {
  for (const std::uint64_t n : {0ULL, 1ULL, 359ULL, 1ULL << 40U}) {
    EXPECT_EQ(frame_of(stream::fixed_pose(), n), kFrame) << n;
  }
}

// The circle, and any other motion of the joints' own places, against its formula.
TEST(Motion, ThePlacesFollowTheirFormulaInEveryFrame) {
  for (const PlacesMotion& documented : kPlacesMotions) {
    const stream::Motion motion = named(documented.name);
    EXPECT_EQ(stream::motion_period(motion), documented.period) << documented.name;
    for (std::uint64_t n = 0; n < documented.period; ++n) {
      ASSERT_EQ(frame_of(motion, n), documented.frame(n)) << documented.name << " frame " << n;
    }
    // It repeats after its period, however far a connection has got.
    for (const std::uint64_t n : {documented.period, std::uint64_t{1000},
                                  std::uint64_t{(1ULL << 40U) + 7}, ~std::uint64_t{0}}) {
      EXPECT_EQ(frame_of(motion, n), documented.frame(n)) << documented.name << " frame " << n;
    }
  }
}

TEST(Motion, CircleMovesEveryFrame) {
  const stream::Motion circle = named("circle");
  // head's first two slots in the first frames, from the formula by hand.
  EXPECT_EQ(frame_of(circle, 0).substr(0, 16), std::string("0.201,\0\0"
                                                           "0.202,\0\0",
                                                           16));
  EXPECT_EQ(frame_of(circle, 90).substr(0, 16), std::string("0.101,\0\0"
                                                            "0.302,\0\0",
                                                            16));
  EXPECT_EQ(frame_of(circle, 180).substr(0, 16), std::string("0.001,\0\0"
                                                             "0.202,\0\0",
                                                             16));
  for (std::uint64_t n = 0; n < 360; ++n) {
    EXPECT_NE(frame_of(circle, n), frame_of(circle, n + 1)) << n;
  }
}

TEST(Motion, TheFirstDifferingByteIsNamed) {
  const stream::Motion circle = named("circle");
  std::string frame = expected_circle_frame(7);
  EXPECT_EQ(stream::motion_difference(circle, 7, frame.data()), -1);
  // head: x is 0.200 in both, y 0.214 against 0.216.
  EXPECT_EQ(stream::motion_difference(circle, 8, frame.data()), 12);
  frame[335] = 'x';
  EXPECT_EQ(stream::motion_difference(circle, 7, frame.data()), 335);
  EXPECT_EQ(stream::motion_difference(stream::fixed_pose(), 0, kFrame.data()), -1);
}

// The table holds every motion that docs/protocol.md and docs/motions.md give, people as
// people, each found by its name alone.
TEST(Motion, TheTableHoldsEveryDocumentedMotion) {
  std::set<std::string> listed;
  std::set<std::string> people;
  std::string names;
  for (const stream::Motion& motion : stream::motions()) {
    EXPECT_TRUE(listed.insert(motion.name).second) << "twice: " << motion.name;
    if (stream::is_person(motion)) people.insert(motion.name);
    EXPECT_EQ(stream::motion_named(motion.name), &motion);
    names += (names.empty() ? "" : ", ") + std::string(motion.name);
  }
  std::set<std::string> documented;
  for (const PlacesMotion& places : kPlacesMotions) documented.insert(places.name);
  std::set<std::string> documented_people;
  for (const expected_body::Person& person : expected_body::kPeople) {
    documented.insert(person.name);
    documented_people.insert(person.name);
  }
  EXPECT_EQ(listed, documented);
  EXPECT_EQ(people, documented_people);
  EXPECT_EQ(stream::motion_names(), names);
  EXPECT_FALSE(stream::is_person(stream::fixed_pose()));
  for (const char* name : {"", "Circle", "circle ", "spin", "Walk", "fixed", "stand,"})
    EXPECT_EQ(stream::motion_named(name), nullptr) << name;
}

// The human motions of the table, each with the formulas docs/motions.md gives it.
struct Human {
  stream::Motion motion;
  const expected_body::Person* documented;
};
std::vector<Human> humans() {
  std::vector<Human> found;
  for (const stream::Motion& motion : stream::motions()) {
    if (!stream::is_person(motion)) continue;
    found.push_back({motion, expected_person(motion.name)});
    EXPECT_NE(found.back().documented, nullptr) << "no formula for " << motion.name;
    if (found.back().documented == nullptr) found.pop_back();
  }
  return found;
}

// A frame's slots as numbers, after each is checked to be the "%.3f," text of a value that
// fits its slot with its comma.
using Joints = std::array<std::array<double, 3>, stream::kJointCount>;
Joints joints_of(const std::string& frame) {
  Joints joints{};
  for (int j = 0; j < stream::kJointCount; ++j) {
    for (int a = 0; a < stream::kAxisCount; ++a) {
      const std::string slot = frame.substr(stream::slot_offset(j, a), stream::kSlotSize);
      const std::size_t comma = slot.find(',');
      EXPECT_NE(comma, std::string::npos) << stream::kJointNames[j] << " " << a;
      EXPECT_EQ(slot.find_first_not_of('\0', comma + 1), std::string::npos) << slot;
      const std::string text = slot.substr(0, comma);
      EXPECT_EQ(text.size() - text.find('.'), 4U) << "three decimals: " << text;
      joints[static_cast<std::size_t>(j)][static_cast<std::size_t>(a)] =
          std::strtod(text.c_str(), nullptr);
    }
  }
  return joints;
}

double distance(const std::array<double, 3>& p, const std::array<double, 3>& q) {
  return std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) +
                   (p[2] - q[2]) * (p[2] - q[2]));
}

// Frame n of motion against the joints want, in metres: each value its slot shows within the
// rounding to the thousandth, from sines good to a millionth, and motion_thousandths its slot.
::testing::AssertionResult follows(const stream::Motion& motion, std::uint64_t n,
                                   const BodyPositions& want) {
  const Joints got = joints_of(frame_of(motion, n));
  for (std::size_t j = 0; j < got.size(); ++j) {
    for (std::size_t a = 0; a < 3; ++a) {
      const long slot = std::lround(got[j][a] * 1000);
      if (std::abs(got[j][a] - want[j][a]) > 0.000501 ||
          stream::motion_thousandths(motion, n, static_cast<int>(j), static_cast<int>(a)) != slot) {
        return ::testing::AssertionFailure()
               << motion.name << " frame " << n << " " << stream::kJointNames[j] << " axis " << a
               << ": " << got[j][a] << " where the formula gives " << want[j][a];
      }
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(HumanMotion, EveryFrameFollowsTheDocumentedFormula) {
  for (const Human& human : humans()) {
    const std::uint64_t period = human.documented->period;
    EXPECT_EQ(stream::motion_period(human.motion), period) << human.motion.name;
    std::vector<std::uint64_t> frames;
    for (std::uint64_t n = 0; n < period; ++n) frames.push_back(n);
    // It repeats after its period, however far a connection has got.
    for (const std::uint64_t n : {std::uint64_t{period + 1}, std::uint64_t{1000},
                                  std::uint64_t{(1ULL << 40U) + 7}, ~std::uint64_t{0}})
      frames.push_back(n);
    for (const std::uint64_t n : frames) {
      ASSERT_TRUE(follows(human.motion, n, expected_body_frame(*human.documented, n)));
    }
  }
}

// Each person lifted and turned as a whole, as a motion of the table may be: the documented
// formulas with the lift and the turn, every frame, at turns all round and lifts of none, of
// some and below the floor, which is none.
TEST(HumanMotion, TheWholeBodyLiftsAndTurnsAsDocumented) {
  struct Moved {
    int turn;
    int lift;  // millimetres
  };
  std::vector<Moved> moves;
  for (int turn = -45; turn < 360; turn += 7) moves.push_back({turn, (turn * 11) % 400 - 40});
  moves.push_back({359, 1});
  for (const Human& human : humans()) {
    for (const Moved& moved : moves) {
      stream::BodyMotion body = *human.motion.body;
      body.turn = stream::constant(moved.turn);
      body.lift = stream::constant(moved.lift);
      stream::Motion motion = human.motion;
      motion.body = &body;
      for (std::uint64_t n = 0; n < human.documented->period; ++n) {
        expected_body::Angles angles = human.documented->angles(n);
        angles.turn = moved.turn;
        angles.lift = std::max(0, moved.lift) / 1000.0;
        ASSERT_TRUE(follows(motion, n, expected_body::positions(angles)))
            << "turned " << moved.turn << ", lifted " << moved.lift;
      }
    }
  }
}

TEST(HumanMotion, EveryBoneKeepsItsLengthInEveryFrame) {
  // The bones and their lengths in metres, from the skeleton's table in docs/motions.md.
  struct Bone {
    int from;
    int to;
    double length;
  };
  const double torso_shoulder = std::sqrt(0.227 * 0.227 + 0.252 * 0.252);
  const double torso_hip = std::sqrt(0.167 * 0.167 + 0.252 * 0.252);
  const Bone bones[] = {{0, 1, 0.457},  {1, 2, torso_shoulder}, {1, 3, torso_shoulder},
                        {2, 4, 0.326},  {3, 5, 0.326},          {4, 6, 0.256},
                        {5, 7, 0.256},  {1, 8, torso_hip},      {1, 9, torso_hip},
                        {8, 10, 0.429}, {9, 11, 0.429},         {10, 12, 0.431},
                        {11, 13, 0.431}};
  for (const Human& human : humans()) {
    for (std::uint64_t n = 0; n < human.documented->period; ++n) {
      const Joints joints = joints_of(frame_of(human.motion, n));
      for (const Bone& bone : bones) {
        EXPECT_NEAR(distance(joints[static_cast<std::size_t>(bone.from)],
                             joints[static_cast<std::size_t>(bone.to)]),
                    bone.length, 0.002)
            << human.motion.name << " frame " << n << ": " << stream::kJointNames[bone.from]
            << " to " << stream::kJointNames[bone.to];
      }
    }
  }
}

// What docs/motions.md says of the person, slot by slot and joint by joint.
TEST(HumanMotion, StandsFacingTheSensorAsDocumented) {
  const std::string stand = frame_of(named("stand"), 0);
  // head, torso and the right shoulder, worked out by hand from the skeleton's table.
  EXPECT_EQ(stand.substr(0, 72), std::string("0.000,\0\0"
                                             "1.634,\0\0"
                                             "2.000,\0\0"
                                             "0.000,\0\0"
                                             "1.177,\0\0"
                                             "2.000,\0\0"
                                             "-0.227,\0"
                                             "1.429,\0\0"
                                             "2.000,\0\0",
                                             72));
  const Joints j = joints_of(stand);
  EXPECT_DOUBLE_EQ(j[12][1], 0.068) << "the left ankle stands 0.068 above the floor";
  EXPECT_DOUBLE_EQ(j[13][1], 0.068);
  for (int k = 2; k < 14; k += 2) {
    EXPECT_LT(j[static_cast<std::size_t>(k)][0], 0) << "left at smaller x";
    EXPECT_DOUBLE_EQ(j[static_cast<std::size_t>(k)][0], -j[static_cast<std::size_t>(k + 1)][0])
        << "mirrored";
  }
  EXPECT_NEAR(j[1][1], (j[3][1] + j[9][1]) / 2, 0.0015) << "torso halfway up the spine";
  EXPECT_LT(j[6][2], 2.0) << "the hands hang a little forward, towards the sensor";
}

TEST(HumanMotion, WalkKeepsTheLowerFootOnTheFloorAndTheArmsOpposite) {
  double highest_foot = 0;
  for (std::uint64_t n = 0; n < 36; ++n) {
    const Joints j = joints_of(frame_of(named("walk"), n));
    EXPECT_DOUBLE_EQ(std::min(j[12][1], j[13][1]), 0.068) << n;
    highest_foot = std::max(highest_foot, std::max(j[12][1], j[13][1]));
    EXPECT_NEAR((j[8][2] + j[9][2]) / 2, 2.0, 1e-9) << "the pelvis stays put";
    // Each hand is forward (smaller z) when its foot is back, away from where they cross.
    if (std::abs(j[12][2] - j[13][2]) > 0.2 && std::abs(j[6][2] - j[7][2]) > 0.05) {
      EXPECT_EQ(j[12][2]<j[13][2], j[6][2]> j[7][2]) << n;
    }
  }
  EXPECT_GT(highest_foot, 0.2) << "a foot swings clear of the floor";
  const Joints first = joints_of(frame_of(named("walk"), 0));
  EXPECT_LT(first[12][2], first[13][2]) << "frame 0: the left heel strikes, ahead";
}

TEST(HumanMotion, WaveHoldsTheRightHandAboveTheShoulder) {
  double least_x = 10;
  double most_x = -10;
  for (std::uint64_t n = 0; n < 20; ++n) {
    const Joints j = joints_of(frame_of(named("wave"), n));
    EXPECT_GT(j[7][1], j[0][1]) << "the right hand above the head, frame " << n;
    EXPECT_GT(j[5][1], j[3][1]) << "the right elbow above its shoulder";
    least_x = std::min(least_x, j[7][0]);
    most_x = std::max(most_x, j[7][0]);
  }
  EXPECT_GT(most_x - least_x, 0.15) << "it waves from side to side";
}

TEST(HumanMotion, SquatGoesDownOverPlantedFeet) {
  const Joints top = joints_of(frame_of(named("squat"), 0));
  const Joints bottom = joints_of(frame_of(named("squat"), 45));
  for (std::uint64_t n = 0; n < 90; ++n) {
    const Joints j = joints_of(frame_of(named("squat"), n));
    for (std::size_t k = 12; k < 14; ++k) EXPECT_EQ(j[k], top[k]) << "the feet stay, frame " << n;
    EXPECT_GE(j[8][1], bottom[8][1]) << "the hips are lowest at frame 45";
  }
  EXPECT_LT(bottom[8][1], 0.5) << "thighs near level";
  EXPECT_LT(bottom[10][2], bottom[12][2]) << "knees forward of the ankles";
  EXPECT_GT(bottom[8][2], bottom[12][2]) << "hips back behind them";
}

// A recording written out by hand: the header, then a time and a frame.
const std::string kHeader("JOINTREC\x01\0\0\0\x50\x01\0\0", 16);
const std::string kTime(std::string("\x08\x07\x06\x05\x04\x03\x02\x01", 8));  // 0x0102030405060708

TEST(Recording, IsWrittenAsDocumented) {
  EXPECT_EQ(stream::recording_header(), kHeader);
  EXPECT_EQ(stream::recording_entry(0x0102030405060708ULL, kFrame.data()), kTime + kFrame);

  const TempFile file("recording", "", testing::TempDir());
  ASSERT_FALSE(file.path().empty());
  {
    stream::RecordingWriter writer;
    ASSERT_TRUE(writer.open(file.path().c_str()));
    ASSERT_TRUE(writer.write(0x0102030405060708ULL, kFrame.data()));
    ASSERT_TRUE(writer.write(0x0102030405060709ULL, kFrame.data()));
    ASSERT_TRUE(writer.close());
  }
  std::string second = kTime;
  second[0] = '\x09';
  EXPECT_EQ(file_bytes(file.path()), kHeader + kTime + kFrame + second + kFrame);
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

// A writer is held to what the reader and a replay take: 6,242,684 entries of 344 bytes after
// the 16-byte header fit in 2 GiB, one more does not; a frame may come 10^15 us after the
// first, not one more.
TEST(Recording, AWriterIsBoundByWhatAReplayTakes) {
  stream::RecordingBounds bytes;
  std::string error;
  for (int i = 0; i < 6242684; ++i) ASSERT_TRUE(bytes.admit(0, error)) << i << ": " << error;
  EXPECT_FALSE(bytes.admit(0, error));
  EXPECT_EQ(error,
            "frame 6242685: the recording goes on past 2147483648 bytes, the most a replay holds");
  stream::RecordingBounds times;
  EXPECT_TRUE(times.admit(5, error));
  EXPECT_TRUE(times.admit(1000000000000005, error)) << error;
  EXPECT_FALSE(times.admit(1000000000000006, error));
  EXPECT_EQ(error,
            "frame 3 comes 1000000000000001 microseconds after the first, past the "
            "1000000000000000 (31 years) that a replay reaches");
}

TEST(Recording, AFileThatIsNotThereIsNamedSo) {
  stream::Recording recording;
  std::string error;
  EXPECT_FALSE(stream::load_recording("/nonexistent/recording", recording, error));
  EXPECT_EQ(error.rfind("cannot open it: ", 0), 0U) << error;
}

TEST(Recording, ADirectoryIsRefusedWithTheReason) {
  stream::Recording recording;
  std::string error;
  EXPECT_FALSE(stream::load_recording(testing::TempDir().c_str(), recording, error));
#ifdef _WIN32
  EXPECT_EQ(error.rfind("cannot open it: ", 0), 0U) << error;
#else
  EXPECT_EQ(error, "cannot read it: Is a directory");
#endif
}

#ifndef _WIN32
// A source that never ends, here a pipe fed good entries for as long as it is read, is
// refused once it passes the bound, which a test may set lower.
TEST(Recording, AnEndlessSourceIsRefusedAtTheBound) {
  // A name of the case's own, made by mkstemp, for the pipe made in the plain file's place.
  const std::string path = new_temp_file("endless", testing::TempDir());
  ASSERT_FALSE(path.empty());
  std::remove(path.c_str());
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
  // The writer learns that the reader has gone from a failed write, not from SIGPIPE.
  const auto old_handler = std::signal(SIGPIPE, SIG_IGN);
  std::thread writer([&path] {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return;
    const std::string entry = kTime + kFrame;
    bool open = std::fwrite(kHeader.data(), 1, kHeader.size(), out) == kHeader.size();
    while (open) open = std::fwrite(entry.data(), 1, entry.size(), out) == entry.size();
    (void)std::fclose(out);  // ignored: the reader has gone, which is the point
  });
  stream::Recording recording;
  std::string error;
  EXPECT_FALSE(stream::load_recording(path.c_str(), recording, error, 1U << 20U));
  writer.join();
  std::signal(SIGPIPE, old_handler);
  std::remove(path.c_str());
  EXPECT_EQ(error.rfind("byte 1048576: the recording goes on past 1048576 bytes", 0), 0U) << error;
  EXPECT_EQ(recording.count(), 0U) << "a refused file gives no frame";
}
#endif

// A recording the reader must refuse, the bytes of it, and the whole message it must give.
struct RecordingRefusal {
  const char* name;
  std::string bytes;
  std::string error;
};

PRINT_ROW_AS_ITS_NAME(RecordingRefusal)

class RecordingRefusals : public ::testing::TestWithParam<RecordingRefusal> {};

TEST_P(RecordingRefusals, NameTheByteAndLeaveNoFrame) {
  const RecordingRefusal& r = GetParam();
  stream::Recording recording;
  recording.microseconds.push_back(1);  // so that a result left behind shows
  std::string error;
  EXPECT_FALSE(stream::parse_recording(r.bytes, recording, error));
  EXPECT_EQ(error, r.error);
  EXPECT_EQ(recording.count(), 0U) << "a refused file gives no frame";
}

// Three entries at 5, 105 and 305 ms, each time written out little-endian by hand.
const std::string kEntry1 = std::string("\x88\x13\0\0\0\0\0\0", 8) + kFrame;
const std::string kEntry2 = std::string("\x28\x9a\x01\0\0\0\0\0", 8) + kFrame;
const std::string kEntry3 = std::string("\x68\xa7\x04\0\0\0\0\0", 8) + kFrame;
const std::string kThree = kHeader + kEntry1 + kEntry2 + kEntry3;

INSTANTIATE_TEST_SUITE_P(
    Recording, RecordingRefusals,
    ::testing::Values(
        RecordingRefusal{"NotARecording", "JOINTRE!" + kThree.substr(8),
                         "byte 0: not a joint stream recording (it does not begin with JOINTREC)"},
        RecordingRefusal{"Empty", "",
                         "byte 0: the file ends inside the 16-byte header of a joint stream "
                         "recording"},
        RecordingRefusal{"ShortHeader", kThree.substr(0, 10),
                         "byte 10: the file ends inside the 16-byte header of a joint stream "
                         "recording"},
        RecordingRefusal{"OtherVersion", kThree.substr(0, 8) + '\x02' + kThree.substr(9),
                         "byte 8: recording version 2, where only 1 is known"},
        RecordingRefusal{"OtherFrameSize", kThree.substr(0, 12) + '\x51' + kThree.substr(13),
                         "byte 12: frames of 337 bytes, where a frame has 336"},
        RecordingRefusal{"NoFrame", kHeader, "byte 16: the recording holds no frame"},
        RecordingRefusal{"CutInATime", kHeader + kEntry1 + kEntry2.substr(0, 5),
                         "byte 360: frame 2 is cut short: 5 of its 344 bytes are there"},
        RecordingRefusal{"CutInAFrame", kThree.substr(0, kThree.size() - 1),
                         "byte 704: frame 3 is cut short: 343 of its 344 bytes are there"},
        RecordingRefusal{"TimeGoingBack", kHeader + kEntry1 + kEntry3 + kEntry2,
                         "byte 704: frame 3 has an earlier time than frame 2"}),
    CaseName());

}  // namespace
