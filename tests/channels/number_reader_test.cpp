#include "channels/number_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "errors/error_number.h"

namespace chprg {
namespace {

using std::string_literals::operator""s;

constexpr int overflow = error_number::overflow;
constexpr int mismatch = error_number::type_mismatch;
constexpr double dbl_max = std::numeric_limits<double>::max();
constexpr double denorm_min = std::numeric_limits<double>::denorm_min();

struct Row {
  std::string text;
  double value;
  bool has_digits;
  int error;
};

// Values are compared bit for bit (the sign of a zero included); a row with
// an error checks only the error.
void check_rows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    SCOPED_TRACE("text '" + row.text + "'");
    const NumberReading reading = read_number(row.text);
    EXPECT_EQ(reading.error, row.error);
    if (row.error != 0) continue;
    EXPECT_EQ(reading.has_digits, row.has_digits);
    EXPECT_EQ(reading.value, row.value);
    EXPECT_EQ(std::signbit(reading.value), std::signbit(row.value));
  }
}

TEST(NumberReader, DecimalFormAndWhereItEnds) {
  check_rows({
      {"435125", 435125, true, 0},
      {" \t\n435125", 435125, true, 0},     // leading blanks
      {"4 3 5\t1\r2\n5", 435125, true, 0},  // blanks, TABs, CRs, LFs inside
      {"+435125", 435125, true, 0},
      {"- 435125", -435125, true, 0},  // blank after the sign
      {"435125KHZ", 435125, true, 0},  // a unit ends the number
      {"435125,5", 435125, true, 0},
      {"435125.5.5", 435125.5, true, 0},  // a second point ends it
      {"1-2", 1, true, 0},                // a sign after digits ends it
      {"--1", 0, false, 0},               // a second sign: no digit read
      {".5", 0.5, true, 0},
      {"5.", 5, true, 0},
      {"0435.125", 435.125, true, 0},
      {"12\0"s
       "3",
       12, true, 0},  // a NUL fits nowhere
      {"ABC", 0, false, 0},
      {"-", 0, false, 0},
      {".", 0, false, 0},
      {"E5", 0, false, 0},  // exponent without mantissa digits
      {"", 0, false, 0},
      {"-0", -0.0, true, 0},
      {"\r&H10", 0, false, 0},  // CR is no leading blank for "&"
  });
}

TEST(NumberReader, Exponents) {
  check_rows({
      {"4.35125E5", 435125, true, 0},
      {"4.35125e5", 435125, true, 0},
      {"4.35125D5", 435125, true, 0},
      {"4.35125d+5", 435125, true, 0},
      {"43512500E-2", 435125, true, 0},
      {"4.35125 E 5", 435125, true, 0},
      {"435125E", 435125, true, 0},  // exponent letter without digits
      {"435125E+", 435125, true, 0},
      {"435125EX", 435125, true, 0},
      {"1E5E3", 1e5, true, 0},  // a second exponent letter ends it
      {"1E+-3", 1, true, 0},    // a second sign ends the exponent
      {"1E0000000000000000000000000000005", 1e5, true, 0},
      {"1E" + std::string(3000, '9'), 0, true, overflow},  // saturates, no wrap
      {"1E-" + std::string(3000, '9'), 0.0, true, 0},
      {"0E" + std::string(3000, '9'), 0.0, true, 0},
      {"-1E-" + std::string(3000, '9'), -0.0, true, 0},
  });
}

TEST(NumberReader, EighteenSignificantDigitsAreKept) {
  check_rows({
      {"0000000000000000000000001", 1, true, 0},  // leading zeros do not count
      {"123456789012345678999", 1.23456789012345678e20, true, 0},
      {"123456789012345678.999", 123456789012345678.0, true, 0},
      {".0000000000000000000000001234567890123456789", 1.23456789012345678e-25, true, 0},
      // Just above the tie between 1 and the next double; the dropped digits
      // would round it up.
      {"1.00000000000000011102230246251565405", 1.0, true, 0},
      {"1.00000000000000012", 1.0000000000000002, true, 0},
  });
}

TEST(NumberReader, OverflowIsDecidedByRounding) {
  check_rows({
      {"1E308", 1e308, true, 0},
      {"1E309", 0, true, overflow},
      {"-1E309", 0, true, overflow},
      {"1.7976931348623157E308", dbl_max, true, 0},
      {"1.79769313486231580E308", dbl_max, true, 0},  // below max + half a unit
      {"1.79769313486231581E308", 0, true, overflow},
      {"17976931348623158099E289", dbl_max, true, 0},  // 20 digits, cut to 18
      {"1E-310", 1e-310, true, 0},                     // subnormal
      {"3E-324", denorm_min, true, 0},
      {"2.4703282292062328E-324", denorm_min, true, 0},  // just above half of it
      {"2.4703282292062327E-324", 0.0, true, 0},
      {"2E-324", 0.0, true, 0},
      {"1E-400", 0.0, true, 0},
      {"-1E-400", -0.0, true, 0},
      {"123456789012345678E-340", 2 * denorm_min, true, 0},
  });
}

TEST(NumberReader, HexadecimalAndOctalForms) {
  check_rows({
      {"&H6A3B5", 435125, true, 0},
      {"&h6a3b5", 435125, true, 0},
      {" \t\n&H10", 16, true, 0},
      {"&H7FFF", 32767, true, 0},
      {"&H8000", -32768, true, 0},  // 0..0xFFFF read as 16 bits
      {"&HFFFF", -1, true, 0},
      {"&H10000", 65536, true, 0},  // beyond, as 32 bits
      {"&H80000000", -2147483648.0, true, 0},
      {"&HFFFFFFFF", -1, true, 0},
      {"&H000000000000000001", 1, true, 0},  // leading zeros need no bits
      {"&H100000000", 0, true, overflow},    // 33 bits
      {"&O37777777777", -1, true, 0},
      {"&O40000000000", 0, true, overflow},
      {"&O17", 15, true, 0},
      {"&o17", 15, true, 0},
      {"&17", 15, true, 0},  // a bare "&" is octal
      {"&18", 1, true, 0},
      {"&H+1F", 31, true, 0},
      {"&H-1", -1, true, 0},
      {"&H-8000", -32768, true, 0},
      {"&H-FFFF", -65535, true, 0},
      {"&H-FFFF0001", 65535, true, 0},  // a negative result is read as 32 bits
      {"&H-FFFF8000", 32768, true, 0},
      {"&-17", -15, true, 0},
      {"&H6A3B5KHZ", 435125, true, 0},
      {"&H1 0", 1, true, 0},  // nothing is skipped in this form
      {"&H", 0, false, 0},
      {"&", 0, false, 0},
      {"&8", 0, false, 0},
      {"&H-", 0, false, 0},
      {"&H 1", 0, false, 0},
      {"&HG", 0, false, 0},
  });
}

TEST(NumberReader, TypeSuffixes) {
  check_rows({
      {"435125#", 435125, true, 0},
      {"435125!", 435125, true, 0},
      {"435125&", 435125, true, 0},
      {"435125%", 0, true, mismatch},
      {"435125 \t%", 0, true, mismatch},  // blanks before the suffix skipped
      {"32767%", 32767, true, 0},
      {"-32768%", -32768, true, 0},
      {"32768%", 0, true, mismatch},
      {"-32769%", 0, true, mismatch},
      {"000000000000000000000032767%", 32767, true, 0},
      {"1.0%", 0, true, mismatch},  // a point
      {"1E0%", 0, true, mismatch},  // an exponent
      {"1E%", 0, true, mismatch},   // an exponent letter alone
      {"2147483647&", 2147483647, true, 0},
      {"-2147483648&", -2147483648.0, true, 0},
      {"2147483648&", 0, true, mismatch},
      {"1234567890123456789%", 0, true, mismatch},
      {"1E400%", 0, true, overflow},  // overflow is found first
      {"%", 0, false, 0},             // no number: no suffix to examine
      {"-%", 0, false, 0},
      {"&HFFFF%", -1, true, 0},
      {"&H10000%", 0, true, mismatch},
      {"&H-FFFF8000%", 0, true, mismatch},  // 32768 as 32 bits
      {"&H8000&", -32768, true, 0},
      {"&HFFFFFFFF&", -1, true, 0},
      {"&H1 %", 1, true, 0},  // must follow the digits directly
      {"&H%", 0, false, 0},
      {"&H100000000%", 0, true, overflow},
  });
}

TEST(NumberReader, ExaminesAtMost255Bytes) {
  const std::string zeros(249, '0');
  check_rows({
      {zeros + "435125", 435125, true, 0},              // 255 bytes
      {zeros + "4351257", 435125, true, 0},             // the 256th is not read
      {zeros + "435125%", 435125, true, 0},             // nor a suffix there
      {"\t\n\t" + zeros + "4351257", 435125, true, 0},  // leading blanks not counted
      {"\r" + zeros + "435125", 43512, true, 0},        // a CR is counted
      {"1E" + std::string(252, '0') + "5", 1e5, true, 0},
      {"1E" + std::string(253, '0') + "5", 1, true, 0},
      {"&H" + std::string(250, '0') + "6A3B5", 435125, true, 0},  // after the prefix
      {"&H" + std::string(251, '0') + "6A3B5", 0x6A3B, true, 0},
      {"&" + std::string(254, '0') + "17", 1, true, 0},
  });
}

}  // namespace
}  // namespace chprg
