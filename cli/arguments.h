// What every program's command line shares: numbers and addresses read strictly, so that an
// argument means one thing on both systems, and arguments shown in messages on one line.
#ifndef CLI_ARGUMENTS_H
#define CLI_ARGUMENTS_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace cli {

// Whether text is decimal digits alone (no sign, space, exponent or hex) for a number from
// low to high, which then goes to value.
bool whole_number(const std::string& text, long low, long high, long& value);

// Whether text is digits with at most one point between digits ("2", "0.5"; never a sign,
// space, exponent, hex or a bare point) for a number from low to high, which then goes to
// value.
bool decimal_number(const std::string& text, double low, double high, double& value);

// Whether text is an IPv4 address of four decimal numbers from 0 to 255, none with a leading
// zero, points between them; its bytes go to bytes in order.
bool ipv4_address(const std::string& text, unsigned char (&bytes)[4]);

// A number as the help texts write it: "1000000", "0.001", never an exponent.
std::string number_text(double value);

// Bytes as C-style text for a one-line message: \0, \n, \xNN for other control and non-ASCII
// bytes, \" and \\; every other byte as itself.
std::string escaped(const std::string& bytes);

// An argument as the user gave it, in single quotes and escaped, for a message.
std::string quoted(const std::string& text);

// The most bytes of a word read from a file that a message shows.
constexpr std::size_t kMostShownBytes = 100;

// A word read from a file, in single quotes and escaped as quoted has it, for a message that
// must stay one short line: its first kMostShownBytes bytes, then "..." if it has more.
std::string quoted_start(const std::string& text);

// A count and its noun, plural but for one, for a message: "1 frame", "3 frames".
std::string counted(std::uint64_t count, const char* noun);

}  // namespace cli

#endif
