// The report of a run that ran out of memory needs none: the failure's
// location and the report's text are made without one allocation.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "errors/error_number.h"
#include "errors/run_time_error.h"
#include "run/run_time_error_report.h"

namespace {

// Every allocation of this test program goes through here; while `armed`,
// each one is counted.
bool armed = false;
int allocations = 0;

}  // namespace

void* operator new(std::size_t size) {
  if (armed) ++allocations;
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
void operator delete(void* block) noexcept {
  std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
  std::free(block);
}

namespace chprg {
namespace {

TEST(ReportWithoutMemory, TheLocationAndTheReportAllocateNothing) {
  ReportText text;
  allocations = 0;
  armed = true;
  const FailureLocation where = failure_location(SourceLine::current());
  compose_run_time_error_report(text, error_number::out_of_string_space, "CHPRG1  ", where);
  armed = false;
  EXPECT_EQ(allocations, 0);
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
