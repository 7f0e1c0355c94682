// Names each case of a parameterised test after its row, so that a case reads as what it is
// and can be run alone with --gtest_filter.
#ifndef TEST_SUPPORT_CASE_NAME_H
#define TEST_SUPPORT_CASE_NAME_H

#include <gtest/gtest.h>

#include <ostream>
#include <string>

// For rows with a name field, a valid GoogleTest name.
struct CaseName {
  template <typename Row>
  std::string operator()(const ::testing::TestParamInfo<Row>& row) const {
    return row.param.name;
  }
};

// Prints a row as its name, where GoogleTest would print its bytes; found by the lookup of
// the row's own namespace, as GoogleTest asks.
#define PRINT_ROW_AS_ITS_NAME(Row) \
  inline void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

#endif
