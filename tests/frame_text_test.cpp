// The reader of frames written as text, against frames written out byte by byte: how fields
// are split, how numbers and quoted texts become slots in each of its two ways, and how a
// line that is no frame is refused with its line and field. Run for the Windows build too,
// so that both builds read a number into the same slot.
#include "frame_text.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "case_name.h"
#include "expected_frame.h"
#include "temp_file.h"

namespace {

using stream::PlainField;

// The 42 fields of the fixed pose, as a user would write them, with some replaced.
std::vector<std::string> pose_fields(const std::vector<std::pair<std::size_t, std::string>>& with) {
  std::vector<std::string> fields;
  for (int joint = 0; joint < 14; ++joint) {
    for (const char* axis : {".101", ".202", ".303"})
      fields.push_back(std::to_string(joint) + axis);
  }
  for (const auto& [slot, text] : with) fields[slot] = text;
  return fields;
}

std::string joined(const std::vector<std::string>& fields, const std::string& separator) {
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) line += (i > 0 ? separator : "") + fields[i];
  return line;
}

// A line of the fixed pose with the given fields replaced, separated by single spaces.
std::string pose_line(const std::vector<std::pair<std::size_t, std::string>>& with = {}) {
  return joined(pose_fields(with), " ");
}

// The fixed frame with the slots from slot on replaced by those of bytes.
std::string frame_with(std::size_t slot, const std::string& bytes) {
  std::string frame = kFrame;
  frame.replace(slot * 8, bytes.size(), bytes);
  return frame;
}

std::string header(bool timed) {
  std::string line = timed ? "time_us," : "";
  for (const char* joint : {"head", "torso", "left_shoulder", "right_shoulder", "left_elbow",
                            "right_elbow", "left_hand", "right_hand", "left_hip", "right_hip",
                            "left_knee", "right_knee", "left_foot", "right_foot"}) {
    for (const char* axis : {"_x", "_y", "_z"}) line += std::string(joint) + axis + ",";
  }
  line.pop_back();
  return line;
}

struct ReadCase {
  const char* name;
  std::string text;
  PlainField plain;
  std::string frames;  // every frame's bytes, one after another
  std::vector<std::uint64_t> times;
};

PRINT_ROW_AS_ITS_NAME(ReadCase)

class Reads : public ::testing::TestWithParam<ReadCase> {};

TEST_P(Reads, EveryFrameByteForByte) {
  const ReadCase& c = GetParam();
  stream::TextFrames frames;
  std::string error;
  ASSERT_TRUE(stream::parse_frames_text(c.text, c.plain, frames, error)) << error;
  EXPECT_EQ(frames.frames, c.frames);
  EXPECT_EQ(frames.count(), c.frames.size() / 336);
  EXPECT_EQ(frames.microseconds, c.times);
}

const PlainField kSlotCode = PlainField::kThroughSlotCode;
const PlainField kAsItStands = PlainField::kSlotTextAsItStands;

// Slots written out, each 8 bytes.
const std::string kSpecialSlots(
    "nan,\0\0\0\0"
    "nan,\0\0\0\0"
    "inf,\0\0\0\0"
    "-inf,\0\0\0"
    "inf,\0\0\0\0"
    "-0.000,\0"
    "1.500,\0\0"
    "1000000\0"
    "99999.8\0"
    "inf,\0\0\0\0"
    "0.000,\0\0"
    "0.500,\0\0"
    "2.000,\0\0"
    "-340282\0",
    112);

INSTANTIATE_TEST_SUITE_P(
    FrameText, Reads,
    ::testing::Values(
        ReadCase{"SpacesBetweenNumbers", pose_line() + "\n", kSlotCode, kFrame, {}},
        ReadCase{"CommasTabsAndRunsOfSpace",
                 joined(pose_fields({}), " ,\t") + "\n" + joined(pose_fields({}), "\t\t") + "\n",
                 kSlotCode,
                 kFrame + kFrame,
                 {}},
        ReadCase{"CrLfByteOrderMarkBlankLinesAndNoFinalNewline",
                 "\xEF\xBB\xBF" + pose_line() + "\r\n\r\n  \n" + pose_line(),
                 kSlotCode,
                 kFrame + kFrame,
                 {}},
        ReadCase{
            "AHeaderIsSkipped", header(false) + "\n" + pose_line() + "\n", kSlotCode, kFrame, {}},
        ReadCase{"QuotedNamesAreAHeader",
                 "\"time_us\",\"head_x\"," + header(true).substr(15) + "\n7," +
                     joined(pose_fields({}), ","),
                 kSlotCode,
                 kFrame,
                 {7}},
        ReadCase{"TimesOfATimeUsColumn",
                 header(true) + "\n0," + joined(pose_fields({}), ",") + "\n33333," +
                     joined(pose_fields({}), ","),
                 kSlotCode,
                 kFrame + kFrame,
                 {0, 33333}},
        // Numbers through the slot code, from the float each rounds to: 99999.9 is the float
        // 99999.8984375, and 1e39 is past the largest float.
        ReadCase{"SpecialAndExtremeNumbers",
                 pose_line({{0, "nan"},
                            {1, "-NaN"},
                            {2, "inf"},
                            {3, "-Infinity"},
                            {4, "+INF"},
                            {5, "-0"},
                            {6, "1.5"},
                            {7, "1e10"},
                            {8, "99999.9"},
                            {9, "1e39"},
                            {10, "1E-50"},
                            {11, ".5"},
                            {12, "+2"},
                            {13, "-3.4028235e38"}}),
                 kSlotCode,
                 frame_with(0, kSpecialSlots),
                 {}},
        ReadCase{"QuotedTextsAsTheyStand",
                 pose_line({{0, R"("-nan,")"},
                            {1, R"("x.202,")"},
                            {2, R"("")"},
                            {3, R"("12345678")"},
                            {4, R"("a\0b\x01\n")"},
                            {5, R"("say ""\"")"},
                            {6, R"("0.303,\0x")"},
                            {7, R"("\\")"}}),
                 kSlotCode,
                 frame_with(0, std::string("-nan,\0\0\0"
                                           "x.202,\0\0"
                                           "\0\0\0\0\0\0\0\0"
                                           "12345678"
                                           "a\0b\x01\n\0\0\0"
                                           "say \"\"\0\0"
                                           "0.303,\0x"
                                           "\\\0\0\0\0\0\0\0",
                                           64)),
                 {}},
        // Where a plain field is a slot's text, it is kept as it stands; any other number
        // still goes through the slot code.
        ReadCase{"SlotTextsAsTheyStandWhereAsked",
                 pose_line({{0, "99999.9"},
                            {1, "-nan"},
                            {2, "1000000"},
                            {3, "1.5"},
                            {4, "12.3450"},
                            {5, "123456."},
                            {6, "-0.000"},
                            {7, "inf"}}),
                 kAsItStands,
                 frame_with(0, std::string("99999.9\0"
                                           "-nan,\0\0\0"
                                           "1000000\0"
                                           "1.500,\0\0"
                                           "12.345,\0"
                                           "123456.\0"
                                           "-0.000,\0"
                                           "inf,\0\0\0\0",
                                           64)),
                 {}},
        ReadCase{"SlotTextsThroughTheSlotCodeByDefault",
                 pose_line({{0, "99999.9"}, {1, "-nan"}, {5, "123456."}}),
                 kSlotCode,
                 frame_with(0, std::string("99999.8\0"
                                           "nan,\0\0\0\0",
                                           16))
                     .replace(40, 8, std::string("123456.\0", 8)),
                 {}}),
    CaseName());

struct RefusalCase {
  const char* name;
  std::string text;
  std::string error;  // the whole message
};

PRINT_ROW_AS_ITS_NAME(RefusalCase)

class Refusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusals, NameTheLineAndTheFieldAndLeaveNoFrame) {
  const RefusalCase& c = GetParam();
  stream::TextFrames frames;
  frames.frames = kFrame;  // to show that a refusal leaves nothing behind
  std::string error;
  EXPECT_FALSE(stream::parse_frames_text(c.text, PlainField::kThroughSlotCode, frames, error));
  EXPECT_EQ(error, c.error);
  EXPECT_EQ(frames.count(), 0U);
  EXPECT_TRUE(frames.microseconds.empty());
}

std::string fields(std::size_t count) {
  std::vector<std::string> all = pose_fields({});
  all.resize(count, "1");
  return joined(all, ",");
}

INSTANTIATE_TEST_SUITE_P(
    FrameText, Refusals,
    ::testing::Values(
        RefusalCase{"Nothing", "", "line 1: it holds no frame"},
        RefusalCase{"OnlyAHeader", header(false) + "\n\n", "line 3: it holds no frame"},
        RefusalCase{"OneFieldShort", pose_line() + "\n" + fields(41) + "\n",
                    "line 2, field 42 (right_foot z): 41 fields, where a frame has 42: this "
                    "one and those after it are missing"},
        RefusalCase{"OneFieldTooMany", fields(43),
                    "line 1, field 43: 43 fields, where a frame has 42: this one and those "
                    "after it are too many"},
        RefusalCase{"TimesNeedTheirHeader", "0," + fields(42),
                    "line 1, field 43: 43 fields, where a frame has 42: this one and those "
                    "after it are too many"},
        RefusalCase{"NotANumber", pose_line({{6, "1.2.3"}}),
                    "line 1, field 7 (left_shoulder x): '1.2.3' is no number (a slot's own "
                    "text goes in double quotes)"},
        RefusalCase{"HexIsNoNumberHere", pose_line({{41, "0x10"}}),
                    "line 1, field 42 (right_foot z): '0x10' is no number (a slot's own text "
                    "goes in double quotes)"},
        RefusalCase{"ExponentWithoutDigits", pose_line({{3, "1e"}}),
                    "line 1, field 4 (torso x): '1e' is no number (a slot's own text goes in "
                    "double quotes)"},
        RefusalCase{"EmptyFieldBetweenCommas", "1,,2",
                    "line 1, field 2 (head y): the field is empty"},
        RefusalCase{"FieldAfterTheLastComma", fields(42) + ", ",
                    "line 1, field 43: the field after the last comma is empty"},
        RefusalCase{"TextLongerThanASlot", pose_line({{1, R"("123456789")"}}),
                    "line 1, field 2 (head y): the text \"123456789\" is 9 bytes, where a slot "
                    "holds 8"},
        RefusalCase{"QuoteThatDoesNotClose", pose_line({{41, R"("0.1)"}}),
                    "line 1, field 42 (right_foot z): a quote that does not close"},
        RefusalCase{"TextAfterTheClosingQuote", pose_line({{0, R"("1"x)"}}),
                    "line 1, field 1 (head x): text after the closing quote"},
        RefusalCase{"QuoteInsideAPlainField", pose_line({{0, R"(1"x")"}}),
                    "line 1, field 1 (head x): a quote inside a field that does not start "
                    "with one"},
        RefusalCase{"UnknownEscape", pose_line({{2, R"("\q")"}}),
                    "line 1, field 3 (head z): an escape that is not \\0, \\n, \\xNN, \\\\ or "
                    "\\\" in quotes"},
        RefusalCase{"TimeNotWhole", header(true) + "\n1.5," + fields(42),
                    "line 2, field 1 (time_us): not a whole number of microseconds"},
        RefusalCase{"TimeBeyond64Bits", header(true) + "\n18446744073709551616," + fields(42),
                    "line 2, field 1 (time_us): not a whole number of microseconds"},
        RefusalCase{"LinesEndInCrAlone", pose_line() + "\r" + pose_line() + "\r",
                    "line 1, column " + std::to_string(pose_line().size() + 1) +
                        ": a line that ends in CR alone: lines must end in LF or CR LF"},
        RefusalCase{"ALongFieldShownShort", pose_line({{4, std::string(3000, '5') + "x"}}),
                    "line 1, field 5 (torso y): '" + std::string(100, '5') +
                        "...' is no number (a slot's own text goes in double quotes)"},
        RefusalCase{"ALongTextShownShort", pose_line({{1, "\"" + std::string(3000, 'q') + "\""}}),
                    "line 1, field 2 (head y): the text \"" + std::string(100, 'q') +
                        "...\" is 3000 bytes, where a slot holds 8"},
        RefusalCase{"HeaderOfTheWrongSize", "head_x,head_y\n" + fields(42),
                    "line 1: a header of 2 names, where a frame has 42 (43 with time_us first)"}),
    CaseName());

// A converter that checks the names and the times names the line of what it refuses.
TEST(FrameText, KeepsTheHeaderAndEachFramesLine) {
  const std::string text = "\n" + header(true) + "\n\n0," + joined(pose_fields({}), ",") +
                           "\n  \n5," + joined(pose_fields({}), ",") + "\n";
  stream::TextFrames frames;
  std::string error;
  ASSERT_TRUE(stream::parse_frames_text(text, PlainField::kSlotTextAsItStands, frames, error))
      << error;
  EXPECT_EQ(frames.header_line, 2U);
  ASSERT_EQ(frames.header.size(), 43U);
  EXPECT_EQ(frames.header[0], "time_us");
  EXPECT_EQ(frames.header[42], "right_foot_z");
  EXPECT_EQ(frames.lines, (std::vector<std::size_t>{4, 6}));
  stream::TextFrames untitled;
  ASSERT_TRUE(
      stream::parse_frames_text(pose_line(), PlainField::kThroughSlotCode, untitled, error));
  EXPECT_TRUE(untitled.header.empty());
  EXPECT_EQ(untitled.header_line, 0U);
  EXPECT_EQ(untitled.lines, std::vector<std::size_t>{1});
}

// The file reader holds no more than the frames: past its bounds of bytes, of a line and of
// frames, a file is refused with the bound it passed.
TEST(FrameText, AFileIsReadWithinItsBounds) {
  const std::string line = pose_line() + "\n";
  const TempFile three("frames", line + line + line);
  ASSERT_FALSE(three.path().empty());
  stream::TextFrames frames;
  std::string error;
  ASSERT_TRUE(stream::load_frames_text(three.path().c_str(), PlainField::kThroughSlotCode, frames,
                                       error, 3 * line.size(), 3))
      << error;
  EXPECT_EQ(frames.frames, kFrame + kFrame + kFrame) << "at every bound, not past it";
  EXPECT_EQ(frames.lines, (std::vector<std::size_t>{1, 2, 3}));
  EXPECT_FALSE(stream::load_frames_text(three.path().c_str(), PlainField::kThroughSlotCode, frames,
                                        error, 3 * line.size() - 1));
  EXPECT_EQ(error, "the file has " + std::to_string(3 * line.size()) + " bytes, past the " +
                       std::to_string(3 * line.size() - 1) + " that are read of a file of frames");
  EXPECT_FALSE(stream::load_frames_text(three.path().c_str(), PlainField::kThroughSlotCode, frames,
                                        error, 1U << 20U, 2));
  EXPECT_EQ(error, "line 3: more than 2 frames, the most a replay holds");
  EXPECT_EQ(frames.count(), 0U) << "a refused file gives no frame";
  stream::FrameTextFile file(PlainField::kThroughSlotCode);
  ASSERT_TRUE(file.open(three.path().c_str(), error)) << error;
  for (std::size_t n = 1; n <= 3; ++n) {
    ASSERT_TRUE(file.next(error)) << error;
    EXPECT_EQ(std::string(file.frame(), 336), kFrame);
    EXPECT_EQ(file.line(), n);
  }
  EXPECT_FALSE(file.next(error));
  EXPECT_EQ(error, "") << "the end of a file of frames";
}

#ifndef _WIN32
// A device or a pipe that does not end is refused at the bound, however its lines go.
TEST(FrameText, AnEndlessSourceIsRefusedAtItsBound) {
  stream::TextFrames frames;
  std::string error;
  EXPECT_FALSE(stream::load_frames_text("/dev/zero", PlainField::kThroughSlotCode, frames, error));
  EXPECT_EQ(error, "line 1: longer than 1048576 bytes, which no line of frames is");
  // Frames that never end, from a pipe in a plain file's place.
  const std::string path = new_temp_file("endless");
  ASSERT_FALSE(path.empty());
  std::remove(path.c_str());
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
  const auto old_handler = std::signal(SIGPIPE, SIG_IGN);
  const std::string line = pose_line() + "\n";
  std::thread writer([&path, &line] {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return;
    while (std::fwrite(line.data(), 1, line.size(), out) == line.size()) {
    }
    (void)std::fclose(out);  // ignored: the reader has gone, which is the point
  });
  const std::uint64_t bound = 1U << 20U;
  EXPECT_FALSE(
      stream::load_frames_text(path.c_str(), PlainField::kThroughSlotCode, frames, error, bound));
  writer.join();
  std::signal(SIGPIPE, old_handler);
  std::remove(path.c_str());
  EXPECT_EQ(error, "line " + std::to_string(bound / line.size() + 1) +
                       ": the file goes on past 1048576 bytes, the most that is read of a file of "
                       "frames: a device or a pipe that does not end?");
  EXPECT_EQ(frames.count(), 0U);
}
#endif

TEST(FrameText, AFileThatIsNotThereIsNamedSo) {
  stream::TextFrames frames;
  std::string error;
  EXPECT_FALSE(stream::load_frames_text("/nonexistent/frames.csv", PlainField::kThroughSlotCode,
                                        frames, error));
  EXPECT_EQ(error.rfind("cannot open it: ", 0), 0U) << error;
}

}  // namespace
