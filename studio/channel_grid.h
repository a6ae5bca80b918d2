// The eight rows of the studio's channel grid, and what the programs make of
// them.
//
// A row holds the two frequency texts and a comment as the operator typed
// them (UTF-8). Saved, the filled rows become the lines of a channel file in
// row order, "FIRST SECOND ; COMMENT" with CR LF line ends, behind the
// file's own comment lines; an empty row is left out, so the rows below it
// move up, as the programs would read them anyway. Everything said about a
// row comes from the programs' reader and frequency coder run on the very
// text that would be saved (the checker's code), so that the grid never says
// what the programs would not do.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "channels/frequency_code_type.h"
#include "channels/image_buffer.h"

namespace chprg {

struct GridRow {
  std::string first;
  std::string second;
  std::string comment;

  bool empty() const { return first.empty() && second.empty() && comment.empty(); }
};

using ChannelGrid = std::array<GridRow, channel_count>;

/// What one frequency input gives.
struct FieldCheck {
  /// The programs replace or ignore what was typed, or it cannot be saved.
  bool invalid = false;
  /// It cannot be saved as it stands (it would change the file's fields).
  bool blocking = false;
  /// For a text the programs read: the code and the frequency stored.
  std::optional<FrequencyCode> code;
  double kilohertz = 0.0;
  /// What the radio would get and what to write instead; for a valid input
  /// what it is stored as. UTF-8.
  std::string description;
};

struct RowCheck {
  FieldCheck first;
  FieldCheck second;
  /// Why the comment cannot be saved; empty when it can.
  std::string comment_problem;
  /// The channel the row becomes (1 to 8), 0 for a row the programs skip.
  int channel = 0;
};

struct GridCheck {
  std::array<RowCheck, channel_count> rows{};
  /// About the grid as a whole: rows that move up, a run-time error. UTF-8.
  std::vector<std::string> notes;
  /// Every warning, "row N: ..." or of the whole file, in file order.
  std::vector<std::string> warnings;
  /// Nothing blocks the save.
  bool saveable = true;
  /// The channel file that Save writes (code page 437, CR LF).
  std::string file_text;
  /// The image the programs would send; none when they would stop first.
  std::optional<ImageBuffer> image;
  int channels = 0;
};

/// Checks `grid` as the channel file it saves to, behind `preamble` (the
/// file's own comment lines, code page 437, without line ends).
GridCheck check_grid(const ChannelGrid& grid, const std::vector<std::string>& preamble);

/// A channel file read into the grid as the programs read it.
struct LoadedGrid {
  ChannelGrid rows{};
  /// The channel file's line of each row (1-based); 0 for an empty row.
  std::array<std::uint64_t, channel_count> lines{};
  /// The file's comment lines (code page 437), kept for the save.
  std::vector<std::string> preamble;
  /// What the programs replace or ignore in the file, "line N: ...". UTF-8.
  std::vector<std::string> notes;
  /// The programs stop with a run-time error on this file.
  bool stops = false;
};

/// The channels of a channel file, in the order the programs read them:
/// the first two words of each channel line, the rest of the line as its
/// comment.
LoadedGrid grid_from_channel_file(std::string_view bytes);

/// The grid of a 510-byte image (a "YAESU.LOG"): each stored slot's two
/// frequencies as texts that give exactly its codes. Differences from what
/// the programs write go to the notes.
LoadedGrid grid_from_image(std::string_view bytes);

}  // namespace chprg
