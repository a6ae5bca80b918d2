#include "studio/studio_server.h"

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "studio/access_rules.h"
#include "studio/event_hub.h"
#include "studio/listen_socket.h"
#include "studio/page_assets.h"
#include "studio/studio_api.h"

namespace chprg {
namespace {

constexpr char loopback[] = "127.0.0.1";
// Larger bodies are no channel file, list or image.
constexpr std::size_t body_limit = 4 * 1024 * 1024;
// A comment line on an idle stream, so that a page notices a lost server.
constexpr auto keep_alive = std::chrono::seconds(15);

std::optional<std::string_view> header_of(const httplib::Request& request, const char* name) {
  if (!request.has_header(name)) return std::nullopt;
  const auto found = request.headers.find(name);
  return std::string_view(found->second);
}

int status_of(Access access) {
  switch (access) {
    case Access::allowed:
      return 200;
    case Access::not_json:
      return 415;
    case Access::bad_method:
      return 405;
    case Access::forbidden:
      break;
  }
  return 403;
}

}  // namespace

struct StudioServer::Parts {
  explicit Parts(const ServerOptions& given)
      : options(given), api(given.file, events, [this] { request_stop(); }) {}

  void request_stop() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    changed.notify_all();
  }

  ServerOptions options;
  AccessPolicy policy;
  EventHub events;
  StudioApi api;
  httplib::Server http;
  std::mutex mutex;
  std::condition_variable changed;
  bool stopping = false;
  std::function<void()> page_loaded;
  std::atomic<bool> page_seen{false};
};

StudioServer::StudioServer(const ServerOptions& options)
    : parts_(std::make_unique<Parts>(options)) {
  Parts& p = *parts_;
  p.policy.token = options.token;
  p.http.set_payload_max_length(body_limit);
  p.http.set_socket_options(
      [](socket_t socket) { set_exclusive_listen_options(static_cast<std::uintptr_t>(socket)); });
  p.http.set_default_headers({
      {"Content-Security-Policy",
       "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
       "connect-src 'self'; form-action 'none'; base-uri 'none'; frame-ancestors 'none'"},
      {"X-Content-Type-Options", "nosniff"},
      {"X-Frame-Options", "DENY"},
      {"Referrer-Policy", "no-referrer"},
      {"Cache-Control", "no-store"},
  });
  p.http.set_pre_routing_handler(
      [&p](const httplib::Request& request, httplib::Response& response) {
        RequestFacts facts;
        facts.method = request.method;
        facts.path = request.path;
        facts.host = header_of(request, "Host");
        facts.origin = header_of(request, "Origin");
        facts.token = header_of(request, token_header);
        facts.content_type = header_of(request, "Content-Type");
        const AccessVerdict verdict = judge_request(facts, p.policy);
        if (verdict.access == Access::allowed) return httplib::Server::HandlerResponse::Unhandled;
        response.status = status_of(verdict.access);
        response.set_content(std::string(verdict.reason) + "\n", "text/plain; charset=utf-8");
        return httplib::Server::HandlerResponse::Handled;
      });

  const auto page = [](const httplib::Request& request, httplib::Response& response) {
    const PageAsset* asset = find_page_asset(request.path);
    if (!asset) {
      response.status = 404;
      response.set_content("not found\n", "text/plain; charset=utf-8");
      return;
    }
    response.set_content(std::string(asset->bytes),
                         (std::string(asset->content_type) + "; charset=utf-8").c_str());
  };
  p.http.Get("/", page);
  p.http.Get("/studio.js", page);
  p.http.Get("/studio.css", page);

  p.http.Get("/api/events", [&p](const httplib::Request&, httplib::Response& response) {
    auto stream = p.events.subscribe();
    auto opening = std::make_shared<std::vector<StudioEvent>>(p.api.opening_events());
    response.set_header("X-Accel-Buffering", "no");
    response.set_chunked_content_provider(
        "text/event-stream", [stream, opening](std::size_t, httplib::DataSink& sink) {
          std::string text;
          for (const StudioEvent& event : *opening) text += event_stream_text(event);
          opening->clear();
          if (text.empty()) {
            if (stream->closed()) {
              sink.done();
              return true;
            }
            const std::optional<StudioEvent> event = stream->next(keep_alive);
            text = event ? event_stream_text(*event) : std::string(": still here\n\n");
          }
          return sink.write(text.data(), text.size());
        });
  });

  const auto api = [&p](const httplib::Request& request, httplib::Response& response) {
    if (request.path == "/api/state" && !p.page_seen.exchange(true) && p.page_loaded) {
      p.page_loaded();
    }
    const ApiAnswer answer = p.api.handle(request.method, request.path, request.body);
    response.status = answer.status;
    response.set_content(json_text(answer.body), "application/json");
  };
  p.http.Get(R"(/api/.*)", api);
  p.http.Post(R"(/api/.*)", api);
}

StudioServer::~StudioServer() {
  stop();
}

void StudioServer::on_page_loaded(std::function<void()> loaded) {
  parts_->page_loaded = std::move(loaded);
}

std::optional<int> StudioServer::bind() {
  Parts& p = *parts_;
  int port = p.options.port;
  if (port == 0) {
    port = p.http.bind_to_any_port(loopback);
    if (port <= 0) return std::nullopt;
  } else if (!p.http.bind_to_port(loopback, port)) {
    return std::nullopt;
  }
  p.policy.port = port;
  return port;
}

void StudioServer::serve() {
  Parts& p = *parts_;
  std::thread listener([&p] { p.http.listen_after_bind(); });
  {
    std::unique_lock lock(p.mutex);
    while (!p.stopping) {
      p.changed.wait_for(lock, std::chrono::seconds(1));
      const auto idle = p.events.idle_since();
      if (idle && !p.api.busy() &&
          std::chrono::steady_clock::now() - *idle >= p.options.idle_limit) {
        break;
      }
    }
  }
  p.api.stop_and_wait();
  p.events.close();
  p.http.stop();
  listener.join();
}

void StudioServer::stop() {
  parts_->request_stop();
}

}  // namespace chprg
