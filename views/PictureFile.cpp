/*
 * Turns pictures into BMP, PNG, TIFF or EXR bytes. The functions ending in Data send one encoded
 * picture to a stream they are given, and those that take a path to write wrap them in a
 * TOutputSet. A bitmap bound for PNG or TIFF is viewed as a QImage and takes the same route as
 * one, while EXR has its own function because it needs the counts as well. The view text passes
 * through OneLineText before it is stored; a BMP does not carry it.
 */
#include "PictureFile.h"

#include "BmpFile.h"
#include "ExrWriter.h"
#include "PngText.h"
#include "PngWriter.h"

#include <QBuffer>
#include <QIODevice>
#include <QImageWriter>
#include <QJsonDocument>

#include <algorithm>
#include <cctype>
#include <exception>
#include <fstream>
#include <stdexcept>

namespace {

// Only the path's letters are lowered, so `ending` has to be given in lower case.
bool EndsWith(std::string_view path, std::string_view ending) {
    // Without this check the subtraction below would wrap for a short path, and substr would
    // throw.
    if (path.size() < ending.size())
        return false;
    const std::string_view tail = path.substr(path.size() - ending.size());
    return std::equal(tail.begin(), tail.end(), ending.begin(), [](char a, char b) {
        // The cast keeps tolower defined for bytes above 127, which are negative where char is
        // signed.
        return std::tolower(static_cast<unsigned char>(a)) == b;
    });
}

// Qt's reader gives a text back with its white space runs made single spaces: the text is
// stored as one-line JSON, which that leaves as it is.
QString OneLineText(const std::string& text) {
    // An object spread over several lines comes back as {"a":1}. Text that does not parse, the
    // empty text included, gives a null document and is kept as it is.
    const QByteArray bytes = QByteArray::fromStdString(text);
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    return QString::fromUtf8(document.isNull() ? bytes : document.toJson(QJsonDocument::Compact));
}

void WriteWithQt(QIODevice& device, const QImage& picture, const char* format,
                 const std::string& viewText) {
    QImageWriter writer(&device, format);
    if (!viewText.empty())
        writer.setText(QString::fromLatin1(kViewTextKey), OneLineText(viewText));
    if (!writer.write(picture))
        throw std::runtime_error("Cannot make the " + std::string(format) +
                                 " picture: " + writer.errorString().toStdString());
}

} // namespace

// The ending alone decides: "a.PNG" is a PNG, while "a.png.bak" and a name without an ending are
// BMP.
TPictureFormat PictureFormatForName(std::string_view path) {
    if (EndsWith(path, ".png"))
        return TPictureFormat::Png;
    if (EndsWith(path, ".tif") || EndsWith(path, ".tiff"))
        return TPictureFormat::Tiff;
    if (EndsWith(path, ".exr"))
        return TPictureFormat::Exr;
    return TPictureFormat::Bmp;
}

void WritePictureData(TOutputStream& out, const QImage& picture, TPictureFormat format,
                      const std::string& viewText) {
    // Each pixel as four bytes blue, green, red, fourth: the layout of a render bitmap.
    const QImage pixels =
        picture.format() == QImage::Format_RGB32 || picture.format() == QImage::Format_ARGB32
            ? picture
            : picture.convertToFormat(QImage::Format_RGB32);
    switch (format) {
    case TPictureFormat::Bmp:
        WriteBmpFile(out, pixels.width(), pixels.height(),
                     [&pixels](int32_t row) { return pixels.constScanLine(row); });
        return;
    case TPictureFormat::Png:
        // Opaque RGB: the fourth byte of a render bitmap is 0 and is left out. Written with the
        // PNG library directly, so that a stopped or failed write prints nothing.
        WritePng(
            out, pixels.width(), pixels.height(),
            [&pixels](int32_t row) { return pixels.constScanLine(row); }, kViewTextKey,
            OneLineText(viewText).toStdString());
        return;
    case TPictureFormat::Tiff: {
        // An ARGB32 picture came through the conversion above untouched, so its alpha is dropped
        // here; an RGB32 one just shares its pixels.
        const QImage opaque = pixels.format() == QImage::Format_RGB32
                                  ? pixels
                                  : pixels.convertToFormat(QImage::Format_RGB32);
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        WriteWithQt(buffer, opaque, "tiff", viewText);
        // WriteWithQt throws when encoding fails, so the output receives either the complete TIFF
        // or nothing from here.
        out.Write(buffer.data().constData(), static_cast<size_t>(buffer.data().size()));
        return;
    }
    case TPictureFormat::Exr: throw std::invalid_argument("an EXR picture needs its counts");
    }
}

void WritePictureData(TOutputStream& out, const TBitmap& bitmap, TPictureFormat format,
                      const std::string& viewText) {
    if (format == TPictureFormat::Bmp || bitmap.Width() == 0 || bitmap.Height() == 0) {
        WriteBmpFile(out, bitmap.Width(), bitmap.Height(),
                     [&bitmap](int32_t row) { return bitmap.ScanLine(row); });
        if (format == TPictureFormat::Bmp)
            return;
        throw std::runtime_error("Cannot write an empty picture as PNG or TIFF");
    }
    // Read in place: the image never writes to the bitmap's buffer.
    const QImage view(bitmap.Bits(), bitmap.Width(), bitmap.Height(),
                      static_cast<qsizetype>(bitmap.RowBytes()), QImage::Format_RGB32);
    // The view is RGB32 already, so the other overload uses it without converting. It borrows the
    // bitmap's memory, which has to stay unchanged until this call returns. An EXR ends there in
    // std::invalid_argument.
    WritePictureData(out, view, format, viewText);
}

void WritePng16Data(TOutputStream& out, const TRgb16Picture& picture, const std::string& viewText) {
    // Rows lie back to back with three samples a pixel: at width 100, row 2 starts at sample 600.
    const size_t rowSamples = 3 * static_cast<size_t>(picture.Width);
    WritePng16(
        out, picture.Width, picture.Height,
        [&](int32_t y, uint16_t* rgb) {
            const uint16_t* source = picture.Samples.data() + rowSamples * static_cast<size_t>(y);
            std::copy(source, source + rowSamples, rgb);
        },
        kViewTextKey, OneLineText(viewText).toStdString());
}

void WritePng16Data(TOutputStream& out, const TBitmap& bitmap, const std::string& viewText) {
    const int32_t width = bitmap.Width();
    WritePng16(
        out, width, bitmap.Height(),
        [&](int32_t y, uint16_t* rgb) {
            // Each pixel is four bytes with blue first, and the PNG row wants red first, hence 2 -
            // channel. As 257 is 65535 / 255, the scaling is exact: 0 stays 0, 128 becomes 32896
            // and 255 becomes 65535.
            const uint8_t* source = bitmap.ScanLine(y);
            for (int32_t x = 0; x < width; ++x)
                for (int32_t channel = 0; channel < 3; ++channel)
                    rgb[3 * x + channel] = static_cast<uint16_t>(source[4 * x + 2 - channel] * 257);
        },
        kViewTextKey, OneLineText(viewText).toStdString());
}

void WriteExrPictureData(TOutputStream& out, const TBitmap& bitmap, const int32_t* counts,
                         const std::string& viewText, const float* fractions,
                         const float* distanceX, const float* distanceY) {
    TExrPicture picture;
    picture.Width = bitmap.Width();
    picture.Height = bitmap.Height();
    // The callback borrows the bitmap, and the writer in turn borrows `picture`; both last until
    // Write has returned.
    picture.Row = [&bitmap](int32_t row) { return bitmap.ScanLine(row); };
    picture.Counts = counts;
    picture.Fraction = fractions;
    picture.DistanceX = distanceX;
    picture.DistanceY = distanceY;
    picture.ViewText = OneLineText(viewText).toStdString();
    // The constructor refuses an empty bitmap or null counts by throwing, before anything goes to
    // the output.
    TExrWriter(picture).Write(out);
}

void WritePicture(const std::string& path, const TBitmap& bitmap, TPictureFormat format,
                  const std::string& viewText) {
    // The fill callback holds the arguments by reference, which is enough because the set does not
    // outlive this function.
    TOutputSet outputs;
    outputs.SetFill(outputs.Add(path, "the picture"),
                    [&](TOutputStream& out) { WritePictureData(out, bitmap, format, viewText); });
    outputs.Commit();
}

void WritePicture(const std::string& path, const QImage& picture, TPictureFormat format,
                  const std::string& viewText) {
    TOutputSet outputs;
    outputs.SetFill(outputs.Add(path, "the picture"),
                    [&](TOutputStream& out) { WritePictureData(out, picture, format, viewText); });
    outputs.Commit();
}

void WriteExrPicture(const std::string& path, const TBitmap& bitmap, const int32_t* counts,
                     const std::string& viewText, const float* fractions, const float* distanceX,
                     const float* distanceY) {
    TOutputSet outputs;
    outputs.SetFill(outputs.Add(path, "the picture"), [&](TOutputStream& out) {
        WriteExrPictureData(out, bitmap, counts, viewText, fractions, distanceX, distanceY);
    });
    outputs.Commit();
}

bool LooksLikePng(std::string_view bytes) {
    // All eight bytes have to be there: a shorter input gives false even when it agrees as far as
    // it goes.
    return bytes.starts_with(std::string_view("\x89PNG\r\n\x1a\n", 8));
}

std::string ReadPngViewText(const std::string& path, size_t limit) {
    // Binary mode matters where text mode translates line ends, which would alter the PNG's bytes.
    // A file that does not open is not reported here; ReadPngText gets the failed stream.
    std::ifstream in(path, std::ios::binary);
    return ReadPngText(in, kViewTextKey, limit);
}
