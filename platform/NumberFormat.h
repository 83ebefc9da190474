#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

// Conversions between numbers and text as the user sees them: integers in decimal, extended
// numbers in the general format (15 significant digits) with the user's decimal separator.

// Raised by StrToInt and StrToFloat for any text that is not a number of the wanted kind.
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The decimal separator used to read and write numbers; '.' until the application sets the
// one of the user's locale at start.
char DecimalSeparator();
void SetDecimalSeparator(char separator);

// Decimal integer with optional sign and surrounding blanks, within the int32 range.
int32_t StrToInt(std::string_view text);
std::string IntToStr(int64_t value);

// Finite decimal number with optional sign, fraction (after `separator`) and exponent, rounded
// correctly to the nearest extended value. Text outside the extended range, "nan" and "inf" are
// errors; a magnitude too small for the format reads as the nearest representable value.
long double StrToFloat(std::string_view text, char separator);
long double StrToFloat(std::string_view text);

// The text StrToFloat reads, blanks trimmed and with '.' as separator ("-0.5e-3"); empty for a
// text that is not a number.
std::string DecimalText(std::string_view text);

// General format: at most 15 significant digits, no trailing zeros, fixed notation for decimal
// exponents -4 to 14, otherwise mantissa + "E" + exponent ("1E-5", "1.23456789012346E17").
std::string FloatToStr(long double value, char separator);
std::string FloatToStr(long double value);

// Rounds to the nearest multiple of 10^digit (halves to even) through a 64-bit integer quotient.
// Where that quotient would leave the 64-bit range, or the value is not finite, the value is
// returned unchanged.
double RoundTo(double value, int digit);
