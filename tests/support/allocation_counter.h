// Counts the allocations a piece of code makes, for tests of what must work
// without memory (a report after memory ran out, a byte on the send path).
//
// A test program that uses it links the object library chprg_allocation_counter,
// which replaces the global operator new and delete for the whole program.
#pragma once

namespace chprg::testing {

/// Counts every operator new of the calling thread from its construction to
/// its destruction; other threads go uncounted. One at a time per thread.
class AllocationCounter {
 public:
  AllocationCounter();
  ~AllocationCounter();
  AllocationCounter(const AllocationCounter&) = delete;
  AllocationCounter& operator=(const AllocationCounter&) = delete;

  /// The allocations so far.
  long count() const { return count_; }

 private:
  long count_ = 0;
};

}  // namespace chprg::testing
