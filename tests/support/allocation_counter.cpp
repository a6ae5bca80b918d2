#include "tests/support/allocation_counter.h"

#include <cstdlib>
#include <new>

// The replacement pair below is matched; GCC cannot see that through inlining.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace {

thread_local long* counted = nullptr;

}  // namespace

void* operator new(std::size_t size) {
  if (counted != nullptr) ++*counted;
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
void operator delete(void* block) noexcept {
  std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
  std::free(block);
}

namespace chprg::testing {

AllocationCounter::AllocationCounter() {
  counted = &count_;
}

AllocationCounter::~AllocationCounter() {
  counted = nullptr;
}

}  // namespace chprg::testing
