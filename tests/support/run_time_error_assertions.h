// Assertions on run-time errors raised under the unwinding handler, which
// every test program has in force.
#pragma once

#include <gtest/gtest.h>

#include "errors/run_time_error.h"

namespace chprg::testing {

/// The number `operation` raised, or 0 when it raised nothing.
template <typename Operation>
int run_time_error_of(Operation&& operation) {
  try {
    operation();
  } catch (const RunTimeError& e) {
    return e.number();
  }
  return 0;
}

/// Where `operation` raised its run-time error; a failure of the test when
/// it raised none.
template <typename Operation>
FailureLocation failure_location_of(Operation&& operation) {
  try {
    operation();
  } catch (const RunTimeError& e) {
    return e.where();
  }
  ADD_FAILURE() << "no run-time error was raised";
  return {};
}

}  // namespace chprg::testing

/// Expects `statement` to end with run-time error `number`.
#define EXPECT_RUN_TIME_ERROR(statement, number) \
  EXPECT_EQ(::chprg::testing::run_time_error_of([&] { statement; }), number) << #statement
