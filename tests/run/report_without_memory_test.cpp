// The run-time error report: its exact bytes, and that the report of a run
// that ran out of memory needs none (the failure's location and the
// report's text are made without one allocation).
#include <gtest/gtest.h>

#include <string>

#include "errors/error_number.h"
#include "errors/run_time_error.h"
#include "run/run_time_error_report.h"
#include "tests/support/allocation_counter.h"

namespace chprg {
namespace {

TEST(RunTimeErrorReport, HasItsExactBytes) {
  EXPECT_EQ(run_time_error_report(53, "CHPRG1  ", {0x1A2B, 0x00F0}),
            "\r\nFile not found in module CHPRG1   at address 1A2B:00F0\r\n");
  EXPECT_EQ(run_time_error_report(200, "CHPRG3  ", {0, 0xFFFF}),
            "\r\nUnprintable error in module CHPRG3   at address 0000:FFFF\r\n");
  EXPECT_EQ(plain_report(start_up_text), "\r\nRequires DOS 2.10 or later\r\n");
}

TEST(ReportWithoutMemory, TheLocationAndTheReportAllocateNothing) {
  ReportText text;
  FailureLocation where;
  long allocations = 0;
  {
    const testing::AllocationCounter counter;
    where = failure_location(SourceLine::current());
    compose_run_time_error_report(text, error_number::out_of_string_space, "CHPRG1  ", where);
    allocations = counter.count();
  }
  EXPECT_EQ(allocations, 0);
  {
    const testing::AllocationCounter counter;
    const std::string made(100, 'x');  // the counter does see one
    EXPECT_EQ(counter.count(), 1);
  }
  // The same text as the allocating form gives.
  EXPECT_EQ(text.view(),
            run_time_error_report(error_number::out_of_string_space, "CHPRG1  ", where));
  EXPECT_EQ(text.view().substr(0, 22), "\r\nOut of string space ");
}

TEST(ReportWithoutMemory, AnOverlongTextIsCutAtTheBufferNotBeyond) {
  ReportText text;
  const std::string long_text(1000, 'x');
  compose_plain_report(text, long_text);
  EXPECT_LT(text.view().size(), long_text.size());
  EXPECT_EQ(text.view().substr(0, 3), "\r\nx");
}

}  // namespace
}  // namespace chprg
