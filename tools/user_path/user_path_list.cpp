#include "tools/user_path/user_path_list.h"

#include <vector>

namespace chprg {
namespace {

std::wstring_view trimmed(std::wstring_view entry) {
  if (entry.size() >= 2 && entry.front() == L'"' && entry.back() == L'"') {
    entry = entry.substr(1, entry.size() - 2);
  }
  // "C:\" keeps its backslash: it is the root, not a trailing separator.
  while (entry.size() > 1 && entry.back() == L'\\' && entry[entry.size() - 2] != L':') {
    entry.remove_suffix(1);
  }
  return entry;
}

wchar_t folded(wchar_t c) {
  return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

std::vector<std::wstring_view> entries_of(std::wstring_view path) {
  std::vector<std::wstring_view> entries;
  for (;;) {
    const std::size_t end = path.find(L';');
    entries.push_back(path.substr(0, end));
    if (end == std::wstring_view::npos) return entries;
    path.remove_prefix(end + 1);
  }
}

}  // namespace

bool path_entry_names(std::wstring_view entry, std::wstring_view folder) {
  entry = trimmed(entry);
  folder = trimmed(folder);
  if (entry.empty() || entry.size() != folder.size()) return false;
  for (std::size_t i = 0; i < entry.size(); ++i) {
    if (folded(entry[i]) != folded(folder[i])) return false;
  }
  return true;
}

std::wstring path_with_folder(std::wstring_view path, std::wstring_view folder) {
  std::wstring result(path);
  for (const std::wstring_view entry : entries_of(path)) {
    if (path_entry_names(entry, folder)) return result;
  }
  // A PATH that ends with its separator keeps ending with one, so that
  // taking the folder out again gives back the same text.
  if (result.empty()) {
    result = folder;
  } else if (result.back() == L';') {
    result.append(folder).append(L";");
  } else {
    result.append(L";").append(folder);
  }
  return result;
}

std::wstring path_without_folder(std::wstring_view path, std::wstring_view folder) {
  const std::vector<std::wstring_view> entries = entries_of(path);
  std::wstring result;
  bool separator_owed = false;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (path_entry_names(entries[i], folder)) {
      // The entry goes with the separator after it, or, as the last entry,
      // with the one before it.
      if (i + 1 == entries.size()) separator_owed = false;
      continue;
    }
    if (separator_owed) result += L';';
    result += entries[i];
    separator_owed = true;
  }
  return result;
}

}  // namespace chprg
