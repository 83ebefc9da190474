#pragma once

#include <cstdint>
#include <string>

// The names of a zoom sequence's frames: the pattern holds one field "%d", "%Nd" or "%0Nd"
// (N from 1 to 9) for the frame number, and "%%" for a "%".
class TFramePattern {
public:
    // Throws EUsageError naming OUTPUT-PATTERN when the pattern has no field, more than one, or
    // another "%" sequence.
    explicit TFramePattern(const std::string& pattern);
    std::string Path(int32_t frame) const;

private:
    std::string FPrefix;
    std::string FSuffix;
    int32_t FFieldWidth = 0;
    bool FZeroPadded = false;
};
