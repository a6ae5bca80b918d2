// The events the page follows: every open event stream gets each event
// published after it opened, in order.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace chprg {

/// One Server-Sent Event: its type and its data (one line of JSON).
struct StudioEvent {
  std::string type;
  std::string data;
};

/// "event: TYPE\ndata: DATA\n\n".
std::string event_stream_text(const StudioEvent& event);

class EventHub {
 public:
  class Subscription;

  /// A stream that receives the events published from now on.
  std::shared_ptr<Subscription> subscribe();
  void publish(const StudioEvent& event);
  /// Wakes every stream for good: the server is closing.
  void close();

  /// How many streams are open now.
  std::size_t open_streams() const;
  /// When the last stream closed; nothing while one is open or before the
  /// first opened.
  std::optional<std::chrono::steady_clock::time_point> idle_since() const;

  class Subscription {
   public:
    explicit Subscription(EventHub& hub) : hub_(hub) {}
    ~Subscription();
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

    /// The next event, waiting up to `bound`; nothing when none came or
    /// the hub closed.
    std::optional<StudioEvent> next(std::chrono::milliseconds bound);
    bool closed() const;

   private:
    friend class EventHub;
    EventHub& hub_;
    std::deque<StudioEvent> queue_;
    bool closed_ = false;
  };

 private:
  friend class Subscription;
  // Events a page has not read yet are dropped past this many: a stream
  // that stalls must not grow the server without bound.
  static constexpr std::size_t queue_limit = 4096;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::list<Subscription*> streams_;
  bool closed_ = false;
  bool ever_opened_ = false;
  std::chrono::steady_clock::time_point last_closed_{};
};

}  // namespace chprg
