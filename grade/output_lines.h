// A client's standard output read as the contract has it: lines, and the values of a line.
#ifndef GRADE_OUTPUT_LINES_H
#define GRADE_OUTPUT_LINES_H

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace grade {

// The most of one line kept: far more than any frame's 42 values need, however written.
constexpr std::size_t kLongestLine = std::size_t{64} << 10U;

// A client's standard output cut into lines as it comes, so that none of it is kept but the
// line under way: each of the first `judged` lines goes to judge as it ends (without its
// newline, and cut to kLongestLine bytes, which `cut` then says), the rest are only counted.
// A last line that lacks its newline counts too, once the output has ended.
class OutputLines {
 public:
  using Judge = std::function<void(long number, const std::string& line, bool cut)>;

  OutputLines(long judged, Judge judge);
  // The next bytes of the output.
  void add(const char* bytes, std::size_t size);
  // The output's end: its last line, if it lacks a newline.
  void end();
  // The lines so far.
  [[nodiscard]] long count() const { return count_; }

 private:
  // Ends the line under way.
  void finish_line();

  long judged_;
  Judge judge_;
  std::string line_;      // the line under way, at most kLongestLine bytes of it
  bool cut_ = false;      // it is longer than that
  bool pending_ = false;  // some byte has come since the last newline
  long count_ = 0;
};

// The values of a line: separated by spaces, commas or tabs (a run of them counts as one,
// and one at either end is ignored), a final CR ignored, the whole optionally inside [ ].
std::vector<std::string> line_values(std::string line);

}  // namespace grade

#endif
