#include "value_slot.h"

#include <cmath>
#include <cstdio>
#include <cstring>

void format_value_slot(float data_, char (&Buffer)[8]) {
  // Every NaN reads "nan," whatever its sign bit; C libraries would write "-nan".
  const double value = std::isnan(data_) ? std::fabs(static_cast<double>(data_)) : data_;
  std::memset(Buffer, 0, sizeof Buffer);
  // The size limit keeps the first 7 characters of a longer text and ends them with a zero.
  (void)std::snprintf(Buffer, sizeof Buffer, "%.3f,", value);
}
