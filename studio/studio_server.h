// The studio's HTTP server on 127.0.0.1: the page, the API and the event
// stream, every request judged by the access rules first.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace chprg {

struct ServerOptions {
  std::filesystem::path file;  // the channel file, absolute
  int port = 0;                // 0: a free port
  std::string token;
  /// The studio ends this long after the last page's event stream closed
  /// (never during a transfer).
  std::chrono::seconds idle_limit{300};
};

class StudioServer {
 public:
  explicit StudioServer(const ServerOptions& options);
  ~StudioServer();
  StudioServer(const StudioServer&) = delete;
  StudioServer& operator=(const StudioServer&) = delete;

  /// Binds 127.0.0.1 and returns the port in use; nothing when it cannot.
  std::optional<int> bind();
  /// Serves until stop() (from any thread) or the idle limit; a running
  /// transfer is stopped at its next safe point before it returns.
  void serve();
  void stop();

  /// Called once when the page with the right token has loaded (the
  /// launching file can go then).
  void on_page_loaded(std::function<void()> loaded);

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace chprg
