// A client's standard output read as the contract has it: lines, and the values of a line.
#ifndef GRADE_OUTPUT_LINES_H
#define GRADE_OUTPUT_LINES_H

#include <string>
#include <vector>

namespace grade {

// The lines of out, without their newlines; a last line that lacks its newline counts too.
std::vector<std::string> output_lines(const std::string& out);

// The values of a line: separated by spaces, commas or tabs (a run of them counts as one,
// and one at either end is ignored), a final CR ignored, the whole optionally inside [ ].
std::vector<std::string> line_values(std::string line);

}  // namespace grade

#endif
