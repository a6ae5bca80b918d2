// Unpredictable bytes from the host's cryptographic random source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace chprg {

/// Fills `bytes` from the host's cryptographically secure generator
/// (getrandom(2), BCryptGenRandom). False when the host could not give them;
/// the bytes then mean nothing and must not be used.
bool fill_secure_random(std::span<std::uint8_t> bytes);

}  // namespace chprg
