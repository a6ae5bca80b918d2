// Memory set aside at start-up for the end of a run that ran out of it.
#pragma once

#include <cstddef>

namespace chprg {

/// A block taken from the heap at start-up and given back on request, so
/// that the close-down after "Out of string space" can still release the
/// link (which over a network needs a little memory to drop DTR).
class MemoryReserve {
 public:
  /// Takes `bytes` if the heap has them; a reserve that could not be taken
  /// is simply empty.
  explicit MemoryReserve(std::size_t bytes);
  ~MemoryReserve();
  MemoryReserve(const MemoryReserve&) = delete;
  MemoryReserve& operator=(const MemoryReserve&) = delete;

  /// Gives the block back to the heap; false when there was none left.
  bool release();

 private:
  void* block_;
};

}  // namespace chprg
