// joint_convert's black-box suite: BVH files, recordings and spreadsheets written out by hand,
// each converted by the program under test and held to what the help and docs/motions.md say,
// byte for byte; every malformed input refused with its place and status 2, leaving nothing
// behind. Run for the Windows build too, under Wine, as the command after "--".
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "case_name.h"
#include "child_process.h"
#include "expected_frame.h"
#include "file_bytes.h"
#include "recording_bytes.h"
#include "suite_command_line.h"
#include "temp_folder.h"
#include "test_limits.h"

namespace {

std::vector<std::string> convert_command;
bool windows = false;

constexpr int kDone = 0;
constexpr int kBadInput = 2;
constexpr int kOutputLost = 3;

struct ConvertRun {
  int status = -1;
  std::string out;
  std::string err;  // with Windows' CR LF line ends made LF
};

ConvertRun run_convert(const std::vector<std::string>& args) {
  std::vector<std::string> command(convert_command);
  command.insert(command.end(), args.begin(), args.end());
  ChildProcess process(command);
  ConvertRun run;
  const int wait_status = process.wait_for_exit(kEndLimit);
  if (wait_status != -1 && WIFEXITED(wait_status)) run.status = WEXITSTATUS(wait_status);
  run.out = process.standard_output();
  run.err = process.standard_error();
  run.err.erase(std::remove(run.err.begin(), run.err.end(), '\r'), run.err.end());
  run.out.erase(std::remove(run.out.begin(), run.out.end(), '\r'), run.out.end());
  return run;
}

// The fixed frame with its slots from slot on replaced by those of bytes.
std::string frame_with(std::size_t slot, const std::string& bytes) {
  std::string frame = kFrame;
  frame.replace(slot * 8, bytes.size(), bytes);
  return frame;
}

// Slots a recording may hold: those the rules allow at their edges, and bytes that are none.
const std::string kOddSlots(
    "nan,\0\0\0\0"   // head x
    "-nan,\0\0\0"    // head y
    "1000000\0"      // head z: cut before its point
    "99999.9\0"      // torso x: a text no float gives back
    "x.101,\0\0"     // torso y: damaged
    "a\"b\\\0c\0\0"  // torso z: a quote, a backslash, a zero byte inside
    "\n\r\x01\xff,\0\0\0"
    "12345678"  // left_shoulder y: no zero byte at all
    "\0\0\0\0\0\0\0\0"
    "-0.000,\0"  // right_shoulder x
    "123456.\0"
    "inf,\0\0\0\0",
    96);

// CSV's header: the names of the columns, as the help gives them.
std::string csv_header() {
  std::string line = "time_us";
  for (const char* joint : {"head", "torso", "left_shoulder", "right_shoulder", "left_elbow",
                            "right_elbow", "left_hand", "right_hand", "left_hip", "right_hip",
                            "left_knee", "right_knee", "left_foot", "right_foot"}) {
    for (const char* axis : {"_x", "_y", "_z"}) line += std::string(",") + joint + axis;
  }
  return line;
}

// The fixed pose's fields after the first n, as they stand in a CSV row.
std::string fixed_fields_from(int n) {
  std::string fields;
  for (int slot = n; slot < 42; ++slot) {
    fields += "," + std::to_string(slot / 3) + "." + std::to_string((slot % 3 + 1) * 101);
  }
  return fields;
}

TEST(ToCsv, EachSlotAsItStandsAndTheRestQuoted) {
  const TempFolder folder;
  const std::string input =
      folder.file("odd.jrec", recording({frame_with(0, kOddSlots), kFrame}, {0, 1234567890123}));
  const ConvertRun run = run_convert({input, "-o", folder.path("odd.csv")});
  ASSERT_EQ(run.status, kDone) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(file_bytes(folder.path("odd.csv")),
            csv_header() + "\n" +
                "0,nan,-nan,1000000,99999.9,\"x.101,\",\"a\"\"b\\\\\\0c\",\"\\n\\x0d\\x01\\xff,\","
                "\"12345678\",\"\",-0.000,123456.,inf" +
                fixed_fields_from(12) + "\n1234567890123" + fixed_fields_from(0) + "\n");
}

TEST(ToCsv, AndBackIsTheSameRecordingByteForByte) {
  const TempFolder folder;
  // The last frame as late after the first as a replay reaches.
  const std::string bytes = recording({frame_with(0, kOddSlots), kFrame, frame_with(30, kOddSlots)},
                                      {7, 7, 1000000000000007});
  const std::string input = folder.file("odd.jrec", bytes);
  ASSERT_EQ(run_convert({input, "-o", folder.path("odd.csv")}).status, kDone);
  const ConvertRun back = run_convert({folder.path("odd.csv"), "-o", folder.path("back.jrec")});
  ASSERT_EQ(back.status, kDone) << back.err;
  EXPECT_EQ(file_bytes(folder.path("back.jrec")), bytes);
  // The samples too: the motions' frames as a player sends them.
  for (const char* sample : {"walk.jrec", "squat.jrec", "converted_bvh.jrec"}) {
    const std::string path = std::string(JOINT_SOURCE_DIR) + "/samples/" + sample;
    ASSERT_EQ(run_convert({path, "-o", folder.path("sample.csv")}).status, kDone) << sample;
    ASSERT_EQ(run_convert({folder.path("sample.csv"), "-o", folder.path("sample.jrec")}).status,
              kDone);
    EXPECT_EQ(file_bytes(folder.path("sample.jrec")), file_bytes(path)) << sample;
  }
}

TEST(FromCsv, OtherNumbersGoThroughTheSlotCode) {
  const TempFolder folder;
  // A field the slot rules allow stays as it stands; any other number is the slot of its
  // nearest float; a quoted field is the bytes it shows.
  const std::string csv = csv_header() + "\r\n" +
                          R"(5,0.1,1e3,-0,2.5000,99999.94,123456789,"0.101","x\x01",1.000)" +
                          fixed_fields_from(9) + "\r\n";
  const ConvertRun run =
      run_convert({folder.file("plain.csv", csv), "-o", folder.path("plain.jrec")});
  ASSERT_EQ(run.status, kDone) << run.err;
  EXPECT_EQ(file_bytes(folder.path("plain.jrec")),
            recording({frame_with(0, std::string("0.100,\0\0"
                                                 "1000.00\0"
                                                 "-0.000,\0"
                                                 "2.500,\0\0"
                                                 "99999.9\0"
                                                 "1234567\0"
                                                 "0.101\0\0\0"
                                                 "x\x01\0\0\0\0\0\0"
                                                 "1.000,\0\0",
                                                 72))},
                      {5}));
}

TEST(ToJsonLines, ValuesAsTheClientShowsThemAndTextsBeside) {
  const TempFolder folder;
  const std::string frame = frame_with(0, std::string("nan,\0\0\0\0"
                                                      "1000000\0"
                                                      "-1.500,\0"
                                                      "x.1\"1,\0\0",
                                                      32));
  const std::string input = folder.file("one.jrec", recording({frame}, {33333}));
  const ConvertRun run = run_convert({input, "-o", folder.path("one.jsonl")});
  ASSERT_EQ(run.status, kDone) << run.err;
  std::string values;
  std::string texts;
  const char* joints[] = {"head",       "torso",       "left_shoulder", "right_shoulder",
                          "left_elbow", "right_elbow", "left_hand",     "right_hand",
                          "left_hip",   "right_hip",   "left_knee",     "right_knee",
                          "left_foot",  "right_foot"};
  for (int j = 2; j < 14; ++j) {
    const std::string k = std::to_string(j);
    const std::string name = std::string(",\"") + joints[j] + "\":[";
    values.append(name).append(k + ".101,").append(k + ".202,").append(k + ".303]");
    texts.append(name).append("\"" + k + ".101\",").append("\"" + k + ".202\",");
    texts.append("\"" + k + ".303\"]");
  }
  EXPECT_EQ(file_bytes(folder.path("one.jsonl")),
            "{\"time_us\":33333,\"head\":[null,null,-1.5],\"torso\":[null,1.202,1.303]" + values +
                ",\"texts\":{\"head\":[\"nan\",\"1000000\",\"-1.500\"],"
                "\"torso\":[\"x.1\\\\\\\"1,\",\"1.202\",\"1.303\"]" +
                texts + "}}\n");
}

// A capture whose slots take more values than the outputs keep made at once: every slot of
// every frame a value of its own, in whole thousandths, each line still as the help says.
TEST(ToJsonLines, AndCsvHoldEveryValueOfALongCapture) {
  const TempFolder folder;
  constexpr int kFrames = 1700;  // 71,400 values
  const char* joints[] = {"head",       "torso",       "left_shoulder", "right_shoulder",
                          "left_elbow", "right_elbow", "left_hand",     "right_hand",
                          "left_hip",   "right_hip",   "left_knee",     "right_knee",
                          "left_foot",  "right_foot"};
  std::vector<std::string> frames;
  std::vector<std::uint64_t> times;
  std::string csv = csv_header() + "\n";
  std::string json;
  for (int f = 0; f < kFrames; ++f) {
    std::string frame;
    std::string values;
    std::string texts;
    csv += std::to_string(f);
    for (int slot = 0; slot < 42; ++slot) {
      const int thousandths = (f * 42 + slot) * 7;  // up to 499.793
      char text[16];
      std::snprintf(text, sizeof text, "%d.%03d", thousandths / 1000, thousandths % 1000);
      // The "%.3f," text cut to 7 characters, as a slot holds it: 123.456 without its comma.
      std::string slot_bytes = (std::string(text) + ",").substr(0, 7);
      slot_bytes.resize(8, '\0');
      frame += slot_bytes;
      csv += std::string(",") + text;
      // JSON's number: the shortest text of the same double, at least one decimal.
      std::string number = text;
      while (number.back() == '0' && number[number.size() - 2] != '.') number.pop_back();
      const char* open = slot % 3 == 0 ? ",\"" : ",";
      if (slot % 3 == 0) {
        values.append(open).append(joints[slot / 3]).append("\":[");
        texts.append(slot == 0 ? "\"" : ",\"").append(joints[slot / 3]).append("\":[");
      }
      values.append(slot % 3 == 0 ? "" : ",").append(number);
      texts.append(slot % 3 == 0 ? "\"" : ",\"").append(text).append("\"");
      if (slot % 3 == 2) {
        values += "]";
        texts += "]";
      }
    }
    csv += "\n";
    json.append("{\"time_us\":").append(std::to_string(f)).append(values);
    json.append(",\"texts\":{").append(texts).append("}}\n");
    frames.push_back(frame);
    times.push_back(static_cast<std::uint64_t>(f));
  }
  const std::string input = folder.file("long.jrec", recording(frames, times));
  ASSERT_EQ(run_convert({input, "-o", folder.path("long.jsonl")}).status, kDone);
  ASSERT_EQ(run_convert({input, "-o", folder.path("long.csv")}).status, kDone);
  EXPECT_EQ(file_bytes(folder.path("long.jsonl")), json);
  EXPECT_EQ(file_bytes(folder.path("long.csv")), csv);
}

// A skeleton with every joint the aliases know, in centimetres: frame 0 stands at rest, frame
// 1 is moved 10 cm along +z, turned a quarter about y, and the left arm raised a quarter
// about its z.
std::string bvh(const std::string& left_arm_channels, const std::string& frame_lines) {
  return "HIERARCHY\n"
         "ROOT Hips\n{\n  OFFSET 0 0 0\n"
         "  CHANNELS 6 Xposition Yposition Zposition Zrotation Xrotation Yrotation\n"
         "  JOINT Spine\n  {\n    OFFSET 0 10 0\n    CHANNELS 3 Zrotation Xrotation Yrotation\n"
         "    JOINT Chest\n    {\n      OFFSET 0 20 0\n      CHANNELS 0\n"
         "      JOINT Neck\n      {\n        OFFSET 0 20 0\n        CHANNELS 0\n"
         "        JOINT Head\n        {\n          OFFSET 0 10 0\n          CHANNELS 0\n"
         "          End Site\n          {\n            OFFSET 0 20 0\n          }\n"
         "        }\n      }\n"
         "      JOINT LeftShoulder\n      {\n        OFFSET 5 15 0\n        CHANNELS 0\n"
         "        JOINT LeftArm\n        {\n          OFFSET 10 0 0\n          CHANNELS 3 " +
         left_arm_channels +
         "\n"
         "          JOINT LeftForeArm\n          {\n            OFFSET 30 0 0\n"
         "            CHANNELS 0\n"
         "            JOINT LeftHand\n            {\n              OFFSET 25 0 0\n"
         "              CHANNELS 0\n            }\n          }\n        }\n      }\n"
         "      JOINT RightShoulder\n      {\n        OFFSET -5 15 0\n        CHANNELS 0\n"
         "        JOINT RightArm\n        {\n          OFFSET -10 0 0\n          CHANNELS 0\n"
         "          JOINT RightForeArm\n          {\n            OFFSET -30 0 0\n"
         "            CHANNELS 0\n"
         "            JOINT RightHand\n            {\n              OFFSET -25 0 0\n"
         "              CHANNELS 0\n            }\n          }\n        }\n      }\n"
         "    }\n  }\n"
         "  JOINT LeftUpLeg\n  {\n    OFFSET 10 0 0\n    CHANNELS 0\n"
         "    JOINT LeftLeg\n    {\n      OFFSET 0 -45 0\n      CHANNELS 0\n"
         "      JOINT LeftFoot\n      {\n        OFFSET 0 -45 0\n        CHANNELS 0\n"
         "      }\n    }\n  }\n"
         "  JOINT RightUpLeg\n  {\n    OFFSET -10 0 0\n    CHANNELS 0\n"
         "    JOINT RightLeg\n    {\n      OFFSET 0 -45 0\n      CHANNELS 0\n"
         "      JOINT RightFoot\n      {\n        OFFSET 0 -45 0\n        CHANNELS 0\n"
         "      }\n    }\n  }\n"
         "}\n"
         "MOTION\nFrames: 2\nFrame Time: 0.04\n" +
         frame_lines;
}
const std::string kTwoFrames =
    "0 100 0 0 0 0 0 0 0 0 0 0\n"
    "0 100 10 0 0 90 0 0 0 90 0 0\n";

// A frame from its joints' texts, x, y and z each, in frame order.
std::string frame_of(const std::vector<const char*>& texts) {
  std::string frame;
  for (const char* text : texts) {
    std::string slot = std::string(text) + ",";
    slot.resize(8, '\0');
    frame += slot;
  }
  return frame;
}

TEST(FromBvh, JointsPlacedAsTheHelpSays) {
  const TempFolder folder;
  const std::string input =
      folder.file("rest.bvh", bvh("Zrotation Yrotation Xrotation", kTwoFrames));
  const ConvertRun run = run_convert({input, "-o", folder.path("rest.jrec"), "--scale", "0.01"});
  ASSERT_EQ(run.status, kDone) << run.err;
  // Worked out by hand: scaled to metres, x and z negated, 2 m added to z. The head halfway
  // from its joint to the end of its bone; the torso the lower of the spine's two joints
  // below the neck, Spine. Frame 1 is at its Frame Time.
  const std::string rest =
      frame_of({"0.000",  "1.700", "2.000", "0.000",  "1.100", "2.000", "-0.150", "1.450", "2.000",
                "0.150",  "1.450", "2.000", "-0.450", "1.450", "2.000", "0.450",  "1.450", "2.000",
                "-0.700", "1.450", "2.000", "0.700",  "1.450", "2.000", "-0.100", "1.000", "2.000",
                "0.100",  "1.000", "2.000", "-0.100", "0.550", "2.000", "0.100",  "0.550", "2.000",
                "-0.100", "0.100", "2.000", "0.100",  "0.100", "2.000"});
  const std::string bytes = file_bytes(folder.path("rest.jrec"));
  ASSERT_EQ(bytes.size(), 16U + 2 * 344);
  EXPECT_EQ(bytes.substr(0, 16 + 344), recording({rest}, {0}));
  EXPECT_EQ(bytes.substr(16 + 344, 8), std::string("\x40\x9c\0\0\0\0\0\0", 8)) << "40000 us";

  // The hips' quarter turn about y takes the file's +x to -z: the person's left faces away
  // from the sensor; the left arm, turned a quarter about its z, points up. At x = 0.5, so
  // that the sines' last bits show in no sign.
  ASSERT_EQ(run_convert(
                {input, "-o", folder.path("turned.jrec"), "--scale", "0.01", "--origin", "0.5,0,2"})
                .status,
            kDone);
  const std::string turned =
      frame_of({"0.500", "1.700", "1.900", "0.500", "1.100", "1.900", "0.500", "1.450", "2.050",
                "0.500", "1.450", "1.750", "0.500", "1.750", "2.050", "0.500", "1.450", "1.450",
                "0.500", "2.000", "2.050", "0.500", "1.450", "1.200", "0.500", "1.000", "2.000",
                "0.500", "1.000", "1.800", "0.500", "0.550", "2.000", "0.500", "0.550", "1.800",
                "0.500", "0.100", "2.000", "0.500", "0.100", "1.800"});
  EXPECT_EQ(file_bytes(folder.path("turned.jrec")).substr(16 + 344 + 8), turned);

  // Without the turn, at another origin: the file's own axes, moved.
  ASSERT_EQ(run_convert({input, "-o", folder.path("own.jrec"), "--scale", "0.01", "--no-turn",
                         "--origin", "1,-0.5,0.25"})
                .status,
            kDone);
  const std::string own = file_bytes(folder.path("own.jrec"));
  ASSERT_EQ(own.size(), 16U + 2 * 344);
  EXPECT_EQ(own.substr(16 + 8, 24), frame_of({"1.000", "1.200", "0.250"})) << "head, frame 0";
  EXPECT_EQ(own.substr(16 + 8 + 2 * 24, 24), frame_of({"1.150", "0.950", "0.250"}))
      << "left_shoulder, frame 0: on the file's +x side";
}

TEST(FromBvh, EachJointsChannelsTurnInTheirOwnOrder) {
  // The same two turns in two orders put the left elbow in two places: Z then Y turns the
  // forearm's bone (30, 0, 0) to (0, 0, -30), Y then Z to (0, 30, 0).
  const TempFolder folder;
  const std::string frame = "0 100 0 0 0 0 0 0 0 90 90 0\n0 100 0 0 0 0 0 0 0 90 90 0\n";
  for (const auto& [channels, elbow] :
       {std::pair<const char*, std::string>{"Zrotation Yrotation Xrotation",
                                            frame_of({"-0.150", "1.450", "2.300"})},
        {"Yrotation Zrotation Xrotation", frame_of({"-0.150", "1.750", "2.000"})}}) {
    const std::string input = folder.file("order.bvh", bvh(channels, frame));
    ASSERT_EQ(run_convert({input, "-o", folder.path("order.jrec"), "--scale", "0.01"}).status,
              kDone);
    EXPECT_EQ(file_bytes(folder.path("order.jrec")).substr(16 + 8 + 4 * 24, 24), elbow) << channels;
  }
}

TEST(FromBvh, MappedJointsAndMissingOnes) {
  const TempFolder folder;
  const std::string input =
      folder.file("rest.bvh", bvh("Zrotation Yrotation Xrotation", kTwoFrames));
  const ConvertRun mapped = run_convert({input, "-o", folder.path("mapped.jrec"), "--scale", "0.01",
                                         "--map", "torso=Chest", "--map", "left_hand=LeftForeArm"});
  ASSERT_EQ(mapped.status, kDone) << mapped.err;
  const std::string bytes = file_bytes(folder.path("mapped.jrec"));
  EXPECT_EQ(bytes.substr(24 + 24, 24), frame_of({"0.000", "1.300", "2.000"})) << "Chest";
  EXPECT_EQ(bytes.substr(24 + 6 * 24, 24), frame_of({"-0.450", "1.450", "2.000"}));

  std::string renamed = bvh("Zrotation Yrotation Xrotation", kTwoFrames);
  renamed.replace(renamed.find("LeftLeg"), 7, "LeftShin2");
  renamed.replace(renamed.find("JOINT Head"), 10, "JOINT Skull");
  const std::string broken = folder.file("broken.bvh", renamed);
  const ConvertRun run =
      run_convert({broken, "-o", folder.path("broken.jrec"), "--map", "left_hand=Paw"});
  EXPECT_EQ(run.status, kBadInput);
  EXPECT_EQ(run.err,
            "joint_convert: " + broken +
                ": no joint for left_hand (--map left_hand=Paw: the file has no joint of that "
                "name), head (none of Head, Bip01 Head; name it with --map head=NAME), left_knee "
                "(none of LeftLeg, LeftLowLeg, LeftLowerLeg, LeftKnee, LeftShin, lShin, Bip01 L "
                "Calf; name it with --map left_knee=NAME)\n");
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"broken.bvh", "mapped.jrec", "rest.bvh"}));

  // A spine of neck joints alone has no middle to stand for the torso.
  std::string necks = bvh("Zrotation Yrotation Xrotation", kTwoFrames);
  necks.replace(necks.find("JOINT Spine\n"), 12, "JOINT NeckLow\n");
  necks.replace(necks.find("JOINT Chest\n"), 12, "JOINT NeckMid\n");
  const std::string spineless = folder.file("necks.bvh", necks);
  const ConvertRun no_torso = run_convert({spineless, "-o", folder.path("necks.jrec")});
  EXPECT_EQ(no_torso.status, kBadInput);
  EXPECT_EQ(no_torso.err, "joint_convert: " + spineless +
                              ": no joint for torso (no spine joint between the hips' joint and "
                              "the head; name it with --map torso=NAME)\n");
  EXPECT_EQ(
      run_convert({spineless, "-o", folder.path("necks.jrec"), "--map", "torso=NeckLow"}).status,
      kDone);
}

// An input the program must refuse: where, and why.
struct Refusal {
  const char* name;
  const char* file;  // its name, whose ending says its kind
  std::string text;
  std::string says;  // after "joint_convert: PATH: "
};

PRINT_ROW_AS_ITS_NAME(Refusal)

class Refusals : public ::testing::TestWithParam<Refusal> {};

TEST_P(Refusals, NameTheirPlaceWithStatus2AndLeaveNoFile) {
  const Refusal& r = GetParam();
  const TempFolder folder;
  const std::string input = folder.file(r.file, r.text);
  // The output exists already: a refused input leaves it as it was.
  const std::string output = folder.file("out.jrec", "before");
  const ConvertRun run = run_convert({input, "-o", output});
  EXPECT_EQ(run.status, kBadInput);
  EXPECT_EQ(run.err, "joint_convert: " + input + ": " + r.says + "\n");
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(file_bytes(output), "before");
  std::vector<std::string> left{"out.jrec", r.file};
  std::sort(left.begin(), left.end());
  EXPECT_EQ(folder.names(), left) << "nothing but the input and the old output";
}

const std::string kGoodBvh = bvh("Zrotation Yrotation Xrotation", kTwoFrames);
// kGoodBvh with its first from replaced by to.
std::string bvh_with(const std::string& from, const std::string& to) {
  std::string text = kGoodBvh;
  text.replace(text.find(from), from.size(), to);
  return text;
}
// The line the frames start on in kGoodBvh.
const std::size_t kFirstFrameLine =
    static_cast<std::size_t>(std::count(kGoodBvh.begin(), kGoodBvh.end(), '\n')) - 1;
std::string frame_line(std::size_t offset) {
  return "line " + std::to_string(kFirstFrameLine + offset);
}
const std::string kCsvRow = "0" + fixed_fields_from(0);

// kGoodBvh's skeleton with one channel, the root's x: a frame is a line of one number.
std::string one_channel_bvh(std::size_t frames) {
  std::string text = kGoodBvh.substr(0, kGoodBvh.size() - kTwoFrames.size());
  for (const char* channels :
       {"6 Xposition Yposition Zposition Zrotation Xrotation Yrotation",
        "3 Zrotation Xrotation Yrotation", "3 Zrotation Yrotation Xrotation"}) {
    text.replace(text.find(channels), std::string(channels).size(),
                 channels[0] == '6' ? "1 Xposition" : "0");
  }
  text.replace(text.find("Frame Time: 0.04"), 16, "Frame Time: 3600");
  for (std::size_t i = 0; i < frames; ++i) text += "0\n";
  return text;
}

// Every LF of text made into to.
std::string lines_ending_in(const std::string& text, const std::string& to) {
  std::string out;
  for (const char c : text) out += c == '\n' ? to : std::string(1, c);
  return out;
}

// A message's quote of a long word: its first 100 bytes, then "...".
std::string start_quoted(const std::string& word) { return "'" + word.substr(0, 100) + "...'"; }

INSTANTIATE_TEST_SUITE_P(
    Bvh, Refusals,
    ::testing::Values(
        Refusal{"Empty", "empty.bvh", "",
                "line 1, column 1: HIERARCHY expected, not the end of the file"},
        Refusal{"NoOpeningBrace", "brace.bvh", bvh_with("ROOT Hips\n{\n", "ROOT Hips\n"),
                "line 3, column 3: { expected, not 'OFFSET'"},
        Refusal{"NoClosingBrace", "closing.bvh",
                bvh_with("      }\n    }\n  }\n}\nMOTION", "MOTION"),
                "line 97, column 1: JOINT, End Site or } expected, not 'MOTION'"},
        Refusal{"NotANumberInAnOffset", "offset.bvh", bvh_with("OFFSET 0 10 0", "OFFSET 0 1O 0"),
                "line 8, column 14: '1O' is not a number"},
        Refusal{"HexIsNoNumber", "hex.bvh", bvh_with("OFFSET 0 10 0", "OFFSET 0 0x10 0"),
                "line 8, column 14: '0x10' is not a number"},
        Refusal{"UnknownChannel", "channel.bvh",
                bvh_with("Zrotation Xrotation Yrotation\n    JOINT Chest",
                         "Zrotation Xrotation Wrotation\n    JOINT Chest"),
                "line 9, column 36: 'Wrotation' is no channel: CHANNELS 3 must be followed by 3 "
                "of Xposition, Yposition, Zposition, Xrotation, Yrotation, Zrotation"},
        Refusal{"SevenChannels", "seven.bvh", bvh_with("CHANNELS 6", "CHANNELS 7"),
                "line 5, column 12: the number of CHANNELS must be 0 to 6, not '7'"},
        Refusal{"AChannelTwice", "twice.bvh",
                bvh_with("Zrotation Xrotation Yrotation\n    JOINT Chest",
                         "Zrotation Xrotation Zrotation\n    JOINT Chest"),
                "line 9, column 36: Zrotation twice in one joint's CHANNELS"},
        Refusal{"AFrameShortOfValues", "short.bvh",
                bvh_with("0 100 10 0 0 90 0 0 0 90 0 0\n", "0 100 10 0 0 90 0 0 0 90 0\n"),
                frame_line(1) + ", column 27: frame 2 has 11 values, where the CHANNELS give 12"},
        Refusal{"AFrameWithAValueTooMany", "long.bvh",
                bvh_with("0 100 10 0 0 90 0 0 0 90 0 0\n", "0 100 10 0 0 90 0 0 0 90 0 0 7\n"),
                frame_line(1) + ", column 30: frame 2 has 13 values, where the CHANNELS give 12"},
        Refusal{"NotANumberInAFrame", "frame.bvh",
                bvh_with("0 100 10 0 0 90", "0 100 10 0 0 ninety"),
                frame_line(1) + ", column 14: 'ninety' is not a number"},
        Refusal{"NanInAFrame", "nan.bvh", bvh_with("0 100 10", "0 nan 10"),
                frame_line(1) + ", column 3: 'nan' is not a number"},
        Refusal{"NoFrame", "none.bvh",
                kGoodBvh.substr(0, kGoodBvh.size() - kTwoFrames.size()) + "\n  \n",
                "line " + std::to_string(kFirstFrameLine + 2) +
                    ", column 1: the file holds no frame (Frames: gives 2)"},
        Refusal{"FramesNotANumber", "count.bvh", bvh_with("Frames: 2", "Frames: two"),
                "line " + std::to_string(kFirstFrameLine - 2) +
                    ", column 9: Frames: must be a whole number from 0 to 1000000000, not "
                    "'two'"},
        Refusal{"FrameTimeZero", "time.bvh", bvh_with("Frame Time: 0.04", "Frame Time: 0"),
                "line " + std::to_string(kFirstFrameLine - 1) +
                    ", column 13: the Frame Time must be more than 0 and at most 3600 seconds, "
                    "not '0'"},
        Refusal{"LinesEndInCrAlone", "cr.bvh", lines_ending_in(kGoodBvh, "\r"),
                "line 1, column 10: a line that ends in CR alone: lines must end in LF or CR LF"},
        Refusal{"ALongValueShownShort", "value.bvh",
                bvh_with("0 100 10 0 0 90", std::string(5000, '9') + "x 100 10 0 0 90"),
                frame_line(1) + ", column 1: " + start_quoted(std::string(5000, '9')) +
                    " is not a number"},
        Refusal{"AWordPastTheBound", "word.bvh",
                bvh_with("OFFSET 0 10 0", "OFFSET 0 " + std::string(70000, '1') + " 0"),
                "line 8, column 14: a word of more than 65536 bytes, which no BVH file holds: " +
                    start_quoted(std::string(65537, '1'))},
        Refusal{"ALongFrameTimeShownShort", "time.bvh",
                bvh_with("Frame Time: 0.04", "Frame Time: " + std::string(300, '9')),
                "line " + std::to_string(kFirstFrameLine - 1) +
                    ", column 13: the Frame Time must be more than 0 and at most 3600 seconds, "
                    "not " +
                    start_quoted(std::string(300, '9'))},
        // A replay reaches 10^15 us: at an hour a frame, frame 277779 is past it, which the
        // writer says before the output takes its name.
        Refusal{"AFramePastWhatAReplayReaches", "hours.bvh", one_channel_bvh(277779),
                "line " + std::to_string(kFirstFrameLine + 277778) +
                    ": frame 277779 comes 1000000800000000 microseconds after the first, past "
                    "the 1000000000000000 (31 years) that a replay reaches"},
        Refusal{"NoMotion", "motion.bvh", bvh_with("MOTION", "MOVES"),
                "line " + std::to_string(kFirstFrameLine - 3) +
                    ", column 1: MOTION expected, not 'MOVES'"},
        Refusal{"TwoRoots", "roots.bvh", bvh_with("MOTION", "ROOT Again"),
                "line " + std::to_string(kFirstFrameLine - 3) +
                    ", column 1: a second ROOT: only one skeleton a file is read"}),
    CaseName());

INSTANTIATE_TEST_SUITE_P(
    Csv, Refusals,
    ::testing::Values(
        Refusal{"Empty", "empty.csv", "", "line 1: it holds no frame"},
        Refusal{"NoHeader", "bare.csv", kCsvRow + "\n",
                "line 1, field 43: 43 fields, where a frame has 42: this one and those after it "
                "are too many"},
        Refusal{"NoTimes", "untimed.csv", fixed_fields_from(0).substr(1) + "\n",
                "line 1: no header: the first line must name the columns, time_us, head_x ... "
                "right_foot_z"},
        Refusal{"ColumnsSwapped", "swapped.csv",
                "time_us,head_y,head_x," + csv_header().substr(22) + "\n" + kCsvRow + "\n",
                "line 1, field 2: the column is named 'head_y', where head_x belongs"},
        Refusal{"AFieldShort", "short.csv",
                csv_header() + "\n" + kCsvRow + "\n" + kCsvRow.substr(0, kCsvRow.rfind(',')) + "\n",
                "line 3, field 43 (right_foot z): 42 fields, where a frame has 43: this one and "
                "those after it are missing"},
        Refusal{"NotANumber", "word.csv", csv_header() + "\n0,zero" + fixed_fields_from(1) + "\n",
                "line 2, field 2 (head x): 'zero' is no number (a slot's own text goes in double "
                "quotes)"},
        Refusal{"AQuoteThatDoesNotClose", "quote.csv",
                csv_header() + "\n0,\"0.101" + fixed_fields_from(1) + "\n",
                "line 2, field 2 (head x): a quote that does not close"},
        Refusal{"ATextLongerThanASlot", "long.csv",
                csv_header() + "\n0,\"123456789\"" + fixed_fields_from(1) + "\n",
                "line 2, field 2 (head x): the text \"123456789\" is 9 bytes, where a slot holds "
                "8"},
        Refusal{"TimeNotWhole", "time.csv", csv_header() + "\n0.5" + fixed_fields_from(0) + "\n",
                "line 2, field 1 (time_us): not a whole number of microseconds"},
        Refusal{"LinesEndInCrAlone", "cr.csv", csv_header() + "\r" + kCsvRow + "\r",
                "line 1, column " + std::to_string(csv_header().size() + 1) +
                    ": a line that ends in CR alone: lines must end in LF or CR LF"},
        Refusal{"ALongFieldShownShort", "field.csv",
                csv_header() + "\n0," + std::string(5000, '7') + "x" + fixed_fields_from(1) + "\n",
                "line 2, field 2 (head x): " + start_quoted(std::string(5000, '7')) +
                    " is no number (a slot's own text goes in double quotes)"},
        Refusal{
            "ALongNameShownShort", "name.csv",
            "time_us," + std::string(300, 'h') + csv_header().substr(14) + "\n" + kCsvRow + "\n",
            "line 1, field 2: the column is named " + start_quoted(std::string(300, 'h')) +
                ", where head_x belongs"},
        Refusal{"ALineOfAMegabyte", "long.csv",
                csv_header() + "\n" + std::string(1U << 20U, ' ') + kCsvRow + "\n",
                "line 2: longer than 1048576 bytes, which no line of frames is"},
        Refusal{"AFramePastWhatAReplayReaches", "late.csv",
                csv_header() + "\n5" + fixed_fields_from(0) + "\n1000000000000006" +
                    fixed_fields_from(0) + "\n",
                "line 3: frame 2 comes 1000000000000001 microseconds after the first, past the "
                "1000000000000000 (31 years) that a replay reaches"},
        Refusal{
            "TimeGoingBack", "back.csv",
            csv_header() + "\n10" + fixed_fields_from(0) + "\n\n9" + fixed_fields_from(0) + "\n",
            "line 4, field 1 (time_us): 9 is earlier than the time before it, 10: a "
            "recording's times never decrease"}),
    CaseName());

INSTANTIATE_TEST_SUITE_P(
    Recording, Refusals,
    ::testing::Values(Refusal{"CutShort", "cut.jrec", recording({kFrame}, {0}).substr(0, 100),
                              "byte 16: frame 1 is cut short: 84 of its 344 bytes are there"},
                      Refusal{"NotARecording", "text.jrec", "JOINTREX and more",
                              "byte 0: not a joint stream recording (it does not begin with "
                              "JOINTREC)"}),
    CaseName());

// A file that other readers take, in a form of its own: it must give the bytes that its plain
// form gives, and say what it took on standard error, if anything.
struct Variant {
  const char* name;
  const char* file;  // its name, whose ending says its kind
  std::string text;
  std::string plain;  // the same frames written plainly
  std::string says;   // after "joint_convert: PATH: ", or empty for nothing said
};

PRINT_ROW_AS_ITS_NAME(Variant)

class Variants : public ::testing::TestWithParam<Variant> {};

TEST_P(Variants, GiveThePlainFormsBytes) {
  const Variant& v = GetParam();
  const TempFolder folder;
  const std::string input = folder.file(v.file, v.text);
  const std::string plain = folder.file(std::string("plain_") + v.file, v.plain);
  const ConvertRun expected = run_convert({plain, "-o", folder.path("plain.jrec")});
  ASSERT_EQ(expected.status, kDone) << expected.err;
  const ConvertRun run = run_convert({input, "-o", folder.path("out.jrec")});
  ASSERT_EQ(run.status, kDone) << run.err;
  EXPECT_EQ(run.err, v.says.empty() ? "" : "joint_convert: " + input + ": " + v.says + "\n");
  EXPECT_EQ(file_bytes(folder.path("out.jrec")), file_bytes(folder.path("plain.jrec")));
}

// kGoodBvh with joints that no stream joint hangs from, with channels of their own, whose
// values come last in each frame.
std::string with_unused_joints() {
  std::string text = kGoodBvh;
  std::string extra;
  for (const char* name : {"Tail", "Cape"}) {
    extra += std::string("  JOINT ") + name +
             "\n  {\n    OFFSET 1 2 3\n    CHANNELS 3 Xrotation Yrotation Zrotation\n"
             "    End Site\n    {\n      OFFSET 0 5 0\n    }\n  }\n";
  }
  text.insert(text.find("}\nMOTION"), extra);
  text.replace(text.find(kTwoFrames), kTwoFrames.size(),
               "0 100 0 0 0 0 0 0 0 0 0 0 10 20 30 40 50 60\n"
               "0 100 10 0 0 90 0 0 0 90 0 0 -7 8 9 1e2 -0.5 3\n");
  return text;
}

// kGoodBvh as a skeleton that calls the top of the left upper arm LeftShoulder, and the
// collarbone above it LeftCollar.
std::string upper_arm_called_shoulder() {
  std::string text = kGoodBvh;
  text.replace(text.find("JOINT LeftShoulder"), 18, "JOINT LeftCollar");
  text.replace(text.find("JOINT LeftArm"), 13, "JOINT LeftShoulder");
  return text;
}

const std::string kGoodCsv =
    csv_header() + "\n0" + fixed_fields_from(0) + "\n33333" + fixed_fields_from(0) + "\n";

// kGoodCsv with its header's names in double quotes, as some spreadsheets write them.
std::string quoted_names() {
  std::string header = "\"" + csv_header() + "\"";
  for (std::size_t at = header.find(','); at != std::string::npos; at = header.find(',', at + 3)) {
    header.replace(at, 1, "\",\"");
  }
  return header + kGoodCsv.substr(csv_header().size());
}

INSTANTIATE_TEST_SUITE_P(
    Readers, Variants,
    ::testing::Values(
        Variant{"BvhWithAByteOrderMark", "bom.bvh", "\xEF\xBB\xBF" + kGoodBvh, kGoodBvh, ""},
        Variant{"BvhWithCrLf", "crlf.bvh", lines_ending_in(kGoodBvh, "\r\n"), kGoodBvh, ""},
        Variant{"BvhWithUnusedJoints", "unused.bvh", with_unused_joints(), kGoodBvh, ""},
        Variant{"BvhWithFewerFramesThanSaid", "fewer.bvh", bvh_with("Frames: 2", "Frames: 3"),
                kGoodBvh, "Frames: gives 3, and the file holds 2 frames: all 2 are converted"},
        Variant{"BvhWithMoreFramesThanSaid", "more.bvh", bvh_with("Frames: 2", "Frames: 1"),
                kGoodBvh, "Frames: gives 1, and the file holds 2 frames: all 2 are converted"},
        Variant{"BvhWhoseUpperArmIsCalledShoulder", "boxing.bvh", upper_arm_called_shoulder(),
                kGoodBvh,
                "left_shoulder is 'LeftShoulder', the joint the elbow's 'LeftForeArm' hangs "
                "from, as the file has none of LeftArm, LeftUpArm, LeftUpperArm, lShldr, Bip01 "
                "L UpperArm"},
        Variant{"CsvWithQuotedNames", "quoted.csv", quoted_names(), kGoodCsv, ""},
        Variant{"CsvWithAByteOrderMarkAndCrLf", "bom.csv",
                "\xEF\xBB\xBF" + lines_ending_in(kGoodCsv, "\r\n"), kGoodCsv, ""}),
    CaseName());

// An input that is no file of text: what the program says of it, and the same under a memory
// limit far below what holding it would take.
struct Unreadable {
  const char* name;
  const char* file;
  // Makes the input at path: a folder, the endless zeros, or a file past the 2 GiB read.
  enum class Make { kFolder, kZeros, kPastTheBound } make;
  std::string says;  // after "joint_convert: PATH: "
};

PRINT_ROW_AS_ITS_NAME(Unreadable)

class Unreadables : public ::testing::TestWithParam<Unreadable> {};

// The converter with at most 128 MiB of address space, where a sanitizer's shadow memory or
// Wine's address space does not make a limit meaningless; the run as it is elsewhere.
ConvertRun run_in_little_memory(const std::vector<std::string>& args) {
  if (windows || std::getenv("ASAN_OPTIONS") != nullptr) return run_convert(args);
  std::vector<std::string> command = {"bash", "-c", "ulimit -v 131072; exec \"$@\"", "limited"};
  command.insert(command.end(), convert_command.begin(), convert_command.end());
  command.insert(command.end(), args.begin(), args.end());
  ChildProcess process(command);
  ConvertRun run;
  const int wait_status = process.wait_for_exit(kEndLimit);
  if (wait_status != -1 && WIFEXITED(wait_status)) run.status = WEXITSTATUS(wait_status);
  run.err = process.standard_error();
  return run;
}

TEST_P(Unreadables, AreRefusedWithTheReasonAndStatus2) {
  const Unreadable& u = GetParam();
  const TempFolder folder;
  const std::string input = folder.path(u.file);
  if (u.make == Unreadable::Make::kFolder) {
    ASSERT_EQ(mkdir(input.c_str(), 0700), 0);
  }
  if (u.make == Unreadable::Make::kZeros) {
    ASSERT_EQ(symlink("/dev/zero", input.c_str()), 0);
  }
  if (u.make == Unreadable::Make::kPastTheBound) {
    // Sparse: a recording's header, then nothing written up to one byte past 2 GiB.
    (void)folder.file(u.file, kRecordingHeader);
    ASSERT_EQ(truncate(input.c_str(), (off_t{1} << 31U) + 1), 0);
  }
  const ConvertRun run = run_in_little_memory({input, "-o", folder.path("out.csv")});
  if (u.make == Unreadable::Make::kFolder) rmdir(input.c_str());
  EXPECT_EQ(run.status, kBadInput);
  // Windows opens no folder as a file, and says so.
  const bool no_folder = windows && u.make == Unreadable::Make::kFolder;
  EXPECT_EQ(run.err, "joint_convert: " + input + ": " +
                         (no_folder ? "cannot open it: Permission denied" : u.says) + "\n");
}

const std::string kEscapedZeros = [] {
  std::string zeros;
  for (int i = 0; i < 100; ++i) zeros += "\\0";
  return "'" + zeros + "...'";
}();

INSTANTIATE_TEST_SUITE_P(
    Readers, Unreadables,
    ::testing::Values(
        Unreadable{"BvhFolder", "dir.bvh", Unreadable::Make::kFolder,
                   "cannot read it: Is a directory"},
        Unreadable{"CsvFolder", "dir.csv", Unreadable::Make::kFolder,
                   "cannot read it: Is a directory"},
        Unreadable{"RecordingFolder", "dir.jrec", Unreadable::Make::kFolder,
                   "cannot read it: Is a directory"},
        Unreadable{"BvhOfZeros", "zero.bvh", Unreadable::Make::kZeros,
                   "line 1, column 1: a word of more than 65536 bytes, which no BVH file holds: " +
                       kEscapedZeros},
        Unreadable{"CsvOfZeros", "zero.csv", Unreadable::Make::kZeros,
                   "line 1: longer than 1048576 bytes, which no line of frames is"},
        Unreadable{"RecordingOfZeros", "zero.jrec", Unreadable::Make::kZeros,
                   "byte 0: not a joint stream recording (it does not begin with JOINTREC)"},
        Unreadable{"BvhPastTheBound", "big.bvh", Unreadable::Make::kPastTheBound,
                   "the file has 2147483649 bytes, past the 2147483648 that are read of a BVH "
                   "file"},
        Unreadable{"CsvPastTheBound", "big.csv", Unreadable::Make::kPastTheBound,
                   "the file has 2147483649 bytes, past the 2147483648 that are read of a file "
                   "of frames"},
        Unreadable{"RecordingPastTheBound", "big.jrec", Unreadable::Make::kPastTheBound,
                   "byte 2147483648: the recording goes on past 2147483648 bytes, the most a "
                   "replay holds (the file has 2147483649 bytes)"}),
    CaseName());

TEST(Output, IsReplacedWholeOrLeftAsItWas) {
  const TempFolder folder;
  const std::string input = folder.file("in.jrec", recording({kFrame}, {7}));
  const std::string output = folder.file("out.csv", "an older table");
  ASSERT_EQ(run_convert({input, "-o", output}).status, kDone);
  EXPECT_EQ(file_bytes(output), csv_header() + "\n7" + fixed_fields_from(0) + "\n");
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"in.jrec", "out.csv"}))
      << "nothing else is left beside it";
  struct stat status {};
  ASSERT_EQ(stat(output.c_str(), &status), 0);
  if (!windows) {
    EXPECT_NE(status.st_mode & S_IROTH, 0U) << "a new file's usual mode, not mkstemp's 0600";
  }

  const std::string nowhere = folder.path("missing/out.csv");
  const ConvertRun run = run_convert({input, "-o", nowhere});
  EXPECT_EQ(run.status, kOutputLost);
  EXPECT_EQ(
      run.err.rfind(
          "joint_convert: cannot write '" + nowhere + "': cannot create a file beside it: ", 0),
      0U)
      << run.err;
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"in.jrec", "out.csv"}));
}

TEST(Output, ThroughASymbolicLinkReplacesItsTargetAndKeepsTheLink) {
  if (windows) GTEST_SKIP() << "symbolic links are Linux's here";
  const TempFolder folder;
  const std::string input = folder.file("in.jrec", recording({kFrame}, {7}));
  const std::string table = csv_header() + "\n7" + fixed_fields_from(0) + "\n";
  ASSERT_EQ(mkdir(folder.path("data").c_str(), 0700), 0);
  const std::string target = folder.file("data/target.csv", "an older table");
  // A relative link, a link to a link, and a link to a file not yet there.
  ASSERT_EQ(symlink("data/target.csv", folder.path("link.csv").c_str()), 0);
  ASSERT_EQ(symlink("link.csv", folder.path("again.csv").c_str()), 0);
  ASSERT_EQ(symlink("data/new.csv", folder.path("dangling.csv").c_str()), 0);
  for (const char* link : {"link.csv", "again.csv", "dangling.csv"}) {
    const ConvertRun run = run_convert({input, "-o", folder.path(link)});
    ASSERT_EQ(run.status, kDone) << link << ": " << run.err;
    struct stat status {};
    ASSERT_EQ(lstat(folder.path(link).c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode)) << link << " is still a link";
    EXPECT_EQ(file_bytes(folder.path(link)), table) << link;
  }
  EXPECT_EQ(file_bytes(target), table);
  EXPECT_EQ(file_bytes(folder.path("data/new.csv")), table);
  for (const char* name : {"data/target.csv", "data/new.csv"}) unlink(folder.path(name).c_str());
  rmdir(folder.path("data").c_str());
  EXPECT_EQ(folder.names(),
            (std::vector<std::string>{"again.csv", "dangling.csv", "in.jrec", "link.csv"}));
}

// The converter under a file size limit of 1 KiB: a write past it fails (EFBIG) when the
// limit's signal is ignored, and kills the run mid-write when it is not.
ConvertRun run_limited(bool ignore_signal, const std::vector<std::string>& args) {
  std::vector<std::string> command = {
      "bash", "-c", std::string(ignore_signal ? "trap '' XFSZ; " : "") + "ulimit -f 1; exec \"$@\"",
      "limited"};
  command.insert(command.end(), convert_command.begin(), convert_command.end());
  command.insert(command.end(), args.begin(), args.end());
  ChildProcess process(command);
  ConvertRun run;
  run.status = process.wait_for_exit(kEndLimit);
  run.err = process.standard_error();
  return run;
}

TEST(Output, AFailedWriteLeavesNothingAndTheOldFileAsItWas) {
  if (windows) GTEST_SKIP() << "a file size limit of Linux's";
  const TempFolder folder;
  const std::string input =
      folder.file("in.jrec", recording({kFrame, kFrame, kFrame, kFrame}, {0, 1, 2, 3}));
  const std::string output = folder.file("out.jrec", "before");
  const ConvertRun failed = run_limited(true, {input, "-o", output});
  ASSERT_TRUE(WIFEXITED(failed.status)) << failed.status;
  EXPECT_EQ(WEXITSTATUS(failed.status), kOutputLost);
  EXPECT_EQ(failed.err,
            "joint_convert: cannot write '" + output + "': cannot write it: File too large\n");
  EXPECT_EQ(file_bytes(output), "before");
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"in.jrec", "out.jrec"}));

  // Killed in the middle of its write, it leaves its new file beside the output, never a
  // part of it under the output's name.
  const ConvertRun killed = run_limited(false, {input, "-o", output});
  ASSERT_TRUE(WIFSIGNALED(killed.status)) << killed.status;
  EXPECT_EQ(WTERMSIG(killed.status), SIGXFSZ);
  EXPECT_EQ(file_bytes(output), "before");
}

TEST(Output, AnInterruptedRunRemovesItsNewFile) {
  if (windows) GTEST_SKIP() << "Windows ends a program at Ctrl+C before it can clean up";
  const TempFolder folder;
  // Frames enough that the write takes a moment, in which the new file can be seen.
  std::string frames;
  for (int i = 0; i < 200000; ++i) frames += "0 100 0 0 0 0 0 0 0 0 0 0\n";
  std::string big = bvh("Zrotation Yrotation Xrotation", frames);
  big.replace(big.find("Frames: 2"), 9, "Frames: 200000");
  const std::string input = folder.file("big.bvh", big);
  const std::string output = folder.file("out.jrec", "before");
  for (int attempt = 0; attempt < 5; ++attempt) {
    std::vector<std::string> command(convert_command);
    command.insert(command.end(), {input, "-o", output});
    ChildProcess process(command);
    bool seen = false;
    while (!seen && process.running()) {
      for (const std::string& name : folder.names()) seen = seen || name.rfind("out.jrec.", 0) == 0;
      if (!seen) usleep(100);
    }
    if (!seen) continue;  // it was done before its new file was seen: try again
    process.stop(SIGTERM);
    const int status = process.wait_for_exit(milliseconds(0));
    if (WIFEXITED(status)) {  // done before the signal came: try again
      ASSERT_EQ(WEXITSTATUS(status), kDone);
      std::ofstream(output, std::ios::binary) << "before";
      continue;
    }
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_EQ(file_bytes(output), "before");
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"big.bvh", "out.jrec"}))
        << "the new file is removed";
    return;
  }
  GTEST_SKIP() << "every run was done before its new file could be seen";
}

// A command line the program must refuse, with what it says.
struct BadArguments {
  const char* name;
  std::vector<std::string> args;
  const char* says;
};

PRINT_ROW_AS_ITS_NAME(BadArguments)

class BadArgumentsTest : public ::testing::TestWithParam<BadArguments> {};

TEST_P(BadArgumentsTest, AreOneLineAndStatus2) {
  const BadArguments& c = GetParam();
  const ConvertRun run = run_convert(c.args);
  EXPECT_EQ(run.status, kBadInput);
  EXPECT_EQ(run.err, std::string("joint_convert: ") + c.says + " (see --help)\n");
}

INSTANTIATE_TEST_SUITE_P(
    Options, BadArgumentsTest,
    ::testing::Values(
        BadArguments{"NoInput", {"-o", "x.jrec"}, "no input: give a .bvh, .jrec or .csv file"},
        BadArguments{"NoOutput", {"in.bvh"}, "no output: give -o FILE"},
        BadArguments{"OutputNeedsAValue", {"in.bvh", "-o"}, "-o needs a value"},
        BadArguments{"UnknownInputKind",
                     {"in.txt", "-o", "x.jrec"},
                     "the input must be named .bvh, .jrec or .csv, not 'in.txt'"},
        BadArguments{"UnknownOutputKind",
                     {"in.bvh", "-o", "x.bvh"},
                     "the output must be named .jrec, .csv or .jsonl, not 'x.bvh'"},
        BadArguments{
            "TwoInputs", {"a.bvh", "b.bvh", "-o", "x.jrec"}, "too many arguments: 'b.bvh'"},
        BadArguments{"UnknownOption", {"a.bvh", "--fast"}, "unknown option '--fast'"},
        BadArguments{"OutputJoinedToItsValue", {"a.bvh", "-ox.jrec"}, "unknown option '-ox.jrec'"},
        BadArguments{"OutputAfterAnEqualsSign",
                     {"a.bvh", "--output=x.jrec"},
                     "unknown option '--output=x.jrec'"},
        BadArguments{"ScaleZero",
                     {"a.bvh", "-o", "x.jrec", "--scale", "0"},
                     "--scale must be a number from 0.000001 to 1000000, not '0'"},
        BadArguments{"ScaleNegative",
                     {"a.bvh", "-o", "x.jrec", "--scale", "-1"},
                     "--scale must be a number from 0.000001 to 1000000, not '-1'"},
        BadArguments{"OriginOfTwo",
                     {"a.bvh", "-o", "x.jrec", "--origin", "1,2"},
                     "--origin must be three numbers from -1000000 to 1000000, X,Y,Z in metres, "
                     "not '1,2'"},
        BadArguments{"OriginOfFour",
                     {"a.bvh", "-o", "x.jrec", "--origin", "1,2,3,4"},
                     "--origin must be three numbers from -1000000 to 1000000, X,Y,Z in metres, "
                     "not '1,2,3,4'"},
        BadArguments{"OriginWithAPlus",
                     {"a.bvh", "-o", "x.jrec", "--origin", "+1,2,3"},
                     "--origin must be three numbers from -1000000 to 1000000, X,Y,Z in metres, "
                     "not '+1,2,3'"},
        BadArguments{"MapWithoutName",
                     {"a.bvh", "-o", "x.jrec", "--map", "head="},
                     "--map must be JOINT=NAME, JOINT one of head ... right_foot, not 'head='"},
        BadArguments{"MapOfNoJoint",
                     {"a.bvh", "-o", "x.jrec", "--map", "neck=Neck"},
                     "--map must be JOINT=NAME, JOINT one of head ... right_foot, not "
                     "'neck=Neck'"},
        BadArguments{"MapTwice",
                     {"a.bvh", "-o", "x.jrec", "--map", "head=A", "--map", "head=B"},
                     "--map gives head twice"},
        BadArguments{"ScaleForARecording",
                     {"a.jrec", "-o", "x.csv", "--scale", "2"},
                     "--scale is for a BVH input, not 'a.jrec'"},
        BadArguments{"NewlineShownEscaped",
                     {"a\nb.txt", "-o", "x.csv"},
                     "the input must be named .bvh, .jrec or .csv, not 'a\\nb.txt'"}),
    CaseName());

TEST(Options, HelpAndVersion) {
  const ConvertRun help = run_convert({"--help"});
  EXPECT_EQ(help.status, kDone);
  EXPECT_EQ(help.out.rfind("usage: joint_convert INPUT -o OUTPUT [OPTION]...\n", 0), 0U);
  EXPECT_NE(help.out.find("  left_hip         LeftUpLeg,"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("\nExit status: 0 converted, 2 "), std::string::npos);
  const ConvertRun version = run_convert({"--version"});
  EXPECT_EQ(version.status, kDone);
  EXPECT_EQ(version.out, "joint_convert " JOINT_VERSION "\n");
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const SuiteCommandLine line =
      parse_suite_command_line(argc, argv, {"--windows"}, "[--windows] -- CONVERT_COMMAND...");
  convert_command = line.command;
  windows = has_option(line, "--windows");
  return RUN_ALL_TESTS();
}
