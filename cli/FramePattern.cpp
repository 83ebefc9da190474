/*
 * Splits a frame name pattern once into the text before the number, the text after it and the
 * number's format, so that building each path is a plain concatenation.
 */
#include "FramePattern.h"

#include "CommandLine.h"
#include "ShownText.h"

#include <cstdio>

namespace {

[[noreturn]] void FailPattern(const std::string& pattern, const std::string& what) {
    throw EUsageError("OUTPUT-PATTERN " + QuotedValue(pattern) + ": " + what);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

} // namespace

TFramePattern::TFramePattern(const std::string& pattern) {
    bool haveField = false;
    std::string* text = &FPrefix;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') {
            *text += pattern[i];
            continue;
        }
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            *text += '%';
            ++i;
            continue;
        }
        size_t j = i + 1;
        const bool zeroPadded = j < pattern.size() && pattern[j] == '0';
        if (zeroPadded)
            ++j;
        int32_t width = 0;
        // At most one digit is taken as the width, so "%12d" stops at the "2" and is refused
        // below.
        if (j < pattern.size() && IsDigit(pattern[j]) && pattern[j] != '0')
            width = pattern[j++] - '0';
        if (j >= pattern.size() || pattern[j] != 'd' || (zeroPadded && width == 0))
            FailPattern(pattern, "a \"%\" that is not %d, %Nd, %0Nd (N from 1 to 9) or %%");
        if (haveField)
            FailPattern(pattern, "more than one frame number field");
        haveField = true;
        FFieldWidth = width;
        FZeroPadded = zeroPadded;
        // Literal text goes to the suffix from here on: "a%03db" gives prefix "a", width 3 with
        // zeros and suffix "b", and frame 7 becomes "a007b".
        text = &FSuffix;
        i = j;
    }
    if (!haveField)
        FailPattern(pattern, "no frame number field (such as %05d)");
}

std::string TFramePattern::Path(int32_t frame) const {
    char number[32];
    // The width is a minimum: 0 adds no padding, and a number longer than the width is printed
    // whole.
    std::snprintf(number, sizeof number, FZeroPadded ? "%0*d" : "%*d", FFieldWidth, frame);
    return FPrefix + number + FSuffix;
}
