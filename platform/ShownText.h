#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

// User text as a message shows it: quoted, on one line (control characters as \xHH) and at most
// kShownLength bytes of it, cut at a UTF-8 character boundary with "..." where text is left out.
inline constexpr size_t kShownLength = 60;

// Keeps the start: "start...".
std::string QuotedValue(std::string_view text);

// Keeps the start and the end, so the file name stays visible: "/home/user/...ders/out.bmp".
std::string QuotedPath(std::string_view path);
