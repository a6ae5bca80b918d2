// The product's folders include one another in one direction only:
//
//   platform (interfaces) <- errors <- channels <- link <- session <- run <- programs
//   platform/posix, platform/windows <- platform/rfc2217 <- platform (interfaces)
//   tools and the studio: on the layers, each tool in its own folder
//
// The linker sees the libraries' arrows; an include that points upwards it
// does not see, so this test reads every #include line of the product, the
// tests, the benchmarks and the fuzz targets, and checks four rules:
//  1. layers: each folder includes only from the folders below it; a test
//     (and what it reaches through the shared test support) follows the
//     folder it exercises;
//  2. tools: a file that includes another tool's folder belongs to a target
//     that links that tool's library, as the build's target graph says;
//  3. portable code: errors/, channels/, link/, session/, run/, programs/
//     and the portable part of platform/ include no header but the C++
//     standard library's;
//  4. the tools' host code stands in per-OS files: posix_*, linux_*,
//     macos_*, windows_*, or one the table below names.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace chprg {
namespace {

namespace fs = std::filesystem;

// -- What the files include -------------------------------------------------

struct Include {
  std::string file;
  int line;
  std::string target;  // "run/run_settings.h", or "<unistd.h>" for a system header
};

bool is_source(const fs::path& path) {
  const auto extension = path.extension();
  return extension == ".h" || extension == ".cpp" || extension == ".inc";
}

std::vector<Include> includes_below(const fs::path& root, const std::string& folder) {
  static const std::regex include_line(R"re(^\s*#\s*include\s*("([^"]+)"|<([^>]+)>))re");
  std::vector<Include> found;
  if (!fs::exists(root / folder)) return found;
  for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
    if (!entry.is_regular_file() || !is_source(entry.path())) continue;
    std::ifstream in(entry.path());
    std::string text;
    int number = 0;
    while (std::getline(in, text)) {
      ++number;
      std::smatch match;
      if (std::regex_search(text, match, include_line)) {
        found.push_back({fs::relative(entry.path(), root).generic_string(), number,
                         match[2].matched ? match[2].str() : "<" + match[3].str() + ">"});
      }
    }
  }
  std::sort(found.begin(), found.end(), [](const Include& a, const Include& b) {
    return a.file != b.file ? a.file < b.file : a.line < b.line;
  });
  return found;
}

bool is_system(const Include& include) {
  return include.target.starts_with("<");
}

std::string directory_of(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

// -- Rule 1: layers -----------------------------------------------------------

// A folder and the folders its files may include from. The platform
// interfaces are the headers directly in platform/.
const std::map<std::string, std::vector<std::string>>& layers() {
  static const std::map<std::string, std::vector<std::string>> table = {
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
      // Tools and the studio use the layers' public interfaces, never a
      // host's own headers.
      {"tools",
       {"platform", "platform/rfc2217", "errors", "channels", "link", "session", "run", "tools"}},
      {"studio",
       {"platform", "platform/rfc2217", "errors", "channels", "link", "session", "run", "tools",
        "studio"}},
      // The shared fakes stand in for any layer's services.
      {"tests/support",
       {"platform", "platform/rfc2217", "platform/posix", "platform/windows", "errors", "channels",
        "link", "session", "run", "tests/support"}},
      // End-to-end tests start the programs and tools, and know what lies below.
      {"tests/e2e",
       {"platform", "platform/rfc2217", "errors", "channels", "link", "session", "run"}},
      {"bench",
       {"platform", "platform/rfc2217", "platform/posix", "platform/windows", "errors", "channels",
        "link", "session", "run"}},
      {"fuzz",
       {"platform", "platform/rfc2217", "errors", "channels", "link", "session", "run", "tools",
        "tests/support"}},
  };
  return table;
}

// The folder of a project path for these rules: "platform/posix" for
// platform/posix/x.h, "platform" for platform/x.h, "tools" for anything
// under tools/, "tests/support" for the tests' fakes.
std::string folder_of(const std::string& path) {
  const auto first = path.find('/');
  if (first == std::string::npos) return "";
  const std::string top = path.substr(0, first);
  if (top == "platform" || top == "tests") {
    const auto second = path.find('/', first + 1);
    return second == std::string::npos ? top : path.substr(0, second);
  }
  return top;
}

bool is_project_folder(const std::string& folder) {
  return layers().contains(folder) || folder.starts_with("platform/");
}

// The folder whose rule a file follows: its own, or for a test the folder
// it exercises (tests/link/x_test.cpp follows link/).
std::string rule_folder_of(const std::string& file) {
  if (!file.starts_with("tests/")) return folder_of(file);
  const std::string inside = file.substr(6);
  const std::string folder = folder_of(inside);
  if (folder == "support" || folder == "e2e") return "tests/" + folder;
  if (folder.empty()) return inside.starts_with("platform") ? "platform" : "";
  return folder;
}

// What a file of the rule's folder may include; a test may also include the
// shared fakes and the host's own services, which it picks as a program does.
bool may_include(const std::string& file, const std::string& folder) {
  const std::string own = rule_folder_of(file);
  const auto rule = layers().find(own);
  if (rule != layers().end() &&
      std::find(rule->second.begin(), rule->second.end(), folder) != rule->second.end()) {
    return true;
  }
  if (own == folder) return true;
  if (!file.starts_with("tests/") || file.starts_with("tests/support/")) return false;
  // A host's own tests check what its failures and names become in the
  // portable layers just above it, as a program that picks the host sees them.
  if ((own == "platform/posix" || own == "platform/windows") &&
      (folder == "errors" || folder == "channels")) {
    return true;
  }
  return folder == "tests/support" || folder == "platform/posix" || folder == "platform/windows";
}

// -- Rule 2: the target graph ---------------------------------------------

struct TargetGraph {
  std::map<std::string, std::set<std::string>> sources;  // target -> its source files
  std::map<std::string, std::set<std::string>> links;    // target -> targets it links
};

// The graph as cmake/TargetGraph.cmake writes it.
TargetGraph read_target_graph(std::istream& in) {
  TargetGraph graph;
  std::string kind, name, target;
  while (in >> kind >> name) {
    if (kind == "target") {
      target = name;
      graph.sources[target];
    } else if (kind == "source") {
      graph.sources[target].insert(name);
    } else if (kind == "links") {
      graph.links[target].insert(name);
    }
  }
  return graph;
}

// The targets a file belongs to: those that compile it, or for a header
// those that compile a file of its folder.
std::set<std::string> owners_of(const TargetGraph& graph, const std::string& file) {
  std::set<std::string> owners;
  for (const auto& [target, files] : graph.sources) {
    if (files.contains(file)) owners.insert(target);
  }
  if (!owners.empty()) return owners;
  for (const auto& [target, files] : graph.sources) {
    for (const auto& source : files) {
      if (directory_of(source) == directory_of(file)) owners.insert(target);
    }
  }
  return owners;
}

// Whether one of `owners` is, or links (through any chain), a target that
// compiles a file of `folder`.
bool links_folder(const TargetGraph& graph, const std::set<std::string>& owners,
                  const std::string& folder) {
  std::vector<std::string> to_visit(owners.begin(), owners.end());
  std::set<std::string> seen;
  while (!to_visit.empty()) {
    const std::string target = to_visit.back();
    to_visit.pop_back();
    if (!seen.insert(target).second) continue;
    if (const auto files = graph.sources.find(target); files != graph.sources.end()) {
      for (const auto& source : files->second) {
        if (directory_of(source) == folder) return true;
      }
    }
    if (const auto next = graph.links.find(target); next != graph.links.end()) {
      to_visit.insert(to_visit.end(), next->second.begin(), next->second.end());
    }
  }
  return false;
}

// "tools/ports" for tools/ports/x.h, "" outside tools/.
std::string tool_of(const std::string& path) {
  if (!path.starts_with("tools/")) return "";
  const auto second = path.find('/', 6);
  return second == std::string::npos ? "" : path.substr(0, second);
}

// -- Rules 3 and 4: host headers ------------------------------------------

bool is_standard_header(const std::string& target) {
  static const std::set<std::string> standard = {
      // C++20
      "algorithm", "any", "array", "atomic", "barrier", "bit", "bitset", "charconv", "chrono",
      "codecvt", "compare", "complex", "concepts", "condition_variable", "coroutine", "deque",
      "exception", "execution", "filesystem", "format", "forward_list", "fstream", "functional",
      "future", "initializer_list", "iomanip", "ios", "iosfwd", "iostream", "istream", "iterator",
      "latch", "limits", "list", "locale", "map", "memory", "memory_resource", "mutex", "new",
      "numbers", "numeric", "optional", "ostream", "queue", "random", "ranges", "ratio", "regex",
      "scoped_allocator", "semaphore", "set", "shared_mutex", "source_location", "span", "sstream",
      "stack", "stdexcept", "stop_token", "streambuf", "string", "string_view", "syncstream",
      "system_error", "thread", "tuple", "type_traits", "typeindex", "typeinfo", "unordered_map",
      "unordered_set", "utility", "valarray", "variant", "vector", "version",
      // the C library, both spellings
      "cassert", "cctype", "cerrno", "cfenv", "cfloat", "cinttypes", "climits", "clocale", "cmath",
      "csetjmp", "csignal", "cstdarg", "cstddef", "cstdint", "cstdio", "cstdlib", "cstring",
      "ctime", "cuchar", "cwchar", "cwctype", "assert.h", "ctype.h", "errno.h", "fenv.h", "float.h",
      "inttypes.h", "limits.h", "locale.h", "math.h", "setjmp.h", "signal.h", "stdarg.h",
      "stddef.h", "stdint.h", "stdio.h", "stdlib.h", "string.h", "time.h", "uchar.h", "wchar.h",
      "wctype.h"};
  return standard.contains(target.substr(1, target.size() - 2));
}

// The folders whose every file is portable.
bool is_portable(const std::string& file) {
  const std::string folder = folder_of(file);
  return folder == "errors" || folder == "channels" || folder == "link" || folder == "session" ||
         folder == "run" || folder == "programs" || folder == "platform" ||
         folder == "platform/rfc2217";
}

// The tools' files with host code whose names do not say their OS, and why.
const std::map<std::string, std::string>& tools_host_files() {
  static const std::map<std::string, std::string> table = {
      {"tools/ports/system_tree.h", "POSIX: the tree of /dev, /sys and /proc, or a made-up one"},
      {"tools/ports/system_tree.cpp", "POSIX: reads that tree with the directory calls"},
      {"tools/ports/node_access.h", "POSIX: who may open a device node"},
      {"tools/ports/node_access.cpp", "POSIX: users and groups of a node"},
      {"tools/ports/host_processes.h", "POSIX: process ids of the host's process table"},
      {"tools/ports/port_holders.h", "POSIX: process ids of a node's holders"},
      {"tools/ports/port_holders.cpp", "POSIX: locks and openers of a node"},
      {"tools/ports/port_listing.cpp", "POSIX: the listing of a POSIX host"},
      {"tools/ports/serial_port_listing.h", "POSIX: process ids of the listing"},
      {"tools/radio/main.cpp", "POSIX: the emulator's socket loop (not built for Windows)"},
  };
  return table;
}

bool is_tools_host_file(const std::string& file) {
  const std::string name = file.substr(file.rfind('/') + 1);
  for (const char* prefix : {"posix_", "linux_", "macos_", "windows_"}) {
    if (name.starts_with(prefix)) return true;
  }
  return tools_host_files().contains(file);
}

// -- The check --------------------------------------------------------------

// Every include against the rules, as "file:line: includes target" and why.
std::vector<std::string> wrong_includes(const fs::path& root, const TargetGraph& graph) {
  std::vector<Include> all;
  for (const char* top : {"platform", "errors", "channels", "link", "session", "run", "programs",
                          "tools", "studio", "tests", "bench", "fuzz"}) {
    const auto found = includes_below(root, top);
    all.insert(all.end(), found.begin(), found.end());
  }
  // What each header of the shared fakes reaches through other such headers.
  std::map<std::string, std::vector<std::string>> support_includes;
  for (const auto& include : all) {
    if (include.file.starts_with("tests/support/") && !is_system(include)) {
      support_includes[include.file].push_back(include.target);
    }
  }
  const auto reached_through = [&](const std::string& header) {
    std::set<std::string> reached, seen;
    std::vector<std::string> to_visit = {header};
    while (!to_visit.empty()) {
      const std::string at = to_visit.back();
      to_visit.pop_back();
      if (!seen.insert(at).second) continue;
      for (const auto& target : support_includes[at]) {
        if (target.starts_with("tests/support/")) {
          to_visit.push_back(target);
        } else {
          reached.insert(target);
        }
      }
    }
    return reached;
  };

  std::vector<std::string> wrong;
  for (const auto& include : all) {
    const std::string where = include.file + ":" + std::to_string(include.line) + ": includes ";
    if (is_system(include)) {
      if (is_standard_header(include.target)) continue;
      if (is_portable(include.file)) {
        wrong.push_back(where + "the host header " + include.target + " in portable code");
      } else if (include.file.starts_with("tools/") && !is_tools_host_file(include.file)) {
        wrong.push_back(where + "the host header " + include.target +
                        " outside the tools' per-OS files");
      }
      continue;
    }
    const std::string to = folder_of(include.target);
    if (!is_project_folder(to) && !to.starts_with("tests/")) continue;
    if (!may_include(include.file, to)) {
      wrong.push_back(where + include.target);
      continue;
    }
    if (include.file.starts_with("tests/") && !include.file.starts_with("tests/support/") &&
        to == "tests/support") {
      for (const auto& reached : reached_through(include.target)) {
        const std::string folder = folder_of(reached);
        if (is_project_folder(folder) && !may_include(include.file, folder)) {
          wrong.push_back(where + include.target + ", which reaches " + reached);
        }
      }
    }
    const std::string tool = tool_of(include.target);
    if (!tool.empty() && tool_of(include.file) != tool) {
      const auto owners = owners_of(graph, include.file);
      if (!owners.empty() && !links_folder(graph, owners, directory_of(include.target))) {
        wrong.push_back(where + include.target + ", but no target of it links " + tool);
      }
    }
  }
  return wrong;
}

std::string listing(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

TEST(IncludeDirection, NoFileOfTheTreeIncludesAgainstTheRules) {
  std::ifstream graph_file(CHPRG_TARGET_GRAPH);
  ASSERT_TRUE(graph_file) << "no target graph at " << CHPRG_TARGET_GRAPH;
  const TargetGraph graph = read_target_graph(graph_file);
  ASSERT_TRUE(graph.sources.contains("chprg-check")) << "the target graph lacks the tools";
  const auto wrong = wrong_includes(CHPRG_SOURCE_DIR, graph);
  EXPECT_TRUE(wrong.empty()) << listing(wrong);
}

TEST(IncludeDirection, EachRuleNamesTheFileAndLineThatBreaksIt) {
  const fs::path root = fs::path(::testing::TempDir()) / "include_direction";
  fs::remove_all(root);
  const std::map<std::string, std::string> files = {
      // Rule 1: upwards in the product, from a test, through the shared
      // fakes, and a tool reaching into a host's own headers.
      {"channels/word_splitter.cpp",
       "#include \"channels/word_splitter.h\"\n#include <string>\n#include "
       "\"run/run_settings.h\"\n"},
      {"platform/clock.h", "#include \"platform/posix/posix_clock.h\"\n"},
      {"platform/posix/posix_clock.cpp", "#include \"errors/run_time_error.h\"\n"},
      {"link/transfer.cpp", "#include \"session/session.h\"\n"},
      {"session/session.cpp", "#include \"session/session.h\"\n#include \"link/transfer.h\"\n"},
      {"tests/link/transfer_test.cpp",
       "#include \"link/transfer.h\"\n#include \"run/run_settings.h\"\n"
       "#include \"tests/support/scripted_run.h\"\n#include \"platform/posix/posix_clock.h\"\n"},
      {"tests/support/scripted_run.h", "#include \"tests/support/scripted_clock.h\"\n"},
      {"tests/support/scripted_clock.h", "#include \"run/program_run.h\"\n"},
      // Rule 2: a tool's folder from a target that does not link it, and
      // from one that does.
      {"tools/ports/port_watch.cpp", "#include \"platform/posix/posix_serial_ports.h\"\n"},
      {"tools/check/json_report.cpp", "#include \"tools/ports/usb_hardware_id.h\"\n"},
      {"tools/check/main.cpp", "#include \"tools/image/image_decoder.h\"\n"},
      {"tests/tools/usb_test.cpp", "#include \"tools/ports/usb_hardware_id.h\"\n"},
      // Rule 3: host headers in portable code; the host's folder may.
      {"link/serial_link.cpp", "#include <unistd.h>\n#include <chrono>\n"},
      {"platform/console.h", "#include <windows.h>\n"},
      {"platform/rfc2217/network_address.cpp", "#include <netinet/in.h>\n"},
      {"run/program_run.cpp", "#  include <sys/socket.h>\n#include <stdio.h>\n"},
      {"platform/posix/posix_console.cpp", "#include <termios.h>\n"},
      // Rule 4: the tools' host code outside their per-OS files.
      {"tools/check/byte_survey.cpp", "#include <fcntl.h>\n"},
      {"tools/ports/posix_watch_stop.cpp", "#include <poll.h>\n"},
      {"tools/ports/system_tree.cpp", "#include <dirent.h>\n"},
  };
  for (const auto& [name, text] : files) {
    fs::create_directories((root / name).parent_path());
    std::ofstream(root / name) << text;
  }
  std::istringstream graph_text(
      "target chprg_check\nsource tools/check/json_report.cpp\nsource tools/check/main.cpp\n"
      "links chprg_image_decoder\n"
      "target chprg_image_decoder\nsource tools/image/image_decoder.cpp\n"
      "target chprg_ports\nsource tools/ports/port_watch.cpp\n"
      "target usb_test\nsource tests/tools/usb_test.cpp\nlinks chprg_ports\n");

  auto wrong = wrong_includes(root, read_target_graph(graph_text));
  std::sort(wrong.begin(), wrong.end());
  fs::remove_all(root);

  EXPECT_EQ(wrong, (std::vector<std::string>{
                       "channels/word_splitter.cpp:3: includes run/run_settings.h",
                       "link/serial_link.cpp:1: includes the host header <unistd.h> in portable "
                       "code",
                       "link/transfer.cpp:1: includes session/session.h",
                       "platform/clock.h:1: includes platform/posix/posix_clock.h",
                       "platform/console.h:1: includes the host header <windows.h> in portable "
                       "code",
                       "platform/posix/posix_clock.cpp:1: includes errors/run_time_error.h",
                       "platform/rfc2217/network_address.cpp:1: includes the host header "
                       "<netinet/in.h> in portable code",
                       "run/program_run.cpp:1: includes the host header <sys/socket.h> in "
                       "portable code",
                       "tests/link/transfer_test.cpp:2: includes run/run_settings.h",
                       "tests/link/transfer_test.cpp:3: includes tests/support/scripted_run.h, "
                       "which reaches run/program_run.h",
                       "tools/check/byte_survey.cpp:1: includes the host header <fcntl.h> "
                       "outside the tools' per-OS files",
                       "tools/check/json_report.cpp:1: includes tools/ports/usb_hardware_id.h, "
                       "but no target of it links tools/ports",
                       "tools/ports/port_watch.cpp:1: includes platform/posix/posix_serial_ports.h",
                   }))
      << listing(wrong);
}

}  // namespace
}  // namespace chprg
