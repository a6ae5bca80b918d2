// The number reader behind frequency texts: the longest leading part of a
// text that forms a number, read as a double-precision value.
#pragma once

#include <string_view>

namespace chprg {

/// What read_number() found. It raises nothing itself: a failure is handed
/// back in `error` so that the caller raises it from its own position.
struct NumberReading {
  /// The value read; 0 when the text holds no number. Meaningless when
  /// `error` is not 0.
  double value = 0.0;
  /// The number had at least one digit (in the mantissa of the decimal
  /// form). A text without one gives no number: its value is 0 and a type
  /// suffix after it is not examined.
  bool has_digits = false;
  /// 0, or the run-time error the reading must end the run with:
  /// 6 "Overflow" or 13 "Type mismatch".
  int error = 0;
};

/// Reads the number at the start of `text`; the rest is ignored.
///
/// Hexadecimal and octal form: the first byte that is not a space, TAB or LF
/// is "&", followed by "H" (hex digits) or "O" (octal digits), either case;
/// after a bare "&" octal digits begin at the next byte. An optional sign may
/// precede the digits; nothing is skipped in this form. A result from 0 to
/// 0xFFFF is taken as a signed 16-bit number ("&HFFFF" is -1), any other,
/// the sign applied, as a signed 32-bit number ("&H6A3B5" is 435125, "&H-1"
/// is -1, "&H-FFFF0001" is 65535). Digits that need more than 32 bits give
/// 6 "Overflow".
///
/// Decimal form: an optional sign, digits with at most one point, an optional
/// exponent ("E" or "D", either case, an optional sign and digits; a letter
/// without digits is an exponent of 0). Spaces, TABs, LFs and CRs are ignored
/// anywhere in it. The number ends at the first byte that does not fit.
/// Only the first 18 significant digits are used; later ones are dropped
/// without rounding but still count toward the magnitude. The value is the
/// number correctly rounded to double precision (ties to even); one that
/// rounds to infinity gives 6 "Overflow", one too small gives 0 or the
/// nearest subnormal.
///
/// Type suffix, directly after the number (after ignored blanks in the
/// decimal form): "#" and "!" do nothing; "%" demands a number of digits
/// alone (no point, no exponent; any digit of the hexadecimal or octal form)
/// from -32768 to 32767, "&" the same from -2147483648 to 2147483647,
/// otherwise 13 "Type mismatch". An overflow is found first.
///
/// At most 255 bytes are examined, counted from the first byte that is not a
/// leading space, TAB or LF, and in the hexadecimal or octal form from the
/// first byte after the prefix.
NumberReading read_number(std::string_view text);

}  // namespace chprg
