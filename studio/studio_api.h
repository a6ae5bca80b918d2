// The studio's API: what the page asks for under /api/, answered as JSON.
//
// It holds the one piece of state of a studio run besides the page: the
// channel file and its folder, the file's own comment lines, the settings,
// the watch of CTS and the programming job. The server (studio_server.h)
// checks every request's access first and carries the answers.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "studio/channel_grid.h"
#include "studio/cts_monitor.h"
#include "studio/event_hub.h"
#include "studio/studio_settings.h"

namespace chprg {

struct ApiAnswer {
  int status = 200;
  nlohmann::json body;
};

/// The JSON text of `json`: bytes that are not UTF-8 become U+FFFD.
std::string json_text(const nlohmann::json& json);

class StudioApi {
 public:
  /// `file`: the channel file, absolute; its folder is the working folder.
  /// `quit` is called (once) when the page asks the studio to end.
  StudioApi(std::filesystem::path file, EventHub& events, std::function<void()> quit);
  ~StudioApi();
  StudioApi(const StudioApi&) = delete;
  StudioApi& operator=(const StudioApi&) = delete;

  /// Answers one request for `path` (under /api/, without the query).
  ApiAnswer handle(std::string_view method, std::string_view path, std::string_view body);

  /// A transfer runs, or a radio is awaited: the studio must not end now.
  bool busy() const { return busy_; }

  /// The events a new stream starts with: the state of CTS and the job.
  std::vector<StudioEvent> opening_events() const;

  /// Ends a running job at its next safe point and waits for it.
  void stop_and_wait();

 private:
  ApiAnswer state();
  ApiAnswer check(const nlohmann::json& request);
  ApiAnswer save(const nlohmann::json& request);
  ApiAnswer open(const nlohmann::json& request);
  ApiAnswer import_csv(const nlohmann::json& request);
  ApiAnswer open_image(const nlohmann::json& request);
  ApiAnswer ports();
  ApiAnswer choose(const nlohmann::json& request);
  ApiAnswer checklist(const nlohmann::json& request);
  ApiAnswer program(const nlohmann::json& request, bool another);
  ApiAnswer stop();
  ApiAnswer quit();

  nlohmann::json loaded_json(const LoadedGrid& loaded);
  nlohmann::json check_json(const GridCheck& check) const;
  nlohmann::json sent_json() const;
  nlohmann::json job_json() const;
  /// COM1 or COM2 and the device that stands for it, for the settings' port.
  std::pair<std::string, std::string> port_and_device() const;
  void run_job(std::string channel_text, std::string port, std::string device, int pacing,
               bool hungarian, bool await_radio);
  void keep_sent_image(const std::string& port, const std::string& image);

  const std::filesystem::path file_;
  const std::filesystem::path folder_;
  EventHub& events_;
  std::function<void()> quit_;
  CtsMonitor cts_;

  mutable std::mutex mutex_;
  std::vector<std::string> preamble_;
  StudioSettings settings_;
  std::optional<std::string> sent_name_;
  std::optional<std::string> sent_image_;
  nlohmann::json last_job_ = nullptr;
  std::string last_programmed_text_;

  std::atomic<bool> busy_{false};
  std::atomic<bool> stop_{false};
  std::thread worker_;
  bool quitting_ = false;
};

}  // namespace chprg
