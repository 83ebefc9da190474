#pragma once

#include "Plotter.h"

#include <QString>

#include <chrono>
#include <exception>
#include <string>

// A failure's reason as the progress panel gives it ("not enough memory" for a failed
// allocation).
std::string FailureText(const std::exception_ptr& failure);

// What the progress panel says of the pictures' renders at `now`: for each picture (either
// plotter may be null) that failed, the failure; for each render running longer than half a
// second, its reference orbit's share, then its orbit steps' share, or its share of rows, and
// the time left. Empty when there is nothing to say.
QString RenderProgressText(const TPlotter* display, const TPlotter* navigation,
                           std::chrono::steady_clock::time_point now);
