// The page's files, embedded in the executable at build time.
#pragma once

#include <string_view>

namespace chprg {

struct PageAsset {
  std::string_view path;          // "/studio.js"
  std::string_view content_type;  // "text/html"; the text is UTF-8
  std::string_view bytes;
};

/// The asset served at `path` ("/" is the page itself); nullptr for none.
const PageAsset* find_page_asset(std::string_view path);

}  // namespace chprg
