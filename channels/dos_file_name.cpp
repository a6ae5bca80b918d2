#include "channels/dos_file_name.h"

#include <array>
#include <utility>

#include "errors/error_number.h"
#include "errors/run_time_error.h"

namespace chprg {
namespace {

constexpr std::size_t base_name_limit = 8;
constexpr std::size_t extension_limit = 3;

char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool is_separator(char c) {
  return c == '\\' || c == '/';
}

bool is_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The characters that no name part may hold. The colon of a drive is taken
// off before the parts are looked at, so any colon here is misplaced.
bool is_bad_character(char c) {
  if (static_cast<unsigned char>(c) < 0x20) return true;
  switch (c) {
    case '*':
    case '?':
    case '"':
    case '+':
    case ',':
    case ':':
    case ';':
    case '<':
    case '=':
    case '>':
    case '[':
    case ']':
    case '|':
      return true;
    default:
      return false;
  }
}

std::vector<std::string> split_host_path(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t slash = path.find('/', start);
    const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return parts;
}

}  // namespace

DeviceName device_named_by(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, DeviceName>, 9> devices{{
      {"KYBD", DeviceName::keyboard},
      {"SCRN", DeviceName::screen},
      {"CONS", DeviceName::console},
      {"COM1", DeviceName::com1},
      {"COM2", DeviceName::com2},
      {"LPT1", DeviceName::lpt1},
      {"LPT2", DeviceName::lpt2},
      {"LPT3", DeviceName::lpt3},
      {"PIPE", DeviceName::pipe},
  }};
  if (name.size() < 5 || name[4] != ':') return DeviceName::none;
  std::string head(4, ' ');
  for (std::size_t i = 0; i < 4; ++i) head[i] = upper(name[i]);
  for (const auto& [text, device] : devices) {
    if (head == text) return device;
  }
  return DeviceName::none;
}

std::optional<std::string> complete_part(std::string_view part) {
  std::string completed;
  bool in_extension = false;
  std::size_t base_length = 0;
  std::size_t extension_length = 0;
  for (const char c : part) {
    if (is_bad_character(c)) return std::nullopt;
    if (c == '.') {
      if (in_extension) return std::nullopt;
      in_extension = true;
      completed.push_back('.');
      continue;
    }
    if (!in_extension && base_length == base_name_limit) {
      // A ninth character of the name begins the extension.
      in_extension = true;
      completed.push_back('.');
    }
    if (!in_extension) {
      completed.push_back(c);
      ++base_length;
    } else if (extension_length++ < extension_limit) {
      completed.push_back(c);
    }
  }
  if (in_extension && extension_length == 0) completed.pop_back();  // "NAME." is "NAME"
  return completed;
}

std::string CompletedName::complete_path() const {
  std::string path = "C:";
  for (const auto* parts : {&host_parts, &typed_parts}) {
    for (const std::string& part : *parts) path += "\\" + part;
  }
  if (host_parts.empty() && typed_parts.empty()) path += "\\";
  return path;
}

std::string CompletedName::host_base() const {
  std::string path;
  for (const std::string& part : host_parts) path += "/" + part;
  return path.empty() ? "/" : path;
}

CompletedName complete_name(std::string_view typed,
                            const std::optional<std::string>& current_directory,
                            const SourceLine& statement) {
  const FailureContext naming{FailedOperation::name_channel_file, typed};
  CompletedName name;
  name.device = device_named_by(typed);
  if (name.device != DeviceName::none) return name;

  bool other_drive = false;
  std::string_view rest = typed;
  if (rest.size() >= 2 && rest[1] == ':' && is_letter(rest[0])) {
    other_drive = upper(rest[0]) != 'C';
    rest.remove_prefix(2);
  }
  const bool absolute = !rest.empty() && is_separator(rest.front());
  if (!absolute) {
    // Only C: has a current directory to put in front.
    if (other_drive) raise_run_time_error(error_number::device_unavailable, naming, statement);
    if (current_directory) name.host_parts = split_host_path(*current_directory);
  } else {
    rest.remove_prefix(1);
  }

  std::size_t start = 0;
  for (;;) {
    std::size_t end = start;
    while (end < rest.size() && !is_separator(rest[end])) ++end;
    const std::string_view part = rest.substr(start, end - start);
    const bool last = end == rest.size();
    if (part.empty()) {
      // Only a closing separator may leave an empty part: the name then
      // stands for the directory itself ("RADIO\", "C:\").
      if (!last || !(absolute || start > 0)) {
        raise_run_time_error(error_number::bad_file_name, naming, statement);
      }
    } else if (part == "..") {
      if (!name.typed_parts.empty()) {
        name.typed_parts.pop_back();
      } else if (!name.host_parts.empty()) {
        name.host_parts.pop_back();
      } else {
        raise_run_time_error(error_number::bad_file_name, naming, statement);
      }
    } else if (part != ".") {
      std::optional<std::string> completed = complete_part(part);
      if (!completed) raise_run_time_error(error_number::bad_file_name, naming, statement);
      name.typed_parts.push_back(std::move(*completed));
    }
    if (last) {
      name.ends_at_directory = part.empty() || part == "." || part == "..";
      break;
    }
    start = end + 1;
  }
  if (other_drive || (!absolute && !current_directory)) {
    raise_run_time_error(error_number::path_not_found, naming, statement);
  }
  return name;
}

}  // namespace chprg
