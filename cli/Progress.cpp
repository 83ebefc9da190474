/*
 * Formats run times, row counts and rates as short text, and keeps one line of a terminal up to
 * date. ProgressLine and SummaryLine both take their times from DurationText, and the display is
 * handed finished lines. The display's only state is the length of the line it last showed: 0
 * means no line is open, and Clear and Finish then write nothing.
 */
#include "Progress.h"

#include <cmath>
#include <cstdio>

namespace {

std::string Printed(const char* format, double a, double b = 0) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, a, b);
    return buffer;
}

} // namespace

std::string DurationText(double seconds) {
    // Written as a negated test so that NaN, which fails every comparison, becomes 0 as well.
    if (!(seconds >= 0))
        seconds = 0;
    // From 59.95 on, one decimal would print "60.0 s"; 59.95 instead rounds to 60 and gives "1 min
    // 00 s".
    if (seconds < 59.95)
        return Printed("%.1f s", seconds);
    // Rounded before it is split, so the seconds part cannot show 60: 119.7 becomes 120, "2 min 00
    // s".
    const double whole = std::round(seconds);
    if (whole < 3600)
        return Printed("%.0f min %02.0f s", std::floor(whole / 60), std::fmod(whole, 60));
    const double minutes = std::round(seconds / 60);
    return Printed("%.0f h %02.0f min", std::floor(minutes / 60), std::fmod(minutes, 60));
}

std::string ProgressLine(int64_t rowsDone, int64_t rowsTotal, double elapsedSeconds) {
    std::string line = "rows " + std::to_string(rowsDone) + " / " + std::to_string(rowsTotal) +
                       ", " + DurationText(elapsedSeconds) + " elapsed";
    if (rowsDone > 0 && rowsDone < rowsTotal) {
        // Takes the remaining rows at the average pace so far: 120 of 800 rows in 1.3 s leave 1.3
        // * 680 / 120, about 7.4 s.
        const double left = elapsedSeconds * static_cast<double>(rowsTotal - rowsDone) /
                            static_cast<double>(rowsDone);
        line += ", about " + DurationText(left) + " left";
    }
    return line;
}

std::string SummaryLine(int32_t width, int32_t height, double seconds, int64_t iterations) {
    std::string line = std::to_string(width) + " x " + std::to_string(height) + " pixels in " +
                       DurationText(seconds);
    if (seconds > 0)
        line += Printed(", %.1f million iterations per second",
                        static_cast<double>(iterations) / seconds / 1e6);
    return line;
}

void TProgressDisplay::Show(const std::string& line) {
    // A carriage return erases nothing, so spaces must cover the tail of a longer previous line.
    std::string padded = line;
    if (padded.size() < FShownLength)
        padded.append(FShownLength - padded.size(), ' ');
    FTerminal << '\r' << padded << std::flush;
    FShownLength = line.size();
}

void TProgressDisplay::Clear() {
    if (FShownLength == 0)
        return;
    FTerminal << '\r' << std::string(FShownLength, ' ') << '\r' << std::flush;
    FShownLength = 0;
}

void TProgressDisplay::Finish() {
    if (FShownLength == 0)
        return;
    FTerminal << '\n' << std::flush;
    FShownLength = 0;
}
