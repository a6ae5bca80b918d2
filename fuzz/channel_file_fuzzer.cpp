// read_field and read_channels on any bytes: the same fields whatever the
// buffer and read sizes, only the reader's own errors, nothing taken past the
// first 0x1A, and an image whose frame stays intact.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "channels/channel_file.h"
#include "channels/channel_reader.h"
#include "errors/error_number.h"
#include "errors/run_time_error.h"
#include "tests/support/scripted_file.h"

namespace {

using namespace chprg;

struct Fields {
  std::vector<std::string> values;
  std::vector<FilePosition> starts;
  int error = 0;
  FilePosition end;
};

Fields read_all(const std::string& bytes, std::size_t buffer_size, bool one_byte_reads) {
  auto source = std::make_unique<testing::ScriptedFile>(bytes);
  if (one_byte_reads) source->at_most(1);
  ChannelFile file(std::move(source), false, "", "", buffer_size);
  Fields fields;
  try {
    while (!at_end(file)) {
      fields.starts.push_back(file.position());
      fields.values.push_back(read_field(file));
    }
  } catch (const RunTimeError& e) {
    fields.error = e.number();
  }
  fields.end = file.position();
  return fields;
}

bool same(const Fields& a, const Fields& b) {
  return a.values == b.values && a.starts == b.starts && a.error == b.error && a.end == b.end;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t data_end = std::min(bytes.find('\x1A'), bytes.size());

  const Fields fields = read_all(bytes, ChannelFile::default_buffer_size, false);
  if (!same(fields, read_all(bytes, 1, false))) std::abort();
  if (!same(fields, read_all(bytes, 3, true))) std::abort();

  if (fields.error != 0 && fields.error != error_number::input_past_end_of_file &&
      fields.error != error_number::out_of_string_space) {
    std::abort();
  }
  if (fields.end.offset > data_end) std::abort();
  for (const std::string& value : fields.values) {
    if (value.find('\0') != std::string::npos) std::abort();
  }
  if (fields.error == error_number::input_past_end_of_file) {
    // Only blanks stood between the field's start and the end of the data.
    if (fields.starts.empty() || fields.end.offset != data_end) std::abort();
    const std::size_t start = fields.starts.back().offset;
    if (bytes.find_first_not_of(' ', start) < data_end) std::abort();
  }

  ChannelFile file(std::make_unique<testing::ScriptedFile>(bytes), false, "", "", 7);
  ImageBuffer image = create_image();
  WordList words;
  try {
    read_channels(file, image, words);
  } catch (const RunTimeError& e) {
    if (e.number() != error_number::input_past_end_of_file &&
        e.number() != error_number::out_of_string_space && e.number() != error_number::overflow &&
        e.number() != error_number::type_mismatch) {
      std::abort();
    }
  }
  if (!image_frame_is_intact(image)) std::abort();
  return 0;
}
