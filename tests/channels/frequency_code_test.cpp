#include "channels/frequency_code.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "errors/error_number.h"
#include "errors/run_time_error.h"
#include "tests/support/run_time_error_assertions.h"

namespace chprg {
namespace {

// A code, or the run-time error that ends the run instead.
struct Outcome {
  std::optional<FrequencyCode> code;
  int error = 0;
};

Outcome encode(const std::string& text) {
  try {
    return {encode_frequency(text), 0};
  } catch (const RunTimeError& e) {
    return {std::nullopt, e.number()};
  }
}

struct Row {
  std::string text;
  FrequencyCode code;  // 0 when the run ends
  int error;
};

void check_rows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    SCOPED_TRACE("text '" + row.text + "'");
    const Outcome outcome = encode(row.text);
    EXPECT_EQ(outcome.error, row.error);
    if (row.error == 0) {
      ASSERT_TRUE(outcome.code.has_value());
      EXPECT_EQ(*outcome.code, row.code) << std::hex << *outcome.code;
    }
  }
}

constexpr int overflow = error_number::overflow;
constexpr int mismatch = error_number::type_mismatch;
constexpr FrequencyCode replaced = 0xBE6F;  // 435000 kHz

TEST(FrequencyCode, NotationTable) {
  check_rows({
      {"435.125", 0xBE65, 0},     // MHz: the point rule makes it 435125
      {"435125", 0xBE65, 0},      // kHz
      {"435125.5", 0xBE65, 0},    // nearest channel
      {"4.35125E5", 0xBE65, 0},   // exponent
      {"435.125MHZ", 0xBE65, 0},  // a unit ends the number
      {"+435125", 0xBE65, 0},     // sign
      {"&H6A3B5", 0xBE65, 0},     // hexadecimal, 32 bits
      {"435.125.5", 0xBE65, 0},   // the second point stays: 435125.5
      {"430.000", 0xBFFF, 0},     // lower band edge
      {"440.000", 0xBCDF, 0},     // upper band edge
      {"435.000", 0xBE6F, 0},     // the replacement frequency itself
      {"435.006", 0xBE6F, 0},     // nearest channel down
      {"435.007", 0xBE6E, 0},     // nearest channel up
      {"435.012", 0xBE6E, 0},     // 435012 is nearest to 435012.5
      {"435012.5", 0xBE6E, 0},    // the channel between two whole kHz
      {"435006.25", 0xBE6F, 0},   // half a step: to the even step
      {"435018.75", 0xBE6D, 0},   // and here upward
      {"429999.99", 0xBFFF, 0},   // single precision rounds it into the band
      {"440000.01", 0xBCDF, 0},   // and down into it
      {"429.999", replaced, 0},   // below the band
      {"440.001", replaced, 0},   // above the band
      {"435.1", replaced, 0},     // MHz needs exactly three decimals
      {"435.12", replaced, 0},    // two decimals
      {"435.1250", replaced, 0},  // four decimals
      {"435.0125", replaced, 0},  // the point rule gives 4350125
      {"43.5125", replaced, 0},   // the point elsewhere
      {"4351.25", replaced, 0},   // 4351.25 kHz
      {"0435.125", replaced, 0},  // 435.125 kHz
      {"-435.125", replaced, 0},  // negative
      {"ABC", replaced, 0},       // no number
      {"435125%", 0, mismatch},   // not a 16-bit whole number
      {"1E39", 0, overflow},      // too large for single precision
      {"435.225", 0xBE5D, 0},     // the usual first channel's second frequency
  });
}

TEST(FrequencyCode, EdgeCases) {
  const std::string zeros(249, '0');
  check_rows({
      // The band test comes after rounding to single precision.
      {"429999.98", replaced, 0},    // 429999.96875
      {"429999.984375", 0xBFFF, 0},  // rounds up to 430000
      {"440000.015625", 0xBCDF, 0},  // rounds down to 440000
      {"440000.02", replaced, 0},    // 440000.03125
      {"430000", 0xBFFF, 0},
      {"440000", 0xBCDF, 0},
      // Halves of a step go to the even step.
      {"435006.25", 0xBE6F, 0},
      {"435018.75", 0xBE6D, 0},
      {"435006.26", 0xBE6F, 0},  // 435006.25 in single precision
      {"435006.27", 0xBE6E, 0},  // 435006.28125
      // Rounded to double first, then to single: the tie 435006.265625
      // between two singles goes to even (435006.25) unless the double is
      // above it.
      {"435006.265625", 0xBE6F, 0},
      {"435006.26562500001", 0xBE6F, 0},    // the double is the tie itself
      {"435006.2656250000001", 0xBE6F, 0},  // the 19th digit is dropped
      {"435006.2656251", 0xBE6E, 0},
      // The point rule looks at the fourth byte only.
      {"\t435.125", replaced, 0},  // the point moves to the fifth place
      {"435.125\t", 0xBE65, 0},
      {"435\t125", 0xBE65, 0},
      {"4\t35.125", replaced, 0},  // reads 435.125
      {"435.", replaced, 0},       // 435
      {"43.", replaced, 0},        // three bytes are never changed
      {".", replaced, 0},
      {"435..125", replaced, 0},  // one point goes: 435.125
      {"4.3.5125E5", 0xBE65, 0},  // the fourth goes, not the first
      // Suffixes.
      {"435125&", 0xBE65, 0},
      {"435125#", 0xBE65, 0},
      {"435125!", 0xBE65, 0},
      {"435.125%", 0, mismatch},
      {"&H6A3B5&", 0xBE65, 0},
      {"&H6A3B5%", 0, mismatch},
      // Too large for double or single; too small is merely replaced.
      {"1E309", 0, overflow},
      {"3.4E38", replaced, 0},
      {"3.4028235677973364E38", replaced, 0},  // below the largest single + half
      {"3.4028235677973365E38", 0, overflow},  // rounds (as a double) to it
      {"-1E39", 0, overflow},
      {"1E-50", replaced, 0},
      {"1E" + std::string(3000, '9'), 0, overflow},
      {"435125E-" + std::string(3000, '9'), replaced, 0},
      {"&H100000000", 0, overflow},
      // Many significant digits; the 255-byte limit.
      {"435125.00000000000000000000000009", 0xBE65, 0},
      {"435125000000000000000000E-18", 0xBE65, 0},
      {zeros + "435125", 0xBE65, 0},
      {zeros + "4351257", 0xBE65, 0},  // the 256th byte is not read
      {"&H" + std::string(250, '0') + "6A3B5", 0xBE65, 0},
      // The "&" forms: a sign, no digit.
      {"&H-6A3B5", replaced, 0},
      {"&H+6A3B5", 0xBE65, 0},
      {"&H-FFF95C4B", 0xBE65, 0},  // -(2^32 - 435125) wraps to 435125
      {"&O1521665", 0xBE65, 0},
      {"&1521665", 0xBE65, 0},
      {"&H", replaced, 0},
      {"&", replaced, 0},
      {"&H-", replaced, 0},
  });
}

TEST(FrequencyCode, EveryChannelAndEveryWholeKilohertz) {
  char text[32];
  for (int step = 0; step <= 800; ++step) {
    const double khz = 430000 + 12.5 * step;
    std::snprintf(text, sizeof text, "%.1f", khz);
    EXPECT_EQ(encode(text).code, 0xBFFF - step) << text;
    if (step < 800) {  // the half step above goes to the even step
      std::snprintf(text, sizeof text, "%.2f", khz + 6.25);
      EXPECT_EQ(encode(text).code, 0xBFFF - (step % 2 == 0 ? step : step + 1)) << text;
    }
  }
  for (int khz = 430000; khz <= 440000; ++khz) {
    std::snprintf(text, sizeof text, "%03d.%03d", khz / 1000, khz % 1000);
    const int nearest_step = (4 * (khz - 430000) + 25) / 50;  // never a tie
    EXPECT_EQ(encode(text).code, 0xBFFF - nearest_step) << text;
  }
}

TEST(FrequencyCode, DescribeTellsWhyATextWasReplaced) {
  using R = ReplacementReason;
  const struct {
    const char* text;
    R reason;
    float kilohertz;
    double value;
  } rows[] = {
      {"435.125", R::none, 435125, 435125},
      {"429999.99", R::none, 430000, 429999.99},
      {"ABC", R::no_number, 435000, 0},
      {"&H", R::no_number, 435000, 0},
      {"-435.125", R::negative, 435000, -435.125},
      {"-1E-50", R::negative, 435000, -1e-50},
      {"&HFFFF", R::negative, 435000, -1},
      {"0", R::below_band, 435000, 0},
      {"1E-50", R::below_band, 435000, 1e-50},
      {"429.999", R::below_band, 435000, 429999},
      {"4.3.125", R::below_band, 435000, 4.3125},  // the fourth byte goes
      {"440.001", R::above_band, 435000, 440001},
      {"3.4E38", R::above_band, 435000, 3.4e38},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    const FrequencyReading reading = describe_frequency(row.text);
    EXPECT_EQ(reading.error, 0);
    EXPECT_EQ(reading.replaced, row.reason);
    EXPECT_EQ(reading.kilohertz, row.kilohertz);
    EXPECT_EQ(reading.value, row.value);
    EXPECT_EQ(reading.code, encode_frequency(row.text));
  }
  // The failures are reported, not raised.
  EXPECT_EQ(describe_frequency("1E39").error, overflow);
  EXPECT_EQ(describe_frequency("1E309").error, overflow);
  EXPECT_EQ(describe_frequency("435125%").error, mismatch);
}

TEST(FrequencyCode, RunTimeErrorsAreRaisedInsideEncodeFrequency) {
  auto where = [](const char* text) {
    SCOPED_TRACE(text);
    return testing::failure_location_of([&] { encode_frequency(text); });
  };
  const FailureLocation here = testing::failure_location_of([] { raise_run_time_error(overflow); });
  const FailureLocation in_double = where("1E309");
  const FailureLocation in_single = where("1E39");
  const FailureLocation in_suffix = where("435125%");
  EXPECT_EQ(in_double.code_block, here.code_block);
  EXPECT_NE(in_double.position, here.position);  // not the caller's position
  EXPECT_EQ(in_single, in_double);
  EXPECT_EQ(in_suffix, in_double);
}

}  // namespace
}  // namespace chprg
