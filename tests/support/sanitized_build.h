// Whether this test program is built with AddressSanitizer or
// ThreadSanitizer, whose runtimes need room that a tight memory or
// descriptor limit would take away.
#pragma once

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define CHPRG_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define CHPRG_SANITIZED 1
#endif
#endif
