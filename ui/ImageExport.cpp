/*
 * Registers the picture, and for a plain file its info text, as outputs of one set, then finishes
 * them with a single Commit. The name decides early: once added, the set tells whether it is a
 * stream.
 */
#include "ImageExport.h"

#include "BmpFile.h"
#include "OutputSet.h"

#include <algorithm>

// A dot anywhere in the last component counts: "a.b/pic" becomes "a.b/pic.bmp", while "pic.old"
// stays as it is.
std::string WithBmpExtension(const std::string& fileName) {
    const size_t slash = fileName.find_last_of('/');
    const std::string base = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    if (base.find('.') != std::string::npos)
        return fileName;
    return fileName + ".bmp";
}

void ExportImage(const std::string& fileName, const QImage& picture, int32_t blankWidth,
                 int32_t blankHeight, const std::vector<std::string>& infoLines) {
    QImage saved = picture;
    if (saved.isNull()) {
        saved = QImage(std::max(blankWidth, 1), std::max(blankHeight, 1), QImage::Format_RGB32);
        saved.fill(0x00FFFFFFu); // white, fourth byte 0 as a render bitmap would hold it
    }
    TOutputSet outputs;
    const TOutputSet::TId bitmap = outputs.Add(fileName, "the picture");
    // The fill holds `saved` by reference, so `saved` must outlive Commit.
    outputs.SetFill(bitmap, [&saved](TOutputStream& out) {
        WriteBmpFile(out, saved.width(), saved.height(),
                     [&saved](int32_t row) { return saved.constScanLine(row); });
    });
    if (!outputs.IsStream(bitmap)) {
        std::string text;
        for (const std::string& line : infoLines)
            text += line + "\r\n";
        outputs.SetText(outputs.Add(fileName + ".info.txt", "its info file"), text);
    }
    outputs.Commit();
}
