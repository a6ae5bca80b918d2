// The last step of every tool: standard output reached its file.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace chprg {

/// `status`, or 2 with one line on standard error when standard output did
/// not take everything written to it (a full disk, a closed pipe): a script
/// must not take a cut report or channel file for a whole one.
inline int with_output_checked(const char* tool, int status) {
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return status;
  std::fprintf(stderr, "%s: cannot write standard output: %s\n", tool, std::strerror(errno));
  return 2;
}

}  // namespace chprg
