// The product's folders include one another in one direction only:
//
//   platform (interfaces) <- errors <- channels <- link <- session <- run <- programs, tools
//   platform/posix, platform/windows <- platform/rfc2217 <- platform (interfaces)
//
// The linker sees the libraries' arrows; an include that points upwards it
// does not see, so this test reads every #include "..." line of the product.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace chprg {
namespace {

namespace fs = std::filesystem;

// A folder of the product and the folders its files may include from. The
// platform interfaces are the headers directly in platform/.
struct Rule {
  std::string folder;
  std::vector<std::string> may_include;
};

const std::vector<Rule>& rules() {
  static const std::vector<Rule> table = {
      {"platform", {"platform"}},
      {"platform/rfc2217", {"platform", "platform/rfc2217"}},
      {"platform/posix", {"platform", "platform/rfc2217", "platform/posix"}},
      {"platform/windows", {"platform", "platform/rfc2217", "platform/windows"}},
      {"errors", {"platform", "errors"}},
      {"channels", {"platform", "errors", "channels"}},
      {"link", {"platform", "errors", "channels", "link"}},
      {"session", {"platform", "errors", "channels", "link", "session"}},
      {"run", {"platform", "errors", "channels", "link", "session", "run"}},
      // The programs pick the host's services and hand them to the run.
      {"programs", {"platform", "errors", "run"}},
      {"tools",
       {"platform", "platform/rfc2217", "platform/posix", "platform/windows", "errors", "channels",
        "link", "session", "run", "tools"}},
      // The studio is a front end over the session and the tools' libraries;
      // its OS code stands in its own per-OS files, as the tools' does.
      {"studio", {"platform", "errors", "channels", "link", "session", "run", "tools", "studio"}},
  };
  return table;
}

// The folder a project path belongs to for these rules: "platform/posix"
// for platform/posix/x.h, "platform" for platform/x.h, "run" for run/x.h,
// "tools" for anything under tools/.
std::string folder_of(const std::string& path) {
  const auto first = path.find('/');
  if (first == std::string::npos) return "";
  const std::string top = path.substr(0, first);
  if (top == "platform") {
    const auto second = path.find('/', first + 1);
    return second == std::string::npos ? top : path.substr(0, second);
  }
  return top;
}

const Rule* rule_for(const std::string& folder) {
  for (const auto& rule : rules()) {
    if (rule.folder == folder) return &rule;
  }
  return nullptr;
}

bool is_project_folder(const std::string& folder) {
  return rule_for(folder) != nullptr || folder.starts_with("platform/");
}

struct Include {
  std::string file;
  int line;
  std::string target;
};

std::vector<Include> includes_below(const fs::path& root, const std::string& folder) {
  static const std::regex include_line(R"re(^\s*#\s*include\s*"([^"]+)")re");
  std::vector<Include> found;
  if (!fs::exists(root / folder)) return found;
  for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
    const auto extension = entry.path().extension();
    if (!entry.is_regular_file() ||
        (extension != ".h" && extension != ".cpp" && extension != ".inc")) {
      continue;
    }
    std::ifstream in(entry.path());
    std::string text;
    int number = 0;
    while (std::getline(in, text)) {
      ++number;
      std::smatch match;
      if (std::regex_search(text, match, include_line)) {
        found.push_back({fs::relative(entry.path(), root).generic_string(), number, match[1]});
      }
    }
  }
  return found;
}

// Every include of the product that points against the arrows, as
// "file:line: includes target".
std::vector<std::string> wrong_includes(const fs::path& root) {
  std::vector<std::string> wrong;
  for (const char* top :
       {"platform", "errors", "channels", "link", "run", "programs", "tools", "studio"}) {
    for (const auto& include : includes_below(root, top)) {
      const std::string top_name = top;
      const std::string from =
          top_name == "tools" || top_name == "studio" ? top_name : folder_of(include.file);
      const std::string to = folder_of(include.target);
      if (!is_project_folder(to)) continue;
      const Rule* rule = rule_for(from);
      const bool allowed =
          rule != nullptr && std::find(rule->may_include.begin(), rule->may_include.end(), to) !=
                                 rule->may_include.end();
      if (!allowed) {
        wrong.push_back(include.file + ":" + std::to_string(include.line) + ": includes " +
                        include.target);
      }
    }
  }
  return wrong;
}

TEST(IncludeDirection, NoFolderOfTheProductIncludesAgainstTheLayers) {
  const auto wrong = wrong_includes(CHPRG_SOURCE_DIR);
  std::string listing;
  for (const auto& line : wrong) listing += line + "\n";
  EXPECT_TRUE(wrong.empty()) << listing;
}

TEST(IncludeDirection, AnUpwardIncludeIsNamedWithItsFileAndLine) {
  const fs::path root = fs::path(::testing::TempDir()) / "include_direction";
  fs::remove_all(root);
  fs::create_directories(root / "channels");
  fs::create_directories(root / "platform/posix");
  std::ofstream(root / "channels/word_splitter.cpp")
      << "#include \"channels/word_splitter.h\"\n#include <string>\n#include "
         "\"run/run_settings.h\"\n";
  std::ofstream(root / "platform/posix/posix_clock.cpp")
      << "#include \"errors/run_time_error.h\"\n";
  std::ofstream(root / "platform/clock.h") << "#include \"platform/posix/posix_clock.h\"\n";

  auto wrong = wrong_includes(root);
  std::sort(wrong.begin(), wrong.end());
  fs::remove_all(root);

  EXPECT_EQ(wrong, (std::vector<std::string>{
                       "channels/word_splitter.cpp:3: includes run/run_settings.h",
                       "platform/clock.h:1: includes platform/posix/posix_clock.h",
                       "platform/posix/posix_clock.cpp:1: includes errors/run_time_error.h",
                   }));
}

}  // namespace
}  // namespace chprg
