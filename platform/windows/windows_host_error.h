// Win32 and Winsock error codes as the portable host errors.
//
// The run control maps host errors to run-time error numbers in one table per
// operation, shared by every host. This layer's part is to say which portable
// condition each Windows code is: a sharing violation is the lock that another
// program holds, a full disk is a full disk, and so on, in the one table in
// windows_host_error.cpp.
#pragma once

#include <string_view>

#include "platform/host_error.h"

namespace chprg {

/// The host error for a GetLastError() code; io_error for a code the table
/// does not name (a failing device), never no_host_error.
HostError host_error_from_win32(unsigned long code);

/// The host error for a WSAGetLastError() code.
HostError host_error_from_winsock(int code);

/// host_error_from_win32(GetLastError()).
HostError last_win32_error();

/// The system's words (FormatMessage, in the user's language) for the
/// Win32 or Winsock code that stands for `error`, without the final point
/// and line end; strerror's words for a condition no code stands for. In a
/// buffer of this thread's, valid until the next call; needs no memory.
std::string_view win32_error_words(HostError error);

}  // namespace chprg
