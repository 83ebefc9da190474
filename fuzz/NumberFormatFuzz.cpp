// libFuzzer target for the number <-> text conversions of platform/NumberFormat.
//
// Input: the first byte picks the decimal separator (bit 0: ',' instead of '.'); the rest is
// read as text by StrToInt and StrToFloat, and its first 10 bytes also build an extended value
// for FloatToStr. Checked:
// - StrToInt and StrToFloat return or throw EConvertError, nothing else;
// - they accept exactly the texts of their grammar whose value is in range, and the value they
//   return is the one an independent reader gives (digits summed here; strtold for decimals);
// - round trip: for every finite v and separator s, StrToFloat(FloatToStr(v, s), s) equals
//   strtold of printf("%.14Le", v), i.e. v rounded to 15 significant digits and then to the
//   nearest extended value (the sign of zero aside). FloatToStr must write at most 15
//   significant digits, no '+', and no trailing zeros in a fraction;
// - for normal v, writing the value read back gives the same text again.

#include "NumberFormat.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void Fault(const char* what, std::string_view text) {
    std::fprintf(stderr, "FAULT: %s: '%.*s'\n", what,
                 static_cast<int>(std::min<size_t>(text.size(), 200)), text.data());
    std::abort();
}

void Check(bool ok, const char* what, std::string_view text) {
    if (!ok)
        Fault(what, text);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view Trim(std::string_view text) {
    size_t first = 0, last = text.size();
    while (first < last && (text[first] == ' ' || text[first] == '\t'))
        ++first;
    while (last > first && (text[last - 1] == ' ' || text[last - 1] == '\t'))
        --last;
    return text.substr(first, last - first);
}

// The int32 the text stands for, or false when it is none (syntax or range).
bool ReferenceInt(std::string_view text, int32_t& value) {
    text = Trim(text);
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return false;
    int64_t magnitude = 0;
    for (char c : text) {
        if (!IsDigit(c))
            return false;
        magnitude = magnitude * 10 + (c - '0');
        if (magnitude > 2147483648LL)
            return false;
    }
    const int64_t signedValue = negative ? -magnitude : magnitude;
    if (signedValue > INT32_MAX || signedValue < INT32_MIN)
        return false;
    value = static_cast<int32_t>(signedValue);
    return true;
}

// The text with '.' for the separator when it has the grammar
// blanks [sign] digits [sep digits] [(e|E) [sign] digits] blanks, with at least one mantissa
// digit; empty otherwise.
std::string ReferenceDecimal(std::string_view text, char separator) {
    text = Trim(text);
    std::string out;
    enum { Sign, Integer, Fraction, ExpSign, Exponent } state = Sign;
    bool mantissaDigit = false, exponentDigit = false;
    for (char c : text) {
        if (IsDigit(c)) {
            if (state == Sign)
                state = Integer;
            if (state == ExpSign)
                state = Exponent;
            (state == Exponent ? exponentDigit : mantissaDigit) = true;
            out += c;
        } else if ((c == '+' || c == '-') && (state == Sign || state == ExpSign)) {
            state = state == Sign ? Integer : Exponent;
            out += c;
        } else if (c == separator && (state == Sign || state == Integer)) {
            state = Fraction;
            out += '.';
        } else if ((c == 'e' || c == 'E') && (state == Integer || state == Fraction) &&
                   mantissaDigit) {
            state = ExpSign;
            out += 'e';
        } else {
            return {};
        }
    }
    if (!mantissaDigit || ((state == ExpSign || state == Exponent) && !exponentDigit))
        return {};
    return out;
}

// Whether text has the general format: [-] then fixed digits or d[sep digits]E[-]digits, at most
// 15 significant digits, no trailing zero after the separator, no leading zero in the exponent.
bool IsGeneralFormat(const std::string& text, char separator) {
    std::string_view rest = text;
    if (!rest.empty() && rest[0] == '-')
        rest.remove_prefix(1);
    const size_t e = rest.find('E');
    std::string_view mantissa = rest.substr(0, e);
    if (mantissa.empty() || !IsDigit(mantissa.front()) || !IsDigit(mantissa.back()))
        return false;
    const size_t sep = mantissa.find(separator);
    if (sep != std::string_view::npos && mantissa.back() == '0')
        return false;
    size_t significant = 0;
    bool leading = true;
    for (size_t i = 0; i < mantissa.size(); ++i) {
        if (i == sep)
            continue;
        if (!IsDigit(mantissa[i]))
            return false;
        leading = leading && mantissa[i] == '0';
        significant += leading ? 0 : 1;
    }
    if (significant > 15)
        return false;
    if (e != std::string_view::npos) {
        std::string_view exponent = rest.substr(e + 1);
        if (!exponent.empty() && exponent[0] == '-')
            exponent.remove_prefix(1);
        if (exponent.empty() || exponent[0] == '0' || (sep != std::string_view::npos && sep != 1) ||
            (sep == std::string_view::npos && mantissa.size() != 1))
            return false;
        for (char c : exponent)
            if (!IsDigit(c))
                return false;
    }
    return true;
}

void CheckRoundTrip(long double value, char separator) {
    const std::string text = FloatToStr(value, separator);
    Check(IsGeneralFormat(text, separator), "FloatToStr wrote no general format", text);
    char rounded[64];
    std::snprintf(rounded, sizeof rounded, "%.14Le", value);
    const long double expected = std::strtold(rounded, nullptr);
    long double readBack = 0;
    try {
        readBack = StrToFloat(text, separator);
    } catch (const EConvertError&) {
        Fault("FloatToStr wrote what StrToFloat rejects", text);
    }
    Check(readBack == expected, "round trip differs from the value rounded to 15 digits", text);
    if (std::fabs(value) >= LDBL_MIN)
        Check(FloatToStr(readBack, separator) == text, "text changes on a second round trip", text);
}

// A finite extended value from 10 bytes: a 64-bit significand scaled by a power of two over the
// whole range, subnormals included (infinities are skipped by the caller).
long double ValueFromBytes(const uint8_t* bytes) {
    uint64_t significand = 0;
    std::memcpy(&significand, bytes, 8);
    const uint16_t raw = static_cast<uint16_t>(bytes[8] | bytes[9] << 8);
    const int exponent = static_cast<int>(raw & 0x7fff) - 16383 - 63;
    const long double value = std::ldexp(static_cast<long double>(significand), exponent);
    return (raw & 0x8000) ? -value : value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const char separator = (data[0] & 1) ? ',' : '.';
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    int32_t expectedInt = 0;
    const bool intValid = ReferenceInt(text, expectedInt);
    try {
        const int32_t value = StrToInt(text);
        Check(intValid && value == expectedInt, "StrToInt accepted a wrong value", text);
    } catch (const EConvertError&) {
        Check(!intValid, "StrToInt rejected an int32", text);
    }

    const std::string decimal = ReferenceDecimal(text, separator);
    const long double expected = decimal.empty() ? 0 : std::strtold(decimal.c_str(), nullptr);
    try {
        const long double value = StrToFloat(text, separator);
        Check(!decimal.empty() && std::isfinite(value), "StrToFloat accepted no finite number",
              text);
        Check(value == expected, "StrToFloat differs from strtold", text);
        CheckRoundTrip(value, separator);
    } catch (const EConvertError&) {
        Check(decimal.empty() || !std::isfinite(expected), "StrToFloat rejected a number", text);
    }

    if (size >= 11) {
        const long double value = ValueFromBytes(data + 1);
        if (std::isfinite(value))
            CheckRoundTrip(value, separator);
    }
    return 0;
}
