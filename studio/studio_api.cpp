#include "studio/studio_api.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <system_error>

#include "channels/image_buffer.h"
#include "platform/code_page_437.h"
#include "studio/code_point_bytes.h"
#include "studio/host_path.h"
#include "studio/programming_run.h"
#include "studio/working_folder.h"
#include "tools/check/csv_import.h"
#include "tools/image/image_decoder.h"
#include "tools/ports/host_listing.h"
#include "tools/ports/listing_report.h"
#include "tools/ports/watched_port.h"

#ifndef CHPRG_VERSION
#define CHPRG_VERSION "0"
#endif

namespace chprg {
namespace {

using nlohmann::json;

// The pacing of each program: 4 x 10 x factor timer steps of 128/1193182 s.
struct Pacing {
  int factor;
  const char* program;
};
constexpr Pacing pacings[] = {{10, "chprg1"}, {12, "chprg2"}, {16, "chprg3"}};

double interval_ms(int factor) {
  return 40.0 * factor * 128.0 / 1193182.0 * 1000.0;
}

ApiAnswer refused(int status, std::string text) {
  return {status, {{"error", std::move(text)}}};
}

std::string string_member(const json& object, const char* name) {
  if (!object.is_object()) return {};
  const auto member = object.find(name);
  return member != object.end() && member->is_string() ? member->get<std::string>() : std::string{};
}

ChannelGrid grid_of(const json& request) {
  ChannelGrid grid;
  const auto rows = request.is_object() ? request.find("rows") : request.end();
  if (rows == request.end() || !rows->is_array()) return grid;
  for (std::size_t i = 0; i < grid.size() && i < rows->size(); ++i) {
    const json& row = (*rows)[i];
    grid[i] = {string_member(row, "first"), string_member(row, "second"),
               string_member(row, "comment")};
  }
  return grid;
}

json rows_json(const ChannelGrid& grid) {
  json rows = json::array();
  for (const GridRow& row : grid) {
    rows.push_back({{"first", row.first}, {"second", row.second}, {"comment", row.comment}});
  }
  return rows;
}

std::string code_text(FrequencyCode code) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(code));
  return text;
}

json field_json(const FieldCheck& field) {
  json out = {
      {"invalid", field.invalid}, {"blocking", field.blocking}, {"description", field.description}};
  if (field.code) {
    out["code"] = code_text(*field.code);
    out["kilohertz"] = field.kilohertz;
  } else {
    out["code"] = nullptr;
  }
  return out;
}

// The uploaded file's bytes, carried as code points U+0000..U+00FF.
std::optional<std::string> uploaded_bytes(const json& request) {
  if (!request.is_object()) return std::nullopt;
  const auto bytes = request.find("bytes");
  if (bytes == request.end() || !bytes->is_string()) return std::nullopt;
  return bytes_from_code_points(bytes->get_ref<const std::string&>());
}

std::string local_time_stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  static std::mutex time_mutex;  // std::localtime shares one result
  {
    std::lock_guard lock(time_mutex);
    if (const std::tm* local = std::localtime(&now)) parts = *local;
  }
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &parts);
  return text;
}

}  // namespace

std::string json_text(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

StudioApi::StudioApi(std::filesystem::path file, EventHub& events, std::function<void()> quit)
    : file_(std::move(file)),
      folder_(file_.parent_path()),
      events_(events),
      quit_(std::move(quit)),
      cts_(events) {
  settings_ = load_settings(folder_);
  if (const auto bytes = read_whole_file(file_)) {
    preamble_ = grid_from_channel_file(*bytes).preamble;
  }
  // The newest image kept: the names sort by their time.
  std::error_code error;
  std::optional<std::filesystem::path> newest;
  for (const auto& entry : std::filesystem::directory_iterator(folder_ / "sent", error)) {
    if (entry.path().extension() != ".LOG") continue;
    if (!newest || entry.path().filename() > newest->filename()) newest = entry.path();
  }
  if (newest) {
    sent_image_ = read_whole_file(*newest);
    if (sent_image_) sent_name_ = "sent/" + newest->filename().string();
  }
  cts_.watch(port_and_device().second);
}

StudioApi::~StudioApi() {
  stop_and_wait();
}

void StudioApi::stop_and_wait() {
  stop_ = true;
  if (worker_.joinable()) worker_.join();
}

std::pair<std::string, std::string> StudioApi::port_and_device() const {
  const std::string& choice = settings_.port;
  if (choice == "COM1" || choice == "COM2") return {choice, watched_target(choice).device};
  return {"COM1", choice};
}

ApiAnswer StudioApi::handle(std::string_view method, std::string_view path, std::string_view body) {
  json request = nullptr;
  if (method == "POST") {
    request = json::parse(body, nullptr, false);
    if (request.is_discarded() || !request.is_object()) {
      return refused(400, "the body is no JSON object");
    }
  }
  const bool get = method == "GET" || method == "HEAD";
  if (get && path == "/api/version") {
    return {200, {{"name", "chprg-studio"}, {"version", CHPRG_VERSION}}};
  }
  if (get && path == "/api/state") return state();
  if (get && path == "/api/ports") return ports();
  if (method == "POST") {
    if (path == "/api/check") return check(request);
    if (path == "/api/save") return save(request);
    if (path == "/api/open") return open(request);
    if (path == "/api/import-csv") return import_csv(request);
    if (path == "/api/open-image") return open_image(request);
    if (path == "/api/choose") return choose(request);
    if (path == "/api/checklist") return checklist(request);
    if (path == "/api/program") return program(request, false);
    if (path == "/api/program-another") return program(request, true);
    if (path == "/api/stop") return stop();
    if (path == "/api/quit") return quit();
  }
  return refused(404, "no such request");
}

json StudioApi::check_json(const GridCheck& check) const {
  json rows = json::array();
  for (const RowCheck& row : check.rows) {
    rows.push_back({{"channel", row.channel},
                    {"first", field_json(row.first)},
                    {"second", field_json(row.second)},
                    {"comment_problem", row.comment_problem}});
  }
  return {{"rows", rows},
          {"notes", check.notes},
          {"warnings", check.warnings},
          {"saveable", check.saveable},
          {"channels", check.channels}};
}

json StudioApi::loaded_json(const LoadedGrid& loaded) {
  json preamble = json::array();
  for (const std::string& line : loaded.preamble) preamble.push_back(cp437_to_utf8(line));
  std::vector<std::string> lines;
  {
    std::lock_guard lock(mutex_);
    preamble_ = loaded.preamble;
    lines = preamble_;
  }
  return {{"rows", rows_json(loaded.rows)},
          {"preamble", preamble},
          {"notes", loaded.notes},
          {"check", check_json(check_grid(loaded.rows, lines))}};
}

json StudioApi::sent_json() const {
  if (!sent_image_) return nullptr;
  const auto* data = reinterpret_cast<const std::uint8_t*>(sent_image_->data());
  const DecodedImage image = decode_image(std::span<const std::uint8_t>(data, sent_image_->size()));
  json slots = json::array();
  for (const DecodedSlot& slot : image.slots) {
    if (slot.state == SlotState::stored) {
      slots.push_back(
          {{"first", code_text(slot.first_code)}, {"second", code_text(slot.second_code)}});
    } else {
      slots.push_back(nullptr);
    }
  }
  return {{"name", *sent_name_}, {"slots", slots}};
}

json StudioApi::job_json() const {
  std::lock_guard lock(mutex_);
  return last_job_;
}

std::vector<StudioEvent> StudioApi::opening_events() const {
  std::vector<StudioEvent> opening = {{"cts", cts_.state_json()}};
  if (busy_) opening.push_back({"job", json_text({{"busy", true}})});
  return opening;
}

ApiAnswer StudioApi::state() {
  const std::optional<std::string> bytes = read_whole_file(file_);
  LoadedGrid loaded;
  if (bytes) loaded = grid_from_channel_file(*bytes);
  json pacing = json::array();
  for (const Pacing& p : pacings) {
    pacing.push_back(
        {{"factor", p.factor}, {"program", p.program}, {"interval_ms", interval_ms(p.factor)}});
  }
  json answer = loaded_json(loaded);
  const std::string name = file_.filename().string();
  std::lock_guard lock(mutex_);
  answer["file"] = {{"name", name},
                    {"folder", folder_.string()},
                    {"exists", bytes.has_value()},
                    {"short_name_note", short_name_note(name)}};
  answer["settings"] = {{"port", settings_.port}, {"pacing_factor", settings_.pacing_factor}};
  answer["pacings"] = pacing;
  answer["sent"] = sent_json();
  answer["busy"] = busy_.load();
  return {200, answer};
}

ApiAnswer StudioApi::check(const json& request) {
  std::vector<std::string> lines;
  {
    std::lock_guard lock(mutex_);
    lines = preamble_;
  }
  return {200, check_json(check_grid(grid_of(request), lines))};
}

ApiAnswer StudioApi::save(const json& request) {
  std::vector<std::string> lines;
  {
    std::lock_guard lock(mutex_);
    lines = preamble_;
  }
  const ChannelGrid grid = grid_of(request);
  const GridCheck checked = check_grid(grid, lines);
  if (!checked.saveable) {
    return {422,
            {{"error", "not saved: the grid holds what the file cannot say"},
             {"check", check_json(checked)}}};
  }
  if (std::string failure = replace_file(file_, checked.file_text); !failure.empty()) {
    return refused(500, "not saved: " + failure);
  }
  // What the programs read back from the file is what the grid shows.
  const std::optional<std::string> written = read_whole_file(file_);
  const LoadedGrid back = written ? grid_from_channel_file(*written) : LoadedGrid{};
  ChannelGrid expected;
  std::size_t next = 0;
  for (const GridRow& row : grid) {
    if (!row.empty()) expected[next++] = row;
  }
  bool same = written.has_value();
  for (std::size_t i = 0; i < expected.size() && same; ++i) {
    same = back.rows[i].first == expected[i].first && back.rows[i].second == expected[i].second;
  }
  json answer = loaded_json(back);
  answer["saved"] = file_.filename().string();
  answer["confirmed"] = same;
  if (!same) answer["error"] = "the file read back differs from the grid";
  return {same ? 200 : 500, answer};
}

ApiAnswer StudioApi::open(const json& request) {
  std::optional<std::string> bytes = uploaded_bytes(request);
  if (!bytes) {
    const std::string name = string_member(request, "name");
    const auto path = file_in_folder(folder_, name);
    if (!path) return refused(403, "refused: \"" + name + "\" is no file of the working folder");
    bytes = read_whole_file(*path);
    if (!bytes) return refused(404, "cannot read " + name);
  }
  return {200, loaded_json(grid_from_channel_file(*bytes))};
}

ApiAnswer StudioApi::import_csv(const json& request) {
  const std::optional<std::string> bytes = uploaded_bytes(request);
  if (!bytes) return refused(400, "no list was given");
  CsvImportOptions options;
  options.source_name = string_member(request, "name");
  const CsvImport imported = chprg::import_csv(*bytes, options);
  if (imported.failed) {
    json answer = {{"error", "the list cannot be read"}, {"notes", json::array()}};
    for (const ImportWarning& warning : imported.warnings) answer["notes"].push_back(warning.text);
    return {422, answer};
  }
  LoadedGrid loaded = grid_from_channel_file(imported.channel_file);
  // The list's warnings, named by the row that the CSV line became.
  std::vector<std::string> notes;
  for (const ImportWarning& warning : imported.warnings) {
    std::string where = warning.line == 0 ? "" : "CSV line " + std::to_string(warning.line);
    for (std::size_t row = 0; row < loaded.lines.size(); ++row) {
      const std::uint64_t line = loaded.lines[row];
      if (line != 0 && line <= imported.source_lines.size() &&
          imported.source_lines[line - 1] == warning.line) {
        where = "row " + std::to_string(row + 1) + " (" + where + ")";
      }
    }
    notes.push_back(where.empty() ? warning.text : where + ": " + warning.text);
  }
  notes.insert(notes.end(), loaded.notes.begin(), loaded.notes.end());
  loaded.notes = notes;
  return {200, loaded_json(loaded)};
}

ApiAnswer StudioApi::open_image(const json& request) {
  const std::optional<std::string> bytes = uploaded_bytes(request);
  if (!bytes) return refused(400, "no image was given");
  LoadedGrid loaded = grid_from_image(*bytes);
  {
    std::lock_guard lock(mutex_);
    loaded.preamble = preamble_;
  }
  return {200, loaded_json(loaded)};
}

ApiAnswer StudioApi::ports() {
  std::FILE* reasons = std::tmpfile();
  const std::optional<PortListing> listing = list_host_ports("/", reasons ? reasons : stderr);
  if (reasons) std::fclose(reasons);
  if (!listing) return refused(500, "the ports cannot be listed");
  json answer = json::parse(format_listing_json(*listing), nullptr, false);
  if (answer.is_discarded()) return refused(500, "the ports cannot be listed");
  for (json& port : answer["ports"]) {
    const auto found =
        std::find_if(listing->ports.begin(), listing->ports.end(),
                     [&](const SerialPortInfo& p) { return p.device == port.value("device", ""); });
    if (found == listing->ports.end()) continue;
    json holders = json::array();
    for (const PortHolder& holder : found->holders) holders.push_back(holder_text(holder));
    port["holder_texts"] = holders;
  }
  return {200, answer};
}

ApiAnswer StudioApi::choose(const json& request) {
  if (busy_) return refused(409, "a transfer is running");
  std::lock_guard lock(mutex_);
  if (const std::string port = string_member(request, "port"); !port.empty()) {
    settings_.port = port;
  }
  if (const auto pacing = request.find("pacing_factor"); pacing != request.end()) {
    if (!pacing->is_number_integer() || !is_pacing_factor(pacing->get<int>())) {
      return refused(400, "the pacing factor is 10, 12 or 16");
    }
    settings_.pacing_factor = pacing->get<int>();
  }
  const std::string failure = store_settings(folder_, settings_);
  cts_.watch(port_and_device().second);
  json answer = {{"port", settings_.port}, {"pacing_factor", settings_.pacing_factor}};
  if (!failure.empty()) answer["warning"] = "the choice is not remembered: " + failure;
  return {200, answer};
}

ApiAnswer StudioApi::checklist(const json& request) {
  static_cast<void>(request);
  const std::optional<std::string> bytes = read_whole_file(file_);
  if (!bytes) return refused(409, "save the channels first");
  const LoadedGrid loaded = grid_from_channel_file(*bytes);
  std::lock_guard lock(mutex_);
  const GridCheck checked = check_grid(loaded.rows, loaded.preamble);
  const auto [port, device] = port_and_device();
  const Pacing* pacing = std::find_if(std::begin(pacings), std::end(pacings), [&](const Pacing& p) {
    return p.factor == settings_.pacing_factor;
  });
  json channels = json::array();
  for (const GridRow& row : loaded.rows) {
    if (!row.first.empty()) channels.push_back(row.first + " " + row.second);
  }
  json warnings = checked.warnings;
  for (const std::string& note : loaded.notes) {
    if (std::find(checked.warnings.begin(), checked.warnings.end(), note) ==
        checked.warnings.end()) {
      warnings.push_back(note);
    }
  }
  return {200,
          {{"file", file_.filename().string()},
           {"port", port},
           {"device", device},
           {"channels", channels},
           {"pacing",
            {{"factor", pacing->factor},
             {"program", pacing->program},
             {"interval_ms", interval_ms(pacing->factor)}}},
           {"warnings", warnings},
           {"cts", cts_state_name(cts_.state())},
           {"stops", loaded.stops}}};
}

ApiAnswer StudioApi::program(const json& request, bool another) {
  bool expected = false;
  if (!busy_.compare_exchange_strong(expected, true)) return refused(409, "a transfer is running");
  std::string text;
  if (another) {
    std::lock_guard lock(mutex_);
    text = last_programmed_text_;
  } else if (const auto bytes = read_whole_file(file_)) {
    text = *bytes;
  }
  if (text.empty()) {
    busy_ = false;
    return refused(409, another ? "no radio was programmed yet" : "save the channels first");
  }
  const bool hungarian = string_member(request, "language") == "hu";
  if (worker_.joinable()) worker_.join();
  stop_ = false;
  std::string port;
  std::string device;
  int pacing = 10;
  {
    std::lock_guard lock(mutex_);
    std::tie(port, device) = port_and_device();
    pacing = settings_.pacing_factor;
    last_programmed_text_ = text;
  }
  worker_ = std::thread([this, text, port, device, pacing, hungarian, another] {
    run_job(text, port, device, pacing, hungarian, another);
  });
  return {202, {{"started", true}}};
}

namespace {

// Carries the session's events to the page as they happen.
class JobWatcher : public ProgrammingWatcher {
 public:
  JobWatcher(EventHub& events, std::atomic<bool>& stop) : events_(events), stop_(stop) {
    image_.assign(image_size, '\0');
  }

  void cts_sampled(bool asserted) override {
    events_.publish({"cts", json_text({{"state", asserted ? "asserted" : "not_asserted"},
                                       {"during_transfer", true}})});
  }
  void programming_started() override {
    events_.publish({"job", json_text({{"busy", true}, {"phase", "sending"}})});
  }
  void image_byte_sent(int index, std::uint8_t value) override {
    image_[static_cast<std::size_t>(index)] = static_cast<char>(value);
    sent_ = index + 1;
    events_.publish({"progress", json_text({{"sent", sent_}, {"total", image_size}})});
  }
  bool stop_requested() override { return stop_; }

  const std::string& image() const { return image_; }
  int sent() const { return sent_; }

 private:
  EventHub& events_;
  std::atomic<bool>& stop_;
  std::string image_;
  int sent_ = 0;
};

}  // namespace

void StudioApi::run_job(std::string channel_text, std::string port, std::string device, int pacing,
                        bool hungarian, bool await_radio) {
  if (await_radio) {
    events_.publish({"job", json_text({{"busy", true}, {"phase", "awaiting_radio"}})});
    while (!stop_ && cts_.state() != CtsState::asserted) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (stop_) {
      const json outcome = {{"end", "stopped"}, {"message", ""},       {"hint", ""},
                            {"sent", 0},        {"total", image_size}, {"awaited", true}};
      {
        std::lock_guard lock(mutex_);
        last_job_ = outcome;
      }
      busy_ = false;
      events_.publish({"outcome", json_text(outcome)});
      return;
    }
  }
  events_.publish({"job", json_text({{"busy", true}, {"phase", "starting"}})});
  cts_.pause();
  JobWatcher watcher(events_, stop_);
  ProgrammingOrder order;
  order.channel_text = std::move(channel_text);
  std::string dos_name = file_.filename().string();
  for (char& c : dos_name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  order.channel_name = dos_name;
  order.port_name = port;
  order.device = device;
  order.log_folder = host_folder_path(folder_);
  order.pacing_factor = pacing;
  order.hungarian = hungarian;
  const ProgrammingOutcome outcome = run_programming(order, watcher);
  if (outcome.end == ProgrammingEnd::ok) keep_sent_image(port, watcher.image());
  json result = {{"end", programming_end_name(outcome.end)},
                 {"message", outcome.message},
                 {"hint", outcome.hint},
                 {"error_number", outcome.error_number},
                 {"sent", watcher.sent()},
                 {"total", image_size},
                 {"channels", outcome.channels},
                 {"device", outcome.device},
                 {"partial", watcher.sent() > 0 && watcher.sent() < static_cast<int>(image_size)}};
  {
    std::lock_guard lock(mutex_);
    result["kept"] =
        sent_name_ && outcome.end == ProgrammingEnd::ok ? json(*sent_name_) : json(nullptr);
    result["last_sent"] = sent_json();
    last_job_ = result;
  }
  cts_.resume();
  busy_ = false;
  events_.publish({"outcome", json_text(result)});
}

void StudioApi::keep_sent_image(const std::string& port, const std::string& image) {
  std::error_code error;
  std::filesystem::create_directories(folder_ / "sent", error);
  const std::string name = local_time_stamp() + "-" + port + ".LOG";
  if (!replace_file(folder_ / "sent" / name, image).empty()) return;
  std::lock_guard lock(mutex_);
  sent_name_ = "sent/" + name;
  sent_image_ = image;
}

ApiAnswer StudioApi::stop() {
  if (!busy_) return {200, {{"stopping", false}}};
  stop_ = true;
  return {202, {{"stopping", true}}};
}

ApiAnswer StudioApi::quit() {
  if (busy_) return refused(409, "a transfer is running: stop it first");
  {
    std::lock_guard lock(mutex_);
    if (quitting_) return {200, {{"quitting", true}}};
    quitting_ = true;
  }
  quit_();
  return {200, {{"quitting", true}}};
}

}  // namespace chprg
