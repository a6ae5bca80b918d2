// A call that may take longer than the caller can wait: a name lookup, whose
// resolver sets no time limit of its own.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/deadline.h"

namespace chprg {

/// Runs `work` on a thread of its own and waits for its result until the
/// deadline: nothing when that passed first (the thread then finishes alone
/// and its result is dropped, so the result must own what it holds). With no
/// thread to spare, `work` runs here, unbounded.
template <typename Result, typename Work>
std::optional<Result> call_bounded(Work work, const Deadline& deadline) {
  struct Shared {
    std::mutex mutex;
    std::condition_variable done_signal;
    std::optional<Result> result;
  };
  auto shared = std::make_shared<Shared>();
  try {
    std::thread([shared, work]() mutable {
      Result result = work();
      std::lock_guard lock(shared->mutex);
      shared->result.emplace(std::move(result));
      shared->done_signal.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return work();
  }
  std::unique_lock lock(shared->mutex);
  if (!shared->done_signal.wait_for(lock, deadline.remaining(),
                                    [&] { return shared->result.has_value(); })) {
    return std::nullopt;
  }
  return std::move(shared->result);
}

}  // namespace chprg
