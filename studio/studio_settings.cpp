#include "studio/studio_settings.h"

#include <nlohmann/json.hpp>

#include "studio/working_folder.h"

namespace chprg {

bool is_pacing_factor(int factor) {
  return factor == 10 || factor == 12 || factor == 16;
}

StudioSettings load_settings(const std::filesystem::path& folder) {
  StudioSettings settings;
  const auto text = read_whole_file(folder / settings_file_name);
  if (!text) return settings;
  const nlohmann::json json = nlohmann::json::parse(*text, nullptr, false);
  if (!json.is_object()) return settings;
  if (const auto port = json.find("port");
      port != json.end() && port->is_string() && !port->get<std::string>().empty()) {
    settings.port = port->get<std::string>();
  }
  if (const auto pacing = json.find("pacing_factor");
      pacing != json.end() && pacing->is_number_integer() && is_pacing_factor(pacing->get<int>())) {
    settings.pacing_factor = pacing->get<int>();
  }
  return settings;
}

std::string store_settings(const std::filesystem::path& folder, const StudioSettings& settings) {
  const nlohmann::json json = {{"port", settings.port}, {"pacing_factor", settings.pacing_factor}};
  return replace_file(folder / settings_file_name,
                      json.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
}

}  // namespace chprg
