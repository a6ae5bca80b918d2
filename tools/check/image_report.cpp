#include "tools/check/image_report.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "tools/check/channel_file_check.h"
#include "tools/check/csv_import.h"
#include "tools/check/frequency_explanation.h"
#include "tools/image/image_decoder.h"

namespace chprg {
namespace {

DecodedImage decoded(std::string_view bytes) {
  return decode_image(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::string code_frequency(FrequencyCode code) {
  if (code < lowest_code || code > highest_code) return "no frequency";
  return megahertz_text(frequency_of_code(code));
}

std::string slot_line(const DecodedSlot& slot) {
  char line[128];
  switch (slot.state) {
    case SlotState::not_received:
      std::snprintf(line, sizeof line, "  channel %d: not in the image\n", slot.channel);
      break;
    case SlotState::empty:
      std::snprintf(line, sizeof line, "  channel %d: empty\n", slot.channel);
      break;
    case SlotState::stored:
      std::snprintf(
          line, sizeof line, "  channel %d: %s  %s  (0x%04X 0x%04X)\n", slot.channel,
          code_frequency(slot.first_code).c_str(), code_frequency(slot.second_code).c_str(),
          static_cast<unsigned>(slot.first_code), static_cast<unsigned>(slot.second_code));
      break;
  }
  return line;
}

// Everything in which the image differs from one the programs could have
// written, one text each.
std::vector<std::string> image_faults(const DecodedImage& image) {
  std::vector<std::string> faults;
  if (image.bytes_given < image_size) {
    faults.push_back("the image is cut off: " + std::to_string(image.bytes_given) + " of " +
                     std::to_string(image_size) + " bytes");
  }
  if (image.extra_bytes > 0) {
    faults.push_back(std::to_string(image.extra_bytes) + " bytes follow the " +
                     std::to_string(image_size) + " of an image");
  }
  for (const ImageDifference& difference : image.differences) {
    faults.push_back(describe_difference(difference));
  }
  bool empty_before = false;
  int empty_channel = 0;
  for (const DecodedSlot& slot : image.slots) {
    if (slot.state == SlotState::empty && !empty_before) {
      empty_before = true;
      empty_channel = slot.channel;
    }
    if (slot.state != SlotState::stored) continue;
    if (!slot.codes_in_band()) {
      char text[160];
      std::snprintf(text, sizeof text,
                    "channel %d: code 0x%04X 0x%04X: the programs write only 0x%04X to 0x%04X "
                    "(430.000 to 440.000 MHz)",
                    slot.channel, static_cast<unsigned>(slot.first_code),
                    static_cast<unsigned>(slot.second_code), static_cast<unsigned>(lowest_code),
                    static_cast<unsigned>(highest_code));
      faults.emplace_back(text);
    }
    if (empty_before) {
      faults.push_back("channel " + std::to_string(slot.channel) + " is stored behind the empty " +
                       "channel " + std::to_string(empty_channel) +
                       ": the programs fill the slots in order");
    }
  }
  return faults;
}

void put(std::FILE* out, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), out);
}

// Hears nothing: only the image the check makes is wanted.
class NoSink : public CheckSink {
 public:
  void field(const FieldNote&) override {}
  void finding(const Finding&) override {}
};

// Why the bytes are no memory image at all, or nothing when they may be
// one: empty, text (a channel file, most likely), or too long.
std::optional<std::string> not_an_image(std::string_view name, const ImageInput& input) {
  const std::string_view bytes = input.bytes;
  if (bytes.empty()) return "the file is empty: no memory image";
  const bool text = std::all_of(bytes.begin(), bytes.end(), [](char c) {
    return (c >= 0x20 && c < 0x7F) || c == '\t' || c == '\r' || c == '\n';
  });
  // No image begins with printable bytes alone: its first fixed byte is not.
  if (text) {
    return "the file is text, not a memory image; chprg-check " + std::string(name) +
           " shows what the programs make of it as a channel file";
  }
  if (bytes.size() > longest_image_input) {
    const std::string length = input.length
                                   ? std::to_string(*input.length) + " bytes"
                                   : "more than " + std::to_string(longest_image_input) + " bytes";
    return "the file is longer than an image (" + length + ", an image has " +
           std::to_string(image_size) + "): not a memory image";
  }
  return std::nullopt;
}

}  // namespace

int report_image(std::string_view name, const ImageInput& input, std::FILE* out) {
  const std::string head(name);
  if (const auto fault = not_an_image(name, input)) {
    put(out, head + ": error: " + *fault + "\n");
    return 2;
  }
  const std::string_view bytes = input.bytes;
  const DecodedImage image = decoded(bytes);
  put(out, head + ": memory image of " + std::to_string(bytes.size()) + " bytes\n");
  for (const DecodedSlot& slot : image.slots) put(out, slot_line(slot));
  const std::vector<std::string> faults = image_faults(image);
  for (const std::string& fault : faults) put(out, head + ": " + fault + "\n");
  if (faults.empty()) {
    put(out, head + ": as the programs write it\n");
    return 0;
  }
  put(out, head + ": " + std::to_string(faults.size()) +
               (faults.size() == 1 ? " difference" : " differences") +
               " from an image the programs could have written\n");
  return 1;
}

int write_image_channel_file(std::string_view name, const ImageInput& input, std::FILE* out,
                             std::FILE* errors) {
  const std::string head(name);
  if (const auto fault = not_an_image(name, input)) {
    put(errors, head + ": error: " + *fault + "\n");
    return 2;
  }
  const std::string_view bytes = input.bytes;
  const DecodedImage image = decoded(bytes);
  std::vector<std::string> faults = image_faults(image);

  std::string file =
      channel_file_comment("channels of " + std::string(name.substr(name.rfind('/') + 1)) +
                           " (chprg-check --decode --channel-file)") +
      "\r\n";
  for (const DecodedSlot& slot : image.slots) {
    if (slot.state != SlotState::stored) break;  // a channel behind a gap cannot be written
    if (!slot.codes_in_band()) {
      faults.push_back("channel " + std::to_string(slot.channel) +
                       " and those behind it are not written: a channel file cannot give its "
                       "codes");
      break;
    }
    file +=
        channel_file_frequency(std::llround(frequency_of_code(slot.first_code) * 1000.0)) + " " +
        channel_file_frequency(std::llround(frequency_of_code(slot.second_code) * 1000.0)) + "\r\n";
  }

  // The programs' reader, to tell what the written file gives.
  NoSink nothing;
  const FileCheck check = check_channel_text(file, nothing);
  const bool same = check.image && bytes.size() == image_size &&
                    std::memcmp(bytes.data(), check.image->bytes.data(), image_size) == 0;
  if (!same) faults.push_back("the channel file gives the programs' image, not this one");
  put(out, file);
  std::sort(faults.begin(), faults.end());
  faults.erase(std::unique(faults.begin(), faults.end()), faults.end());
  for (const std::string& fault : faults) put(errors, head + ": warning: " + fault + "\n");
  return faults.empty() ? 0 : 1;
}

}  // namespace chprg
