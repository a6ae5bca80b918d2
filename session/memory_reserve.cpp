#include "session/memory_reserve.h"

#include <cstdlib>
#include <cstring>

namespace chprg {

MemoryReserve::MemoryReserve(std::size_t bytes) : block_(std::malloc(bytes)) {
  // Touched, so that the pages are really there when they are needed.
  if (block_ != nullptr) std::memset(block_, 0, bytes);
}

MemoryReserve::~MemoryReserve() {
  release();
}

bool MemoryReserve::release() {
  if (block_ == nullptr) return false;
  std::free(block_);
  block_ = nullptr;
  return true;
}

}  // namespace chprg
