// The rules joint_grade judges by, against tables written out by hand: a printed value held
// to a slot's text by number (exact decimals, rounded half to even) and by text; a line's
// values; the ids --case and --exclude match; the placeholders of the client's command.
#include <gtest/gtest.h>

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

TEST(OutputLines, LinesAndTheirValues) {
  EXPECT_EQ(grade::output_lines("a\nb\n"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(grade::output_lines("a\n\nlast"), (std::vector<std::string>{"a", "", "last"}));
  EXPECT_EQ(grade::output_lines(""), std::vector<std::string>{});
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
