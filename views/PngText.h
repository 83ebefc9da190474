#pragma once

#include <cstddef>
#include <istream>
#include <string>
#include <string_view>

// The text of a PNG's text chunk (tEXt, zTXt or iTXt) with the given keyword, as UTF-8, read
// from the chunks without a PNG library: no pixel is decoded and nothing is printed. At most
// `limit` bytes of it are returned (a longer text is cut there, so that the caller can tell it
// is too long without inflating all of it). Empty when the stream holds no such chunk, or is not
// a PNG. A chunk whose check sum is wrong, or whose compressed text is damaged, counts as absent.
std::string ReadPngText(std::istream& in, std::string_view keyword, size_t limit);
