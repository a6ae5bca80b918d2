// The checker's JSON report on any channel file and file name: each
// document is one line of valid UTF-8 JSON, as a strict validator judges
// it, and it tells the outcome the check found.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/memory_stream.h"
#include "fuzz/strict_json.h"
#include "tools/check/channel_file_check.h"
#include "tools/check/json_report.h"

namespace {

using namespace chprg;

// The report, told of what the check finds as the report is.
class Both : public CheckSink {
 public:
  explicit Both(JsonReport& report) : report_(report) {}
  void field(const FieldNote& note) override { report_.field(note); }
  void finding(const Finding& finding) override { report_.finding(finding); }

 private:
  JsonReport& report_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The bytes up to the first LF name the file (code page 437, as a name
  // on the command line is); the rest is the channel file.
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = std::min(input.find('\n'), input.size());
  const std::string_view name = input.substr(0, std::min<std::size_t>(split, 64));
  const std::string_view bytes =
      split < input.size() ? input.substr(split + 1) : input.substr(0, 0);

  fuzzing::MemoryStream out;
  JsonReport report(out.stream());
  // Two documents: the file, and an empty one behind it under the same name.
  for (const std::string_view file : {bytes, std::string_view()}) {
    report.begin_file(name);
    Both sink(report);
    const FileCheck check = check_channel_text(file, sink);
    report.end_file(check);
  }
  const std::string text = out.text();
  std::size_t documents = 0;
  for (std::size_t at = 0; at < text.size(); ++documents) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) std::abort();
    const std::string_view document(text.data() + at, end - at);
    if (!fuzzing::StrictJson::is_document(document)) std::abort();
    if (document.find("\"outcome\":\"") == std::string_view::npos) std::abort();
    at = end + 1;
  }
  if (documents != 2) std::abort();
  return 0;
}
