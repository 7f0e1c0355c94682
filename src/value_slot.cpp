#include "value_slot.h"

#include <cmath>
#include <cstdio>
#include <cstring>

void format_value_slot(float value, char (&slot)[8]) {
  // Every NaN reads "nan," whatever its sign bit; C libraries would write "-nan".
  const double widened = std::isnan(value) ? std::fabs(static_cast<double>(value)) : value;
  std::memset(slot, 0, sizeof slot);
  // The size limit keeps the first 7 characters of a longer text and ends them with a zero.
  (void)std::snprintf(slot, sizeof slot, "%.3f,", widened);
}
