// A slot as the C library's printf makes it, by the rules' own recipe: "%.3f," of the value
// widened to double, written with the size limit 8 into 8 zero bytes. The oracle that the
// formatter is held to, value by value.
#ifndef TESTS_PRINTF_SLOT_H
#define TESTS_PRINTF_SLOT_H

#include <cmath>
#include <cstdio>
#include <cstring>

inline void printf_slot(float value, char (&slot)[8]) {
  std::memset(slot, 0, sizeof slot);
  // Ignored: a cut text is the point, and "%.3f," cannot fail otherwise.
  (void)std::snprintf(slot, sizeof slot, "%.3f,", static_cast<double>(value));
  // The one rule the C library does not follow: every NaN reads "nan,", whatever its sign bit.
  if (std::isnan(value) && slot[0] == '-') std::memmove(slot, slot + 1, sizeof slot - 1);
}

#endif
