// The image decoder and its report on any bytes: a report a terminal shows
// as it is, one channel line a slot, the status its lines give; and a
// channel file written back that the programs turn into the same image
// whenever it says so.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/memory_stream.h"
#include "tools/check/channel_file_check.h"
#include "tools/check/image_report.h"
#include "tools/image/image_decoder.h"

namespace {

using namespace chprg;

class NoSink : public CheckSink {
 public:
  void field(const FieldNote&) override {}
  void finding(const Finding& finding) override {
    if (finding.severity == Severity::error) std::abort();
  }
};

std::size_t count(const std::string& text, std::string_view what) {
  std::size_t found = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++found;
  }
  return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const DecodedImage decoded = decode_image({data, size});
  if (decoded.differences.size() > image_size) std::abort();

  const ImageInput input{bytes, size};
  fuzzing::MemoryStream report;
  const int status = report_image("IMAGE.LOG", input, report.stream());
  const std::string text = report.text();
  if (!fuzzing::terminal_safe(text) || text.empty() || text.back() != '\n') std::abort();
  if (status == 2) {
    if (count(text, "\n") != 1 || text.find(": error: ") == std::string::npos) std::abort();
  } else {
    if (count(text, "  channel ") != channel_count) std::abort();
    if ((status == 0) != (text.find(": as the programs write it\n") != std::string::npos)) {
      std::abort();
    }
    if (status == 0 && !decoded.as_written()) std::abort();
  }

  fuzzing::MemoryStream file;
  fuzzing::MemoryStream errors;
  const int written = write_image_channel_file("IMAGE.LOG", input, file.stream(), errors.stream());
  if (written != status) std::abort();
  if (!fuzzing::terminal_safe(errors.text())) std::abort();
  if (written == 0) {
    NoSink sink;
    const FileCheck check = check_channel_text(file.text(), sink);
    if (!check.image || size != image_size ||
        std::memcmp(check.image->bytes.data(), data, image_size) != 0) {
      std::abort();
    }
  }
  return 0;
}
