// The descriptor calls of the platform code, substitutable by tests.
//
// The platform code reads, writes and closes descriptors through
// `system_calls` instead of calling the host directly, so that a test can
// make a call fail as a signal would make it fail (EINTR) and see what the
// code does then: retry a read or a write, never a close. The programs always
// use the host's own calls.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstddef>

namespace chprg {

/// The host's calls, one pointer each, with their own signatures.
struct SystemCalls {
  ssize_t (*read)(int descriptor, void* into, std::size_t size) = ::read;
  ssize_t (*write)(int descriptor, const void* bytes, std::size_t size) = ::write;
  int (*close)(int descriptor) = ::close;
};

/// The calls in use. Only a test replaces them, while no other thread of its
/// own makes one, and puts the host's back when it is done.
constinit inline SystemCalls system_calls{};

}  // namespace chprg
