#pragma once

#include <functional>

class QWidget;

// The box text for a typed number that cannot be read.
inline constexpr const char* kNotANumber =
    "Error: One of the expected numbers is in a non number format!";

// Runs a window's handler; an error it throws ends the handler in the error box, never in the
// event loop.
void RunGuarded(QWidget* window, const std::function<void()>& handler);
