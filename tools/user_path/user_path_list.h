// The user's PATH as a list of folders, edited for an installer: one folder
// added once, or taken out wherever it stands, every other entry kept as it
// was written (its case, its quotes, its variables, empty entries and all).
#pragma once

#include <string>
#include <string_view>

namespace chprg {

/// True when the PATH entry `entry` names `folder`: the same letters, case
/// aside (ASCII), with surrounding quotes and trailing backslashes ignored.
bool path_entry_names(std::wstring_view entry, std::wstring_view folder);

/// `path` with `folder` appended as its last entry; `path` unchanged when an
/// entry names the folder already.
std::wstring path_with_folder(std::wstring_view path, std::wstring_view folder);

/// `path` without the entries that name `folder`, each with one separator
/// (the one after it, or before it for the last entry); every other byte
/// stays as it was, so that taking out what path_with_folder() added gives
/// back the text it was given.
std::wstring path_without_folder(std::wstring_view path, std::wstring_view folder);

}  // namespace chprg
