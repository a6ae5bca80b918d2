#include "studio/event_hub.h"

namespace chprg {

std::string event_stream_text(const StudioEvent& event) {
  return "event: " + event.type + "\ndata: " + event.data + "\n\n";
}

std::shared_ptr<EventHub::Subscription> EventHub::subscribe() {
  auto subscription = std::make_shared<Subscription>(*this);
  std::lock_guard lock(mutex_);
  subscription->closed_ = closed_;
  streams_.push_back(subscription.get());
  ever_opened_ = true;
  return subscription;
}

EventHub::Subscription::~Subscription() {
  std::lock_guard lock(hub_.mutex_);
  hub_.streams_.remove(this);
  if (hub_.streams_.empty()) hub_.last_closed_ = std::chrono::steady_clock::now();
}

void EventHub::publish(const StudioEvent& event) {
  {
    std::lock_guard lock(mutex_);
    for (Subscription* stream : streams_) {
      if (stream->queue_.size() >= queue_limit) stream->queue_.pop_front();
      stream->queue_.push_back(event);
    }
  }
  changed_.notify_all();
}

void EventHub::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    for (Subscription* stream : streams_) stream->closed_ = true;
  }
  changed_.notify_all();
}

std::size_t EventHub::open_streams() const {
  std::lock_guard lock(mutex_);
  return streams_.size();
}

std::optional<std::chrono::steady_clock::time_point> EventHub::idle_since() const {
  std::lock_guard lock(mutex_);
  if (!ever_opened_ || !streams_.empty()) return std::nullopt;
  return last_closed_;
}

std::optional<StudioEvent> EventHub::Subscription::next(std::chrono::milliseconds bound) {
  std::unique_lock lock(hub_.mutex_);
  hub_.changed_.wait_for(lock, bound, [&] { return closed_ || !queue_.empty(); });
  if (queue_.empty()) return std::nullopt;
  StudioEvent event = std::move(queue_.front());
  queue_.pop_front();
  return event;
}

bool EventHub::Subscription::closed() const {
  std::lock_guard lock(hub_.mutex_);
  return closed_;
}

}  // namespace chprg
