// One printed value held to the slot it stands for: by its number (the default grade) or by
// its text (--strict).
#ifndef GRADE_VALUE_GRADE_H
#define GRADE_VALUE_GRADE_H

#include <string>

namespace grade {

// Whether printed, one value of a client's line, stands for a slot whose text (without its
// comma and zero bytes) is slot_text. Strictly, it must be that text. Otherwise it is read as
// C's strtod reads a number, and its exact decimal value, rounded half to even to as many
// decimals as the slot's text has after its point, must equal the slot's text read as a
// decimal; -0 equals 0. A NaN is nan in any case with or without a sign, an infinity inf or
// infinity in any case with its sign.
bool value_matches(const std::string& printed, const std::string& slot_text, bool strict);

}  // namespace grade

#endif
