#pragma once

#include <QImage>

#include <string>
#include <vector>

// The chosen name, with ".bmp" appended when its last component has no extension.
std::string WithBmpExtension(const std::string& fileName);

// Saves the picture as a 32-bit BMP under fileName and fileName + ".info.txt" with one CR LF
// line per text, both through one TOutputSet: both files are replaced, or, when anything fails,
// neither. A device or a FIFO gets the picture written straight in and no info file. A picture
// never presented is saved as the blank (white) picture of the given size. Throws
// std::runtime_error.
void ExportImage(const std::string& fileName, const QImage& picture, int32_t blankWidth,
                 int32_t blankHeight, const std::vector<std::string>& infoLines);
