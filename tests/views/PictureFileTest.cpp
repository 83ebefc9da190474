// Picture files: PNG and TIFF hold the BMP's pixels, a PNG carries its view, names pick formats.

#include "PictureFile.h"
#include "ViewFile.h"

#include "tests/cli/TempFolder.h"

#include <QImage>
#include <QImageReader>
#include <QJsonDocument>

#include <cstdio>
#include <random>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// A bitmap whose every pixel differs from its neighbours in each colour byte, with the fourth
// byte 0 as a render leaves it.
TBitmap PatternBitmap(int32_t width, int32_t height) {
    TBitmap bitmap(width, height);
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = bitmap.ScanLine(y);
        for (int32_t x = 0; x < width; ++x) {
            row[4 * x] = static_cast<uint8_t>(x * 7 + y);
            row[4 * x + 1] = static_cast<uint8_t>(y * 13 + x * 3);
            row[4 * x + 2] = static_cast<uint8_t>(x * y + 5);
            row[4 * x + 3] = 0;
        }
    }
    return bitmap;
}

// A file that failed to load gives a null image of width 0 and stops at the first check, before
// any row is touched. An ASSERT here leaves this helper only; the calling test goes on.
void ExpectSamePixels(const QImage& read, const TBitmap& bitmap) {
    ASSERT_EQ(read.width(), bitmap.Width());
    ASSERT_EQ(read.height(), bitmap.Height());
    // Qt may pick another layout for each file type, so the image is brought to 32-bit pixels
    // first. On a little-endian machine these lie as blue, green, red, like the bitmap's.
    const QImage rgb = read.convertToFormat(QImage::Format_RGB32);
    for (int32_t y = 0; y < bitmap.Height(); ++y) {
        const uint8_t* want = bitmap.ScanLine(y);
        const uint8_t* got = rgb.constScanLine(y);
        for (int32_t x = 0; x < bitmap.Width(); ++x)
            for (int32_t b = 0; b < 3; ++b)
                ASSERT_EQ(got[4 * x + b], want[4 * x + b]) << "x " << x << " y " << y;
    }
}

TEST(PictureFileTest, PngAndTiffHoldTheBitmapsPixelsAndThePngItsView) {
    TTempFolder folder;
    const TBitmap bitmap = PatternBitmap(37, 23);
    TViewDescription view;
    // The two x bounds differ only in the sixteenth digit. A view text cut to 15 digits would turn
    // the upper one into -0.75 and leave a view of no width.
    view.FView = TPlaneBounds::Of(-0.75L, 0.1L, -0.7499999999999999L, 0.1000000000000001L);
    const std::string viewText = ViewFileText(view);

    WritePicture(folder / "p.png", bitmap, TPictureFormat::Png, viewText);
    WritePicture(folder / "p.tif", bitmap, TPictureFormat::Tiff, viewText);
    WritePicture(folder / "p.bmp", bitmap, TPictureFormat::Bmp, viewText);
    // The exact list also shows that no temporary file is left beside the three pictures.
    EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"p.bmp", "p.png", "p.tif"}));

    QImageReader png(QString::fromStdString(folder / "p.png"));
    EXPECT_EQ(png.format(), "png");
    ExpectSamePixels(png.read(), bitmap);
    // The PNG carries the view as compact JSON, so the expected text is parsed and printed again
    // without the view file's own spacing.
    EXPECT_EQ(ReadPngViewText(folder / "p.png"),
              QJsonDocument::fromJson(QByteArray::fromStdString(viewText))
                  .toJson(QJsonDocument::Compact)
                  .toStdString());
    const TViewDescription read = ReadViewFile(folder / "p.png");
    EXPECT_EQ(PlaneNumberText(read.FView.FXMax.FValue), "-0.7499999999999999");

    QImageReader tiff(QString::fromStdString(folder / "p.tif"));
    EXPECT_EQ(tiff.format(), "tiff");
    ExpectSamePixels(tiff.read(), bitmap);

    const QImage bmp(QString::fromStdString(folder / "p.bmp"));
    ExpectSamePixels(bmp, bitmap);

    // A QImage (the viewer's picture) makes the same PNG as the bitmap it shows.
    const QImage shown(bitmap.Bits(), bitmap.Width(), bitmap.Height(),
                       static_cast<qsizetype>(bitmap.RowBytes()), QImage::Format_RGB32);
    WritePicture(folder / "q.png", shown, TPictureFormat::Png, viewText);
    // The files must match byte for byte, which also rules out anything in a PNG that changes from
    // one writing to the next.
    EXPECT_EQ(ReadWholeFile(folder / "q.png"), ReadWholeFile(folder / "p.png"));
}

TEST(PictureFileTest, PngWithoutViewIsNoViewFile) {
    TTempFolder folder;
    WritePicture(folder / "plain.png", PatternBitmap(4, 4), TPictureFormat::Png, "");
    EXPECT_EQ(ReadPngViewText(folder / "plain.png"), "");
    // The exception alone is not enough: its message must say that the picture holds no view, so
    // that another reading error does not pass for this one.
    try {
        ReadViewFile(folder / "plain.png");
        ADD_FAILURE() << "accepted";
    } catch (const EViewFileError& e) {
        EXPECT_NE(std::string(e.what()).find("holds no view"), std::string::npos) << e.what();
    }
    // A PNG is not bound by the view file's size limit: only its text chunk is read.
    TViewDescription view;
    view.FMaxIt = 77;
    // Random bytes hardly compress, so the PNG stays about as large as its colour data, 700 * 700
    // * 3 = 1470000 bytes. The fixed seed gives the same picture on each run.
    TBitmap noise(700, 700);
    std::mt19937 random(7);
    for (size_t i = 0; i < noise.SizeBytes(); ++i)
        noise.Bits()[i] = static_cast<uint8_t>(random());
    WritePicture(folder / "large.png", noise, TPictureFormat::Png, ViewFileText(view));
    // Without this the reading below would prove nothing, as a small file would be within the
    // limit anyway.
    ASSERT_GT(ReadWholeFile(folder / "large.png").size(), kMaxViewFileBytes);
    EXPECT_EQ(ReadViewFile(folder / "large.png").FMaxIt, 77);
}

// A PNG whose writing is stopped part way (a signal, say) ends with the stop alone: no partial
// file and not a word on standard error from the PNG library.
TEST(PictureFileTest, AStoppedPngWriteEndsQuietly) {
    TTempFolder folder;
    // The picture has to be large enough for the encoder to write in several pieces, or the fourth
    // stop check would not be reached.
    const TBitmap bitmap = PatternBitmap(1500, 1500);
    int checks = 0;
    TOutputSet outputs;
    // Asked once before the temporary is made, then between writes: stops after a few writes.
    outputs.SetStopCheck([&checks] { return ++checks > 3; });
    outputs.SetFill(outputs.Add(folder / "p.png", "picture"), [&](TOutputStream& out) {
        WritePictureData(out, bitmap, TPictureFormat::Png, "{\"version\": 1}");
    });
    // Standard error is redirected at the descriptor, which also catches what a C library prints.
    // Text already buffered is flushed first so that it does not land in the file.
    std::fflush(stderr);
    const int savedError = dup(STDERR_FILENO);
    const int errorFile =
        open((folder / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // Checked before the redirection, so a failure to open the file leaves standard error where it
    // was.
    ASSERT_GE(errorFile, 0);
    dup2(errorFile, STDERR_FILENO);
    bool stopped = false;
    try {
        outputs.Commit();
    } catch (const EOutputStopped&) {
        stopped = true;
    }
    // Flushed while the descriptor still points to the file; otherwise buffered output would
    // escape to the real standard error and the check for silence would miss it.
    std::fflush(stderr);
    dup2(savedError, STDERR_FILENO);
    close(savedError);
    close(errorFile);
    EXPECT_TRUE(stopped);
    EXPECT_GT(checks, 3) << "the stop came before any byte was written";
    EXPECT_EQ(ReadWholeFile(folder / "stderr.txt"), "");
    // The capture file lies in the same folder and is the one entry allowed: neither p.png nor its
    // temporary may remain.
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"stderr.txt"});
}

TEST(PictureFileTest, FormatFollowsTheNameEnding) {
    const struct {
        const char* Name;
        TPictureFormat Format;
    } cases[] = {
        {"a.png", TPictureFormat::Png},     {"dir.png/A.PNG", TPictureFormat::Png},
        {"a.tif", TPictureFormat::Tiff},    {"a.TIFF", TPictureFormat::Tiff},
        {"a.bmp", TPictureFormat::Bmp},     {"png", TPictureFormat::Bmp},
        {"a.png.bmp", TPictureFormat::Bmp}, {"-", TPictureFormat::Bmp},
        {"a.pngx", TPictureFormat::Bmp},    {"a.tiffany", TPictureFormat::Bmp},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PictureFormatForName(c.Name), c.Format) << c.Name;
}

TEST(PictureFileTest, ExrFollowsItsNameEndingInAnyCase) {
    for (const char* name : {"a.exr", "dir.png/B.EXR", "a.Exr"})
        EXPECT_EQ(PictureFormatForName(name), TPictureFormat::Exr) << name;
    // These check only that EXR is not chosen, whichever other format the name gives.
    for (const char* name : {"a.exr.png", "a.exrx", "exr", "a.exr.bmp"})
        EXPECT_NE(PictureFormatForName(name), TPictureFormat::Exr) << name;
}

// 16-bit PNGs, read back by Qt: a bitmap's bytes v become v * 257, 16-bit samples stay as they
// are; both carry the view as the 8-bit PNG does.
TEST(PictureFileTest, SixteenBitPngsHoldTheirSamples) {
    TTempFolder folder;
    const TBitmap bitmap = PatternBitmap(37, 23);
    TRgb16Picture wide;
    wide.Width = 19;
    wide.Height = 11;
    // The factor is odd, so the 627 samples all differ after wrapping at 65536: sample 1 is 4102,
    // sample 16 is 65587 - 65536 = 51. Their high and low bytes vary separately, which exposes
    // swapped or dropped bytes.
    for (int32_t i = 0; i < 3 * wide.Width * wide.Height; ++i)
        wide.Samples.push_back(static_cast<uint16_t>(i * 4099 + 3));
    TViewDescription view;
    view.FMaxIt = 321;
    const std::string viewText = ViewFileText(view);
    // Generic so that one body serves both the bitmap and the 16-bit picture. It returns an image,
    // so it can use EXPECT but not ASSERT, which needs a void function.
    const auto write = [&](const std::string& name, const auto& picture) {
        TOutputSet outputs;
        outputs.SetFill(outputs.Add(folder / name, "picture"),
                        [&](TOutputStream& out) { WritePng16Data(out, picture, viewText); });
        outputs.Commit();
        EXPECT_EQ(ReadViewFile(folder / name).FMaxIt, 321) << name;
        QImage read(QString::fromStdString(folder / name));
        // The depth must be checked before the conversion: Qt itself widens 8-bit samples by 257,
        // so an 8-bit PNG of the bitmap would pass the value checks below.
        EXPECT_EQ(read.depth(), 64) << name;
        return read.convertToFormat(QImage::Format_RGBX64);
    };
    // The sample of (x, y, channel) with channel 0 red, as Qt gives it.
    const auto sample = [](const QImage& image, int32_t x, int32_t y, int32_t channel) {
        // The cast relies on the RGBX64 layout that the lambda above converts to, where a pixel is
        // one QRgba64.
        const QRgba64 pixel = reinterpret_cast<const QRgba64*>(image.constScanLine(y))[x];
        return channel == 0 ? pixel.red() : channel == 1 ? pixel.green() : pixel.blue();
    };

    const QImage fromBytes = write("bytes.png", bitmap);
    ASSERT_EQ(fromBytes.size(), QSize(bitmap.Width(), bitmap.Height()));
    for (int32_t y = 0; y < bitmap.Height(); ++y)
        for (int32_t x = 0; x < bitmap.Width(); ++x)
            for (int32_t channel = 0; channel < 3; ++channel)
                ASSERT_EQ(sample(fromBytes, x, y, channel),
                          bitmap.ScanLine(y)[4 * x + 2 - channel] * 257)
                    << x << "," << y;

    const QImage fromWords = write("words.png", wide);
    ASSERT_EQ(fromWords.size(), QSize(wide.Width, wide.Height));
    for (int32_t y = 0; y < wide.Height; ++y)
        for (int32_t x = 0; x < wide.Width; ++x)
            for (int32_t channel = 0; channel < 3; ++channel)
                ASSERT_EQ(sample(fromWords, x, y, channel),
                          wide.Samples[static_cast<size_t>(3 * (y * wide.Width + x) + channel)])
                    << x << "," << y;
}

} // namespace
