// The rules joint_grade judges by, against tables written out by hand: a printed value held
// to a slot's text by number (exact decimals, rounded half to even) and by text; a line's
// values; the lines of an output cut as it comes; the ids --case and --exclude match; the
// placeholders of the client's command.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "output_lines.h"
#include "placeholders.h"
#include "selection.h"
#include "value_grade.h"

namespace {

struct ValueCase {
  const char* printed;
  const char* slot;
  bool matches;
};

TEST(ValueGrade, ByNumber) {
  const ValueCase cases[] = {
      {"0.101", "0.101", true},
      {"0.1010000001", "0.101", true},
      {"0.10149999", "0.101", true},
      {"0.1015", "0.101", false},  // a tie rounds to the even 0.102
      {"0.1025", "0.102", true},   // and so does this one
      {"0.1025000001", "0.102", false},
      {"1.0e-1", "0.100", true},
      {".1", "0.100", true},
      {"+0.1", "0.100", true},
      {"0.1", "0.101", false},
      {"1e+06", "1000000", true},
      {"1000000.5", "1000000", true},
      {"1000001.5", "1000001", false},
      {"1e10", "1000000", false},
      {"99999.8984375", "99999.9", true},
      {"123456", "123456.", true},
      {"123456.7", "123456.", false},
      {"-12.3450003", "-12.345", true},
      {"12.345", "-12.345", false},
      {"-0", "0.000", true},
      {"0", "-0.000", true},
      {"0.0004", "-0.000", true},
      {"-0.0006", "-0.000", false},
      {"1e-45", "0.000", true},
      {"3.40282347e+38", "3402823", false},
      {"0x1.8p0", "1.500", true},
      {"0x1p-2", "0.250", true},
      {"-0X.8", "-0.500", true},
      {"nan", "nan", true},
      {"NaN", "nan", true},
      {"-nan", "nan", true},
      {"+NAN", "-nan", true},
      {"nan(1)", "nan", false},
      {"0", "nan", false},
      {"nan", "0.000", false},
      {"inf", "inf", true},
      {"Infinity", "inf", true},
      {"+INF", "inf", true},
      {"-inf", "inf", false},
      {"-Infinity", "-inf", true},
      {"inf", "-inf", false},
      {"1e999", "inf", false},
      {"", "0.000", false},
      {"1e", "1.000", false},
      {"1.5.", "1.500", false},
      {"1,5", "1.500", false},
      {"0x", "0.000", false},
      {"1e99999999999", "1000000", false},
  };
  for (const ValueCase& c : cases) {
    EXPECT_EQ(grade::value_matches(c.printed, c.slot, false), c.matches)
        << "'" << c.printed << "' for '" << c.slot << "'";
  }
}

TEST(ValueGrade, ByText) {
  EXPECT_TRUE(grade::value_matches("0.101", "0.101", true));
  EXPECT_TRUE(grade::value_matches("-nan", "-nan", true));
  for (const char* printed : {"0.1010", "0.10100000", ".101", "+0.101", " 0.101"}) {
    EXPECT_FALSE(grade::value_matches(printed, "0.101", true)) << printed;
  }
  EXPECT_FALSE(grade::value_matches("nan", "-nan", true));
  EXPECT_FALSE(grade::value_matches("1e+06", "1000000", true));
}

// An output cut into lines as it comes, in pieces of every size: the lines judged (a cut one
// marked "+"), and the lines counted.
struct LinesCase {
  std::string out;
  long judged;
  std::vector<std::string> lines;
  long count;
};

TEST(OutputLines, AreJudgedAsTheyComeAndCountedPastThat) {
  const std::string longest(grade::kLongestLine, 'x');
  const LinesCase cases[] = {
      {"a\nb\n", 5, {"a", "b"}, 2},
      {"a\n\nlast", 5, {"a", "", "last"}, 3},
      {"", 5, {}, 0},
      {"\n\n\n", 5, {"", "", ""}, 3},
      {"a\nb\nc\nd", 2, {"a", "b"}, 4},  // past the lines judged, only counted
      {"a\nb\nc\n", 0, {}, 3},
      {longest + "\nshort\n", 5, {longest, "short"}, 2},
      {longest + "yz\nshort", 5, {longest + "+", "short"}, 2},
  };
  for (const LinesCase& c : cases) {
    for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, c.out.size() + 1}) {
      std::vector<std::string> lines;
      long numbered = 0;
      grade::OutputLines output(c.judged, [&](long number, const std::string& line, bool cut) {
        EXPECT_EQ(number, ++numbered);
        lines.push_back(cut ? line + "+" : line);
      });
      for (std::size_t at = 0; at < c.out.size(); at += piece) {
        output.add(c.out.data() + at, std::min(piece, c.out.size() - at));
      }
      output.end();
      EXPECT_EQ(lines, c.lines) << c.out.substr(0, 40) << " in pieces of " << piece;
      EXPECT_EQ(output.count(), c.count) << c.out.substr(0, 40) << " in pieces of " << piece;
    }
  }
}

TEST(OutputLines, ValuesOfALine) {
  EXPECT_EQ(grade::line_values("0.1 0.2\t0.3,0.4\r"),
            (std::vector<std::string>{"0.1", "0.2", "0.3", "0.4"}));
  EXPECT_EQ(grade::line_values("[0.1, 0.2 ,\t, 0.3]"),
            (std::vector<std::string>{"0.1", "0.2", "0.3"}));
  EXPECT_EQ(grade::line_values(" , 1 2 ,"), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(grade::line_values("[1 2"), (std::vector<std::string>{"[1", "2"}));
  EXPECT_EQ(grade::line_values("1;2"), (std::vector<std::string>{"1;2"}));
  EXPECT_EQ(grade::line_values(""), std::vector<std::string>{});
}

TEST(Selection, GlobsOnIds) {
  EXPECT_TRUE(grade::glob_matches("ending.*", "ending.cut"));
  EXPECT_TRUE(grade::glob_matches("*cut*", "ending.cut-between"));
  EXPECT_TRUE(grade::glob_matches("?tream.long", "stream.long"));
  EXPECT_TRUE(grade::glob_matches("*", "damage.slot"));
  EXPECT_TRUE(grade::glob_matches("e*t*t", "ending.reset-at-connect"));
  EXPECT_FALSE(grade::glob_matches("ending", "ending.cut"));
  EXPECT_FALSE(grade::glob_matches("ending.?", "ending.cut"));
  EXPECT_FALSE(grade::glob_matches("*.cuts", "ending.cut"));
}

TEST(Placeholders, AreFilledInOrRefused) {
  const grade::PlaceholderValues values{"127.0.0.1", "5000", "3", "0.5"};
  std::string out;
  std::string error;
  ASSERT_TRUE(grade::expand_placeholders("{host}:{port}/{count}/{timeout}", values, out, error));
  EXPECT_EQ(out, "127.0.0.1:5000/3/0.5");
  ASSERT_TRUE(grade::expand_placeholders("{{port}} {{{port}}} }}{{", values, out, error));
  EXPECT_EQ(out, "{port} {5000} }{");
  for (const char* bad : {"{prot}", "{", "x}", "{host", "{}", "{HOST}"}) {
    EXPECT_FALSE(grade::expand_placeholders(bad, values, out, error)) << bad;
  }
  EXPECT_FALSE(grade::expand_placeholders("{prot}", values, out, error));
  EXPECT_EQ(error,
            "unknown placeholder {prot}: the placeholders are {host}, {port}, {count} "
            "and {timeout}");
}

}  // namespace
