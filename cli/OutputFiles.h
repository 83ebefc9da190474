#pragma once

#include "CommandLine.h"

#include "Bitmap.h"
#include "Settings.h"

#include <cstdint>
#include <string>
#include <vector>

// The info file's name beside the picture: OUTPUT + ".info.txt".
std::string InfoPath(const std::string& output);

// The lines the viewer's status bar shows for this picture, each ended by CR LF: for a Julia
// picture the parameter line, then (always) the view line.
std::string InfoText(const TRenderRequest& request, const TSettingsStruct& settings);

// Each file is written beside its final name and renamed into place. Throw std::runtime_error
// with the path and the reason.
void WritePicture(const std::string& path, const TBitmap& bitmap);
// Width x height little-endian int32, row 0 first.
void WriteCounts(const std::string& path, const std::vector<int32_t>& counts, int32_t width,
                 int32_t height);
