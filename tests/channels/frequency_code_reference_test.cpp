// The number reader and encode_frequency against a slow reference: random
// texts are built from a description of their number (digits, point,
// exponent, blanks, what follows), and the reference computes the expected
// outcome from that description alone, rounding with exact integer
// arithmetic. A fault in scanning, in the kept digits or in any rounding shows
// as a difference.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <compare>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "channels/frequency_code.h"
#include "channels/number_reader.h"
#include "errors/error_number.h"
#include "errors/run_time_error.h"

namespace chprg {
namespace {

// Unsigned integers of any size: 32-bit limbs, least significant first.
class BigNat {
 public:
  explicit BigNat(std::uint64_t value = 0) {
    for (; value != 0; value >>= 32) limbs_.push_back(static_cast<std::uint32_t>(value));
  }

  static BigNat power(std::uint32_t base, int exponent) {
    BigNat result(1);
    for (int i = 0; i < exponent; ++i) result.multiply(base);
    return result;
  }

  bool is_zero() const { return limbs_.empty(); }

  int bit_length() const {
    if (limbs_.empty()) return 0;
    return 32 * static_cast<int>(limbs_.size() - 1) + std::bit_width(limbs_.back());
  }

  void multiply(std::uint32_t factor) { add_product(factor, 0); }

  // *this = *this * factor + addend
  void add_product(std::uint32_t factor, std::uint32_t addend) {
    std::uint64_t carry = addend;
    for (auto& limb : limbs_) {
      const std::uint64_t product = std::uint64_t{limb} * factor + carry;
      limb = static_cast<std::uint32_t>(product);
      carry = product >> 32;
    }
    if (carry != 0) limbs_.push_back(static_cast<std::uint32_t>(carry));
    trim();
  }

  // Divides by `divisor` and returns the remainder.
  std::uint32_t divide(std::uint32_t divisor) {
    std::uint64_t rest = 0;
    for (auto limb = limbs_.rbegin(); limb != limbs_.rend(); ++limb) {
      const std::uint64_t part = (rest << 32) | *limb;
      *limb = static_cast<std::uint32_t>(part / divisor);
      rest = part % divisor;
    }
    trim();
    return static_cast<std::uint32_t>(rest);
  }

  BigNat shifted(int bits) const {
    if (is_zero()) return *this;
    BigNat result;
    result.limbs_.assign(static_cast<std::size_t>(bits / 32), 0);
    std::uint32_t carry = 0;
    const int within = bits % 32;
    for (std::uint32_t limb : limbs_) {
      result.limbs_.push_back(within == 0 ? limb : (limb << within) | carry);
      carry = within == 0 ? 0 : limb >> (32 - within);
    }
    if (carry != 0) result.limbs_.push_back(carry);
    return result;
  }

  // Requires *this >= other.
  void subtract(const BigNat& other) {
    std::int64_t borrow = 0;
    for (std::size_t i = 0; i < limbs_.size(); ++i) {
      std::int64_t part = std::int64_t{limbs_[i]} - borrow -
                          (i < other.limbs_.size() ? std::int64_t{other.limbs_[i]} : 0);
      borrow = part < 0 ? 1 : 0;
      limbs_[i] = static_cast<std::uint32_t>(part + (borrow << 32));
    }
    trim();
  }

  std::string decimal() const {
    if (is_zero()) return "0";
    BigNat rest = *this;
    std::string digits;
    while (!rest.is_zero()) digits.push_back(static_cast<char>('0' + rest.divide(10)));
    std::reverse(digits.begin(), digits.end());
    return digits;
  }

  friend std::strong_ordering operator<=>(const BigNat& a, const BigNat& b) {
    if (a.limbs_.size() != b.limbs_.size()) return a.limbs_.size() <=> b.limbs_.size();
    for (std::size_t i = a.limbs_.size(); i-- > 0;) {
      if (a.limbs_[i] != b.limbs_[i]) return a.limbs_[i] <=> b.limbs_[i];
    }
    return std::strong_ordering::equal;
  }
  friend bool operator==(const BigNat& a, const BigNat& b) { return a.limbs_ == b.limbs_; }

 private:
  void trim() {
    while (!limbs_.empty() && limbs_.back() == 0) limbs_.pop_back();
  }
  std::vector<std::uint32_t> limbs_;
};

// mantissa * 2^exponent, or infinity.
struct Binary {
  std::uint64_t mantissa = 0;
  int exponent = 0;
  bool infinite = false;
};

struct Format {
  int precision;     // bits of the significand
  int min_exponent;  // exponent of the last place of the subnormals
  int max_exponent;  // largest exponent with a mantissa below 2^precision
};
constexpr Format binary64{53, -1074, 971};
constexpr Format binary32{24, -149, 104};

// numerator / denominator (numerator > 0) rounded to `format`, to nearest,
// ties to even.
Binary round_exactly(const BigNat& numerator, const BigNat& denominator, Format format) {
  int exponent = numerator.bit_length() - denominator.bit_length() - format.precision;
  BigNat a, b;
  auto scale = [&] {
    a = exponent < 0 ? numerator.shifted(-exponent) : numerator;
    b = exponent > 0 ? denominator.shifted(exponent) : denominator;
  };
  for (;;) {  // 2^(precision-1) <= a / b < 2^precision
    scale();
    if (a < b.shifted(format.precision - 1)) {
      --exponent;
    } else if (a >= b.shifted(format.precision)) {
      ++exponent;
    } else {
      break;
    }
  }
  if (exponent < format.min_exponent) {
    exponent = format.min_exponent;
    scale();
  }
  std::uint64_t mantissa = 0;
  for (int bit = format.precision - 1; bit >= 0; --bit) {
    const BigNat part = b.shifted(bit);
    if (part <= a) {
      a.subtract(part);
      mantissa |= std::uint64_t{1} << bit;
    }
  }
  const auto twice_rest = a.shifted(1) <=> b;
  if (twice_rest > 0 || (twice_rest == 0 && (mantissa & 1) != 0)) ++mantissa;
  if (mantissa == std::uint64_t{1} << format.precision) {
    mantissa >>= 1;
    ++exponent;
  }
  if (exponent > format.max_exponent) return {0, 0, true};
  return {mantissa, exponent, false};
}

// digits * 10^exponent correctly rounded to double, or nullopt for infinity.
std::optional<double> reference_double(const std::string& digits, long exponent) {
  const BigNat kept = [&] {
    BigNat n;
    for (char c : digits) n.add_product(10, static_cast<std::uint32_t>(c - '0'));
    return n;
  }();
  if (kept.is_zero()) return 0.0;
  const long magnitude = exponent + static_cast<long>(digits.size());
  if (magnitude > 310) return std::nullopt;  // at least 10^309
  if (magnitude < -330) return 0.0;          // below 10^-330
  BigNat numerator = kept, denominator(1);
  if (exponent >= 0) {
    numerator = [&] {
      BigNat n = kept;
      for (long i = 0; i < exponent; ++i) n.multiply(10);
      return n;
    }();
  } else {
    denominator = BigNat::power(10, static_cast<int>(-exponent));
  }
  const Binary b = round_exactly(numerator, denominator, binary64);
  if (b.infinite) return std::nullopt;
  return std::ldexp(static_cast<double>(b.mantissa), b.exponent);
}

// A double rounded to single precision, or nullopt for infinity.
std::optional<float> reference_single(double value) {
  if (value == 0.0) return static_cast<float>(value);
  int exponent = 0;
  const double fraction = std::frexp(std::fabs(value), &exponent);
  const auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
  exponent -= 53;
  const BigNat numerator = BigNat(mantissa).shifted(std::max(exponent, 0));
  const BigNat denominator = BigNat(1).shifted(std::max(-exponent, 0));
  const Binary b = round_exactly(numerator, denominator, binary32);
  if (b.infinite) return std::nullopt;
  const float magnitude = std::ldexp(static_cast<float>(b.mantissa), b.exponent);
  return value < 0 ? -magnitude : magnitude;
}

// What a decimal text is made of; rendered with blanks strewn in.
struct DecimalNumber {
  char sign = 0;  // 0, '+' or '-'
  std::string integer_digits;
  bool point = false;
  std::string fraction_digits;
  char exponent_letter = 0;  // 0, or one of "EeDd"
  char exponent_sign = 0;
  std::string exponent_digits;
  char tail = 0;  // the byte after the number, 0 for none
};

struct Expected {
  double value = 0;
  bool has_digits = false;
  int error = 0;
};

Expected reference_reading(const DecimalNumber& n) {
  Expected expected;
  const std::string all = n.integer_digits + n.fraction_digits;
  if (all.empty()) return expected;
  expected.has_digits = true;
  const bool negative = n.sign == '-';

  long exponent = 0;
  for (char c : n.exponent_digits) exponent = std::min(exponent * 10 + (c - '0'), 1'000'000L);
  if (n.exponent_sign == '-') exponent = -exponent;

  // The first 18 significant digits; the others become zeros.
  const std::size_t first = std::min(all.find_first_not_of('0'), all.size());
  const std::string kept = all.substr(first, 18);
  const long zeros_behind = static_cast<long>(all.size() - first - kept.size());
  const long scale = zeros_behind - static_cast<long>(n.fraction_digits.size()) + exponent;
  const std::optional<double> magnitude = reference_double(kept, scale);
  if (!magnitude) {
    expected.error = error_number::overflow;
    return expected;
  }
  expected.value = negative ? -*magnitude : *magnitude;

  if (n.tail == '%' || n.tail == '&') {
    const long long limit = n.tail == '%' ? 32767 : 2147483647;
    bool fits = !n.point && n.exponent_letter == 0 && kept.size() <= 10;
    if (fits) {
      const long long whole = kept.empty() ? 0 : std::stoll(kept) * (negative ? -1 : 1);
      fits = zeros_behind == 0 && whole >= -limit - 1 && whole <= limit;
    }
    if (!fits) expected.error = error_number::type_mismatch;
  }
  return expected;
}

class TextMaker {
 public:
  explicit TextMaker(std::uint32_t seed) : random_(seed) {}

  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
  bool chance(int percent) { return below(100) < percent; }
  char pick(const std::string& from) {
    return from[static_cast<std::size_t>(below(static_cast<int>(from.size())))];
  }

  std::string digits(int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s.push_back(static_cast<char>('0' + below(10)));
    return s;
  }

  // Any decimal number: short or long, with leading zeros, near the limits
  // of double precision.
  DecimalNumber any_decimal() {
    DecimalNumber n;
    if (chance(30)) n.sign = chance(50) ? '-' : '+';
    n.integer_digits = std::string(chance(20) ? static_cast<std::size_t>(below(4)) : 0, '0') +
                       digits(below(chance(20) ? 25 : 8));
    n.point = chance(50);
    if (n.point) n.fraction_digits = digits(below(chance(20) ? 25 : 8));
    if (chance(50)) {
      n.exponent_letter = pick("EeDd");
      if (chance(50)) n.exponent_sign = chance(50) ? '-' : '+';
      const int magnitude = chance(40) ? 280 + below(70) : below(40);
      if (!chance(5)) n.exponent_digits = std::to_string(magnitude);
      if (chance(10)) n.exponent_digits.insert(0, "000");
    }
    n.tail = any_tail(n);
    return n;
  }

  // A decimal number within a few ulps of a rounding boundary of double
  // precision (or of single precision in and near the band): the boundary's
  // exact digits, cut to 17 or 18 digits and perhaps nudged up.
  DecimalNumber near_tie() {
    double base;
    bool single = false;
    if (chance(50)) {
      // A single of the band's binade, mostly in and near the band.
      base = chance(50) ? 429990 + below(20050) / 2.0
                        : std::ldexp(static_cast<double>(below(1 << 23) | (1 << 23)), -5);
      single = chance(70);
    } else {
      base = std::ldexp(1.0 + below(1 << 30) / 1073741824.0, below(2097) - 1074);
    }
    // The midpoint between `base` and the next value up, exactly:
    // (2 * base / unit + 1) * unit / 2.
    const double unit = single ? 1.0 / 32 : std::nextafter(base, INFINITY) - base;
    int exponent = 0;
    std::frexp(unit, &exponent);
    exponent -= 2;  // unit = 2^(exponent + 1)
    BigNat midpoint(2 * static_cast<std::uint64_t>(base / unit) + 1);
    int decimal_exponent = 0;
    if (exponent >= 0) {
      midpoint = midpoint.shifted(exponent);
    } else {
      for (int i = 0; i < -exponent; ++i) midpoint.multiply(5);
      decimal_exponent = exponent;
    }
    std::string all = midpoint.decimal();
    const std::size_t keep = static_cast<std::size_t>(17 + below(2));
    if (all.size() > keep) {
      decimal_exponent += static_cast<int>(all.size() - keep);
      all.resize(keep);
    }
    if (chance(50)) all.back() = static_cast<char>(all.back() == '9' ? '8' : all.back() + 1);
    // Written as one integer digit, a point and the others, with an exponent.
    DecimalNumber n;
    n.integer_digits = all.substr(0, 1);
    n.point = true;
    n.fraction_digits = all.substr(1);
    const int written = decimal_exponent + static_cast<int>(all.size()) - 1;
    n.exponent_letter = 'E';
    n.exponent_sign = written < 0 ? '-' : '+';
    n.exponent_digits = std::to_string(std::abs(written));
    n.tail = any_tail(n);
    return n;
  }

  // A frequency text of the band and near it in kHz.
  DecimalNumber near_band() {
    DecimalNumber n;
    n.integer_digits = std::to_string(429900 + below(10201));
    if (chance(70)) {
      n.point = true;
      n.fraction_digits = digits(1 + below(chance(10) ? 20 : 6));
    }
    n.tail = any_tail(n);
    return n;
  }

  // Halfway between two channels, or a few units of single precision away,
  // perhaps nudged by a digit far behind: where a rounding fault moves the
  // code.
  DecimalNumber near_step_tie() {
    const double khz = 429993.75 + 12.5 * below(803) + (below(9) - 4) / 128.0;
    char text[32];
    std::snprintf(text, sizeof text, "%.7f", khz);  // exact: a multiple of 1/128
    DecimalNumber n;
    n.integer_digits.assign(text, 6);
    n.point = true;
    n.fraction_digits = text + 7;
    if (chance(30))
      n.fraction_digits += std::string(static_cast<std::size_t>(below(14)), '0') + "1";
    n.tail = any_tail(n);
    return n;
  }

  // Bytes that cannot continue the number: they end it or are a suffix.
  char any_tail(const DecimalNumber& n) {
    if (chance(40)) return 0;
    std::string enders = "KHZMkx,;/#!%&\x01";
    if (n.point) enders += '.';
    if (n.exponent_letter != 0) enders += "EeD";
    const bool sign_taken = n.exponent_letter != 0
                                ? n.exponent_sign != 0 || !n.exponent_digits.empty()
                                : n.sign != 0 || n.point || !n.integer_digits.empty();
    if (sign_taken) enders += "+-";
    return pick(enders);
  }

  std::string render(const DecimalNumber& n) {
    std::string text;
    auto put = [&](char c) {
      while (chance(8)) text.push_back(pick(" \t\n\r"));
      text.push_back(c);
    };
    if (n.sign != 0) put(n.sign);
    for (char c : n.integer_digits) put(c);
    if (n.point) put('.');
    for (char c : n.fraction_digits) put(c);
    if (n.exponent_letter != 0) put(n.exponent_letter);
    if (n.exponent_sign != 0) put(n.exponent_sign);
    for (char c : n.exponent_digits) put(c);
    if (n.tail != 0) put(n.tail);
    // Whatever follows the end of the number is not read.
    if (n.tail != 0 && chance(30)) text += pick("KHZ5.-E,%") + digits(below(3));
    return text;
  }

 private:
  std::mt19937 random_;
};

bool texts_start_a_based_number(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t\n");
  return first != std::string::npos && text[first] == '&';
}

std::string shown(const std::string& text) {
  std::string s;
  for (unsigned char c : text) {
    if (c < 0x20) {
      s += "\\x" + std::string(1, "0123456789ABCDEF"[c >> 4]) + "0123456789ABCDEF"[c & 15];
    } else {
      s += static_cast<char>(c);
    }
  }
  return s;
}

TEST(NumberReaderReference, RandomDecimalTextsReadAsTheExactReferenceSays) {
  TextMaker maker(20261222);
  int compared = 0;
  for (int round = 0; round < 60000; ++round) {
    const int kind = round % 3;
    const DecimalNumber n = kind == 0   ? maker.any_decimal()
                            : kind == 1 ? maker.near_tie()
                                        : maker.near_band();
    const std::string text = maker.render(n);
    if (text.size() > 255 || texts_start_a_based_number(text)) continue;
    const Expected expected = reference_reading(n);
    const NumberReading reading = read_number(text);
    ++compared;
    ASSERT_EQ(reading.error, expected.error) << shown(text);
    if (expected.error != 0) continue;
    ASSERT_EQ(reading.has_digits, expected.has_digits) << shown(text);
    ASSERT_EQ(reading.value, expected.value) << shown(text);
    ASSERT_EQ(std::signbit(reading.value), std::signbit(expected.value)) << shown(text);
  }
  EXPECT_GT(compared, 55000);
}

TEST(NumberReaderReference, RandomHexadecimalAndOctalTexts) {
  TextMaker maker(4261);
  for (int round = 0; round < 20000; ++round) {
    const bool hex = maker.chance(60);
    const char* const prefixes[] = {"&H", "&h", "&O", "&o", "&"};
    const std::string prefix = prefixes[hex ? maker.below(2) : 2 + maker.below(3)];
    const char sign = maker.chance(30) ? maker.pick("+-") : 0;
    const std::string alphabet = hex ? "0123456789ABCDEFabcdef" : "01234567";
    std::string digits;
    const int count = maker.below(maker.chance(20) ? 14 : 9);
    for (int i = 0; i < count; ++i) digits.push_back(maker.pick(alphabet));
    // Near the top of 32 bits, where a negative result wraps into 16.
    if (hex && maker.chance(10)) digits = "FFFF" + digits.substr(0, 4);
    const char tail = maker.chance(50) ? maker.pick(hex ? "%&#!G %" : "%&#!89 ") : 0;

    std::string text = std::string(static_cast<std::size_t>(maker.below(3)), '\t') + prefix;
    if (sign != 0) text += sign;
    text += digits;
    if (tail != 0) text += tail;

    Expected expected;
    std::uint64_t magnitude = 0;  // at most 14 digits
    for (char c : digits) {
      const int digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
      magnitude = magnitude * (hex ? 16 : 8) + static_cast<unsigned>(digit);
    }
    expected.has_digits = !digits.empty();
    if (magnitude > 0xFFFFFFFFu) {
      expected.error = error_number::overflow;
    } else {
      long long v =
          sign == '-' ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
      if (v >= 0 && v <= 0xFFFF) {
        v = v >= 0x8000 ? v - 0x10000 : v;
      } else {
        v = ((v % 0x100000000LL) + 0x100000000LL) % 0x100000000LL;
        v = v >= 0x80000000LL ? v - 0x100000000LL : v;
      }
      expected.value = static_cast<double>(v);
      if (expected.has_digits && tail == '%' && (v < -32768 || v > 32767)) {
        expected.error = error_number::type_mismatch;
      }
    }
    const NumberReading reading = read_number(text);
    ASSERT_EQ(reading.error, expected.error) << shown(text);
    if (expected.error != 0) continue;
    ASSERT_EQ(reading.has_digits, expected.has_digits) << shown(text);
    ASSERT_EQ(reading.value, expected.value) << shown(text);
  }
}

// The frequency and code of a text, from the reference value: the single is
// a whole number of 1/32 kHz in the band, so the steps come from integers.
TEST(FrequencyCodeReference, RandomTextsGiveTheReferenceFrequencyAndCode) {
  TextMaker maker(435125);
  for (int round = 0; round < 40000; ++round) {
    const DecimalNumber n = round % 4 == 0   ? maker.near_tie()
                            : round % 4 == 1 ? maker.any_decimal()
                            : round % 4 == 2 ? maker.near_band()
                                             : maker.near_step_tie();
    const std::string text = maker.render(n);
    if (text.size() > 255 || (text.size() >= 4 && text[3] == '.')) continue;
    SCOPED_TRACE(shown(text));
    const Expected expected = reference_reading(n);
    const FrequencyReading reading = describe_frequency(text);

    std::optional<float> khz;
    int error = expected.error;
    if (error == 0) {
      khz = reference_single(expected.value);
      if (!khz) error = error_number::overflow;
    }
    if (error != 0) {
      ASSERT_EQ(reading.error, error);
      EXPECT_THROW(encode_frequency(text), RunTimeError);
      continue;
    }
    ASSERT_EQ(reading.error, 0);
    const bool inside =
        expected.has_digits && expected.value >= 0 && *khz >= 430000.0f && *khz <= 440000.0f;
    const float used = inside ? *khz : 435000.0f;
    const long k = std::lround((used - 430000.0f) * 32.0f);  // exact in the band
    long steps = k / 400;
    const long rest = k % 400;
    if (rest > 200 || (rest == 200 && steps % 2 == 1)) ++steps;

    ASSERT_EQ(reading.replaced == ReplacementReason::none, inside);
    ASSERT_EQ(reading.kilohertz, used);
    ASSERT_EQ(reading.code, 0xBFFF - steps);
    ASSERT_EQ(encode_frequency(text), reading.code);
  }
}

}  // namespace
}  // namespace chprg
