/*
 * Converts numbers to and from text without depending on the C locale's decimal point. Reading
 * goes through NormaliseDecimal, which checks the whole syntax and swaps the separator for '.',
 * before strtold_l computes the value. Writing lets snprintf do the rounding, then rebuilds the
 * text from its bare digits and exponent. The overloads without a separator use a process-wide
 * one, held in an atomic so threads can read it while it is set.
 */
#include "NumberFormat.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <locale.h>

namespace {

std::atomic<char> gDecimalSeparator{'.'};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

[[noreturn]] void ThrowNotANumber(std::string_view text, const char* kind) {
    // Quotes at most 40 bytes of the text, so a long input cannot swell the message.
    std::string shown(text.substr(0, 40));
    if (text.size() > 40)
        shown += "...";
    throw EConvertError("'" + shown + "' is not a valid " + kind);
}

// Checks the syntax of a decimal number and returns it with '.' as separator, for strtold.
std::string NormaliseDecimal(std::string_view text, char separator) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        out += text[i++];
    size_t digits = 0;
    while (i < text.size() && IsDigit(text[i])) {
        out += text[i++];
        ++digits;
    }
    if (i < text.size() && text[i] == separator) {
        out += '.';
        ++i;
        while (i < text.size() && IsDigit(text[i])) {
            out += text[i++];
            ++digits;
        }
    }
    // Digits on both sides of the separator count together: ".5" and "5." pass, "." does not.
    if (digits == 0)
        return {};
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        out += 'e';
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            out += text[i++];
        size_t expDigits = 0;
        while (i < text.size() && IsDigit(text[i])) {
            out += text[i++];
            ++expDigits;
        }
        if (expDigits == 0)
            return {};
    }
    // Anything left over rejects the text. With ',' as separator, "1.5" stops at the '.' and gives
    // an empty result.
    if (i != text.size())
        return {};
    return out;
}

// Created on first use and kept for the life of the process. In this locale strtold_l expects '.',
// whatever setlocale has chosen.
locale_t CLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", nullptr);
    return locale;
}

} // namespace

char DecimalSeparator() { return gDecimalSeparator.load(std::memory_order_relaxed); }

void SetDecimalSeparator(char separator) {
    gDecimalSeparator.store(separator, std::memory_order_relaxed);
}

int32_t StrToInt(std::string_view text) {
    std::string_view trimmed = TrimBlanks(text);
    std::string_view digits = trimmed;
    if (!digits.empty() && digits.front() == '+')
        digits.remove_prefix(1);
    int32_t value = 0;
    const char* end = digits.data() + digits.size();
    auto [ptr, ec] = std::from_chars(digits.data(), end, value);
    // from_chars takes a '-' but no '+', hence the plus removed above; the last condition refuses
    // "+-5", which would otherwise read as -5. The empty test comes first because front() needs a
    // character.
    if (digits.empty() || ec != std::errc() || ptr != end ||
        (digits.front() == '-' && trimmed.front() == '+'))
        ThrowNotANumber(text, "integer value");
    return value;
}

std::string IntToStr(int64_t value) { return std::to_string(value); }

long double StrToFloat(std::string_view text, char separator) {
    std::string normalised = NormaliseDecimal(TrimBlanks(text), separator);
    if (normalised.empty())
        ThrowNotANumber(text, "floating point value");
    errno = 0;
    char* end = nullptr;
    long double value = strtold_l(normalised.c_str(), &end, CLocale());
    if (end != normalised.c_str() + normalised.size())
        ThrowNotANumber(text, "floating point value");
    // A magnitude too large comes back from strtold_l as infinity and is refused here; one too
    // small passes as zero or a tiny value.
    if (!std::isfinite(value))
        ThrowNotANumber(text, "floating point value");
    return value;
}

long double StrToFloat(std::string_view text) { return StrToFloat(text, DecimalSeparator()); }

std::string DecimalText(std::string_view text) {
    return NormaliseDecimal(TrimBlanks(text), DecimalSeparator());
}

std::string FloatToStr(long double value, char separator) {
    if (std::isnan(value))
        return "NAN";
    if (std::isinf(value))
        return value < 0 ? "-INF" : "INF";
    // Negative zero compares equal too, so it is written without a sign.
    if (value == 0)
        return "0";

    // 15 significant digits, rounded to nearest by the C library: "d.ddddddddddddddde[+-]x".
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.14Le", value);
    std::string_view printed(buffer);
    const bool negative = printed.front() == '-';
    if (negative)
        printed.remove_prefix(1);
    const size_t ePos = printed.find('e');
    std::string digits;
    // Keeping digits alone drops the decimal point, which snprintf takes from the current locale.
    for (char c : printed.substr(0, ePos))
        if (IsDigit(c))
            digits += c;
    // The view reaches to the end of the buffer's text, so atoi finds the terminating null; it
    // accepts the exponent's '+' as well.
    int exponent = std::atoi(printed.substr(ePos + 1).data());
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();

    std::string out = negative ? "-" : "";
    // The exponent is the one after rounding: 999999999999999.9 prints as 1.00000000000000e+15 and
    // so becomes "1E15".
    if (exponent >= -4 && exponent <= 14) {
        if (exponent < 0) {
            out += '0';
            out += separator;
            // For 0.00012 the exponent is -4 and the digits "12": three zeros follow the
            // separator.
            out.append(static_cast<size_t>(-exponent - 1), '0');
            out += digits;
        } else {
            // 1234.5 has digits "12345" and exponent 3, so four go before the separator. With
            // fewer digits than places, zeros fill up: "12" with exponent 3 gives "1200".
            const size_t intDigits = static_cast<size_t>(exponent) + 1;
            if (digits.size() <= intDigits) {
                out += digits;
                out.append(intDigits - digits.size(), '0');
            } else {
                out += digits.substr(0, intDigits);
                out += separator;
                out += digits.substr(intDigits);
            }
        }
    } else {
        out += digits.front();
        if (digits.size() > 1) {
            out += separator;
            out += digits.substr(1);
        }
        out += 'E';
        out += std::to_string(exponent);
    }
    return out;
}

std::string FloatToStr(long double value) { return FloatToStr(value, DecimalSeparator()); }

double RoundTo(double value, int digit) {
    if (!std::isfinite(value))
        return value;
    long double factor = 1.0L;
    for (int i = 0; i < std::abs(digit); ++i)
        factor *= 10.0L;
    // The power is built up first and inverted once, which rounds less often than repeated
    // division by ten.
    if (digit < 0)
        factor = 1.0L / factor;
    const long double quotient = static_cast<long double>(value) / factor;
    // 2^63: the first magnitude a 64-bit integer cannot hold.
    constexpr long double kInt64Limit = 9223372036854775808.0L;
    // llrintl has no defined result outside the 64-bit range. Written as a negation, the test also
    // turns away a NaN quotient.
    if (!(std::fabs(quotient) < kInt64Limit))
        return value;
    // Ties follow the current rounding mode, by default to even: 25 with digit 1 gives 2.5, then
    // 2, then 20.
    const long long rounded = std::llrintl(quotient);
    return static_cast<double>(static_cast<long double>(rounded) * factor);
}
