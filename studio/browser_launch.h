// Opening the user's browser at the studio's address without putting the
// token on a command line, where every user of the machine could read it:
// the browser is given a file of the user's own (mode 0600, in the user's
// temporary folder) that forwards to the address.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace chprg {

/// Writes the forwarding file and starts the host's opener on it
/// (xdg-open, open, ShellExecute). The file's path, or nothing with the
/// reason in `error`.
std::optional<std::filesystem::path> open_browser_at(const std::string& url, std::string& error);

/// The forwarding page's text.
std::string forwarding_page(const std::string& url);

}  // namespace chprg
