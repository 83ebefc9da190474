#pragma once

#include <cstdint>
#include <ostream>
#include <string>

// "1.3 s", "2 min 05 s", "1 h 02 min"
std::string DurationText(double seconds);

// "rows 120 / 800, 1.3 s elapsed, about 7.4 s left"; no estimate before the first row.
std::string ProgressLine(int64_t rowsDone, int64_t rowsTotal, double elapsedSeconds);

// "800 x 800 pixels in 1.3 s, 52.4 million iterations per second"
std::string SummaryLine(int32_t width, int32_t height, double seconds, int64_t iterations);

// A progress line kept on one terminal line: each update overwrites the last, Clear blanks it,
// Finish keeps it and ends it with a newline (for a message after it).
class TProgressDisplay {
public:
    explicit TProgressDisplay(std::ostream& terminal) : FTerminal(terminal) {}

    void Show(const std::string& line);
    void Clear();
    void Finish();

private:
    std::ostream& FTerminal;
    size_t FShownLength = 0;
};
