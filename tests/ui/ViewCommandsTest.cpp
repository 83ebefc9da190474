// Save View / Open View and Export Picture of the main window.
#include "UiFixture.h"

#include "ExrWriter.h"
#include "PictureExport.h"
#include "Supersample.h"
#include "ViewFile.h"
#include "ViewSettings.h"
#include "tests/views/ExrReadBack.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Reads the raw bytes; a file that cannot be opened gives an empty string, not an error.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Compares the 10 bytes that hold an 80-bit long double. The rest of its storage is padding with
// no fixed content, so comparing sizeof bytes could fail for equal values. Unlike ==, this also
// tells -0 from +0.
bool SameBits(long double a, long double b) { return std::memcmp(&a, &b, 10) == 0; }

// Adds the open and export dialogs to those the base fixture answers. The handlers read the answer
// fields at the moment a dialog is asked for, so a test sets the field first and runs the command
// after.
class ViewCommandsTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        SetOpenDialogHandler([this](const std::string&) { return OpenAnswer; });
        SetExportDialogHandler([this](int32_t width, int32_t height) {
            ExportAsked = {width, height};
            return ExportAnswer;
        });
    }
    // The handlers capture this fixture, so they are taken out before it goes away. The separator
    // is put back because a test may end with the comma set.
    void TearDown() override {
        SetOpenDialogHandler({});
        SetExportDialogHandler({});
        SetDecimalSeparator('.');
        UiTest::TearDown();
    }

    // Sends one wheel notch (120 units, 15 degrees) at a picture position. sendEvent returns after
    // the event has been handled, so the wait that follows can meet the render it started. A
    // failed wait ends this helper, not the calling test.
    void WheelIn(int x, int y) {
        TImage* image = Form().mDisplayImage;
        const QPointF at(x, y);
        QWheelEvent event(at, image->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(image, &event);
        ASSERT_TRUE(Wait(DisplayPlotter()));
    }

    // Save Image's BMP bytes of the display picture.
    std::string SavedImage(const QTemporaryDir& dir, const char* name) {
        // This replaces SaveAnswer, so a test that goes on to save something else has to set the
        // field again after calling here.
        SaveAnswer = dir.filePath(name).toStdString();
        Main->Speichern1Click();
        return ReadAll(*SaveAnswer);
    }

    // qWait runs the event loop, which the window needs to go on working while the export does.
    // The result is also true when no export is running, so a refused export passes here and has
    // to be told by its error box.
    bool WaitForExport(int timeoutMs = 60000) {
        QElapsedTimer clock;
        clock.start();
        while (Main->RunningExport() && clock.elapsed() < timeoutMs)
            QTest::qWait(10);
        return Main->RunningExport() == nullptr;
    }

    std::optional<std::string> OpenAnswer;
    std::optional<TExportChoice> ExportAnswer;
    // Holds the size the export dialog was last offered, and 0 x 0 until it has been asked.
    std::pair<int32_t, int32_t> ExportAsked{};
};

// Each case renders a view, saves it, goes to a different one, opens the file and compares the two
// both as numbers and as saved image bytes. At the end Back has to lead to the view in between.
TEST_F(ViewCommandsTest, SaveThenOpenBringsBackTheSameViewAndPicture) {
    const struct {
        const char* Name;
        bool Julia;
        // The first bound may be the larger one: -0.2 to -1.3 is a mirrored view with a range of
        // about -1.1.
        const char* Bounds[4]; // xMin xMax yMin yMax, as typed
        bool DragZoom; // then a drag zoom to a ragged rectangle: ranges not exact in their bounds
        char Separator;
    } cases[] = {
        {"1e-15 zoom",
         false,
         {"-0.743643887037158", "-0.743643887037157", "0.131825904205311", "0.131825904205312"},
         false,
         '.'},
        {"negative and mirrored", true, {"-0.2", "-1.3", "-0.4", "-1.1"}, false, '.'},
        {"after a drag zoom and wheel zooms", true, {"-1.7", "1.3", "-1.1", "1.9"}, true, '.'},
        {"comma desktop", false, {"-1,5", "0,5", "-1", "1"}, true, ','},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The separator comes before the fields are filled, because bounds such as "-1,5" are read
        // with it.
        SetDecimalSeparator(c.Separator);
        // Mandelbrot cases need the parameter as well: the different view they go to is a Julia
        // picture.
        Main->JuliaPlotter()->SetParameter(-0.8L, 0.156L);
        RenderDisplay(c.Julia, "60", c.Bounds[0], c.Bounds[1], c.Bounds[2], c.Bounds[3]);
        if (c.DragZoom) {
            Main->mDisplayImageMouseDown(TMouseButton::mbLeft, {}, 13, 17);
            Main->mDisplayImageMouseMove({}, 101, 77);
            Main->mDisplayImageMouseUp(TMouseButton::mbLeft, {}, 101, 77);
            ASSERT_TRUE(Wait(DisplayPlotter()));
            // Wheel zooms at ragged pixels until the range has bits below the last bit of the
            // bounds: then xMax - xMin is not the range, and only a file that keeps the range
            // brings the same picture back.
            const auto exact = [&] {
                const TSettingsStruct s = DisplayPlotter()->Settings();
                // Tells whether minimum plus range can be taken apart again without loss, on both
                // axes. With 64-bit significands a minimum of 1 and a range of 2^-70 add up to
                // just 1, and taking 1 away leaves 0, not the range.
                return (s.XMin + s.XRange) - s.XMin == s.XRange &&
                       (s.YMin + s.YRange) - s.YMin == s.YRange;
            };
            // Each notch shrinks the range at another pixel, from (37, 91) to at most (158, 168).
            // The loop ends as soon as one axis is no longer exact, and the check after it fails
            // the case if twelve notches were not enough.
            for (int i = 0; i < 12 && exact(); ++i)
                WheelIn(37 + 11 * i, 91 + 7 * i);
            ASSERT_FALSE(exact());
        }
        // A palette edit is part of the view.
        Main->DisplaySettings().Options.Colors.Set(4, TColorTriple{12, 34, 56});
        const TSettingsStruct saved = DisplayPlotter()->ShownSettings();
        QTemporaryDir dir;
        // Taken before the view is saved, since this call leaves its own name in SaveAnswer.
        const std::string before = SavedImage(dir, "before.bmp");
        SaveAnswer = dir.filePath("place.vorelle-view").toStdString();
        Main->SaveView1Click();
        // The streamed message is evaluated on failure only, so front() is not called on an empty
        // list.
        ASSERT_TRUE(ErrorBoxes.empty()) << ErrorBoxes.front();

        // Elsewhere, with other colours and limit.
        Main->DisplaySettings().Options.Colors.Set(4, TColorTriple{0, 0, 0});
        // Kind, limit and bounds all differ from the saved view, so a value that opening left
        // alone would show up below. The bounds are whole numbers and read the same with a point
        // or a comma.
        RenderDisplay(!c.Julia, "20", "-2", "2", "-2", "2");
        OpenAnswer = SaveAnswer;
        Main->OpenView1Click();
        ASSERT_TRUE(ErrorBoxes.empty()) << ErrorBoxes.front();
        // Checked before the wait, because DisplayPlotter chooses the plotter by this mode and
        // would otherwise wait for the wrong one.
        ASSERT_EQ(Main->JuliaMode(), c.Julia);
        ASSERT_TRUE(Wait(DisplayPlotter()));
        const TSettingsStruct shown = DisplayPlotter()->ShownSettings();
        EXPECT_TRUE(SameBits(shown.XMin, saved.XMin));
        EXPECT_TRUE(SameBits(shown.YMin, saved.YMin));
        EXPECT_TRUE(SameBits(shown.XRange, saved.XRange));
        EXPECT_TRUE(SameBits(shown.YRange, saved.YRange));
        EXPECT_EQ(shown.Options.MaxIt, 60);
        EXPECT_EQ(Main->DisplaySettings().Options.Colors.Get(4), (TColorTriple{12, 34, 56}));
        // Equal bytes cover what the numbers above do not: the colours and counts as drawn.
        EXPECT_EQ(SavedImage(dir, "after.bmp"), before);
        // Opening entered the history: Back returns to the view before it.
        Main->Back1Click();
        ASSERT_TRUE(Wait(DisplayPlotter()));
        EXPECT_EQ(Main->JuliaMode(), !c.Julia);
    }
}

// Makes damaged copies of one good view file and opens them in turn. Each must give a single error
// box naming the trouble, while the shown view, the edits, the status text and the render count
// stay as they were.
TEST_F(ViewCommandsTest, ABadViewFileNamesTheFieldAndChangesNothing) {
    Main->JuliaPlotter()->SetParameter(0.25L, 0);
    RenderDisplay(true, "40", "-2", "2", "-2", "2");
    QTemporaryDir dir;
    SaveAnswer = dir.filePath("good.vorelle-view").toStdString();
    Main->SaveView1Click();
    const std::string good = ReadAll(*SaveAnswer);
    // Works on a copy, so the cases do not add up. Text that is not found marks the test as failed
    // and leaves the copy as it is; EXPECT is used since ASSERT cannot return from a function with
    // a result.
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    // The huge file is the good text followed by kMaxViewFileBytes spaces, so it is over that size
    // however long the good text is.
    const struct {
        const char* Name;
        std::string Content;
        const char* Field;
    } cases[] = {
        {"garbage number", replaced("\"maxIt\": 40", "\"maxIt\": \"forty\""), "maxIt"},
        {"missing field", replaced("\"maxIt\": 40,", ""), "maxIt"},
        {"newer version", replaced("\"version\": 1", "\"version\": 2"), "version"},
        {"not a number", replaced("\"xMin\": \"-2\"", "\"xMin\": \"nan\""), "xMin"},
        {"huge file", good + std::string(kMaxViewFileBytes, ' '), ""},
    };
    const TSettingsStruct before = DisplayPlotter()->ShownSettings();
    const std::string statusBefore = Form().mStatusBar->PanelText(1);
    // Compared after each case: a file that is refused late, with a render already started, would
    // raise this number even if the fields looked the same.
    const int64_t renders = DisplayPlotter()->RenderCount();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string path = dir.filePath(QString::fromLatin1(c.Name)).toStdString();
        // The stream is a temporary that closes at the end of this statement, so the content is on
        // file before the window opens it.
        std::ofstream(path, std::ios::binary) << c.Content;
        OpenAnswer = path;
        // Emptied for each case, so that the count of one below belongs to this file alone.
        ErrorBoxes.clear();
        Main->OpenView1Click();
        ASSERT_EQ(ErrorBoxes.size(), 1u);
        EXPECT_NE(ErrorBoxes[0].find(c.Field), std::string::npos) << ErrorBoxes[0];
        EXPECT_EQ(DisplayPlotter()->RenderCount(), renders);
        EXPECT_EQ(DisplayPlotter()->ShownSettings().XRange, before.XRange);
        EXPECT_EQ(Form().mMaxItJ->text(), QStringLiteral("40"));
        EXPECT_EQ(Form().mStatusBar->PanelText(1), statusBefore);
    }
}

TEST_F(ViewCommandsTest, OpenViewOfAFifoOrAFolderSaysSoWithoutWaiting) {
    Main->JuliaPlotter()->SetParameter(0.25L, 0);
    RenderDisplay(true, "40", "-2", "2", "-2", "2");
    QTemporaryDir dir;
    const std::string fifo = dir.filePath("fifo").toStdString();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = dir.filePath("folder").toStdString();
    ASSERT_TRUE(QDir().mkdir(QString::fromStdString(folder)));
    // A reader that waits in open() for a writer is set free after a while by one, so that the
    // fault fails this test instead of hanging it; a writer can open only while a reader has.
    std::atomic<bool> finished{false};
    std::atomic<bool> readerWaited{false};
    // Stays quiet for three seconds, so an open that returns promptly never meets it. After that
    // it tries every 10 ms to open the FIFO for writing, and success means that somebody sits
    // there as a reader.
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::seconds(3));
        while (!finished.load()) {
            // Without O_NONBLOCK this open would itself wait for a reader, and the join at the end
            // would hang. With it the call fails at once while there is none.
            const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                readerWaited.store(true);
                close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    const int64_t renders = DisplayPlotter()->RenderCount();
    const struct {
        std::string Path;
        const char* Problem;
    } cases[] = {{fifo, "not a regular file"}, {folder, "folder"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Path);
        OpenAnswer = c.Path;
        ErrorBoxes.clear();
        Main->OpenView1Click();
        ASSERT_EQ(ErrorBoxes.size(), 1u);
        EXPECT_NE(ErrorBoxes[0].find(c.Problem), std::string::npos) << ErrorBoxes[0];
        EXPECT_EQ(DisplayPlotter()->RenderCount(), renders);
    }
    // Set before the join, as the thread's loop ends on nothing else. The join still takes until
    // the thread's first sleep is over, about three seconds from its start.
    finished.store(true);
    writer.join();
    EXPECT_FALSE(readerWaited.load());
    // The window goes on answering.
    RenderDisplay(true, "50", "-2", "2", "-2", "2");
    EXPECT_EQ(DisplayPlotter()->ShownSettings().Options.MaxIt, 50);
}

// Exports at exactly the display's size, where both pictures have the same pixel grid and can be
// compared pixel by pixel, then opens the PNG as a view and expects the first picture again.
TEST_F(ViewCommandsTest, ExportAtTheWindowSizeIsSaveImagesPictureAndCarriesItsView) {
    Main->JuliaPlotter()->SetParameter(-0.123L, 0.745L);
    RenderDisplay(true, "80", "-1.6", "1.6", "-1.4", "1.4");
    QTemporaryDir dir;
    // Done before the export, so that SaveAnswer names the PNG when it is handed to OpenAnswer
    // further down.
    const std::string bmp = SavedImage(dir, "saved.bmp");
    const int32_t width = Form().mDisplayImage->ImageWidth();
    const int32_t height = Form().mDisplayImage->ImageHeight();
    ExportAnswer = TExportChoice{width, height, TPictureFormat::Png};
    SaveAnswer = dir.filePath("export.png").toStdString();
    Main->ExportPicture1Click();
    EXPECT_EQ(ExportAsked, std::make_pair(width, height));
    ASSERT_TRUE(WaitForExport());
    ASSERT_TRUE(ErrorBoxes.empty()) << ErrorBoxes.front();
    const QImage png(QString::fromStdString(*SaveAnswer));
    ASSERT_EQ(png.width(), width);
    ASSERT_EQ(png.height(), height);
    // The pixels begin after the 14 and 40 bytes of the two BMP headers. At 100 x 50, row 0 starts
    // at 54 + 49 * 400 = 19654 and the last row, 49, at 54.
    for (int32_t y = 0; y < height; ++y) {
        // The BMP is stored bottom up, B G R A.
        const size_t row =
            54 + static_cast<size_t>(height - 1 - y) * static_cast<size_t>(width) * 4;
        for (int32_t x = 0; x < width; ++x) {
            const auto* p =
                reinterpret_cast<const uint8_t*>(bmp.data() + row + 4 * static_cast<size_t>(x));
            // The mask drops the alpha that QImage::pixel returns in the top byte.
            ASSERT_EQ(png.pixel(x, y) & 0xFFFFFFu,
                      (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0])
                << x << ", " << y;
        }
    }
    // The PNG opens as a view file: elsewhere first, then back to the exported view.
    RenderDisplay(false, "20", "-2", "2", "-2", "2");
    OpenAnswer = SaveAnswer;
    Main->OpenView1Click();
    ASSERT_TRUE(ErrorBoxes.empty()) << ErrorBoxes.front();
    ASSERT_TRUE(Main->JuliaMode());
    ASSERT_TRUE(Wait(DisplayPlotter()));
    // An exact comparison on purpose: the parameter has to come back from the PNG without
    // rounding.
    EXPECT_EQ(Main->JuliaPlotter()->ShownCReal(), -0.123L);
    EXPECT_EQ(SavedImage(dir, "reopened.bmp"), bmp);
}

// Exports at a size and shape unlike the window's. The render count and the saved bytes of the
// display, taken before, must be the same after both exports.
TEST_F(ViewCommandsTest, ExportOfAnotherSizeAndFormatLeavesTheDisplayAlone) {
    RenderDisplay(false, "50", "-2", "1", "-1.5", "1.5");
    QTemporaryDir dir;
    const std::string shownBefore = SavedImage(dir, "before.bmp");
    const int64_t renders = DisplayPlotter()->RenderCount();
    for (const TPictureFormat format : {TPictureFormat::Tiff, TPictureFormat::Bmp}) {
        ExportAnswer = TExportChoice{123, 45, format};
        SaveAnswer = dir.filePath(format == TPictureFormat::Bmp ? "e.bmp" : "e.tif").toStdString();
        Main->ExportPicture1Click();
        ASSERT_TRUE(WaitForExport());
        ASSERT_TRUE(ErrorBoxes.empty()) << ErrorBoxes.front();
        const QImage exported(QString::fromStdString(*SaveAnswer));
        EXPECT_EQ(exported.size(), QSize(123, 45));
    }
    EXPECT_EQ(DisplayPlotter()->RenderCount(), renders);
    EXPECT_EQ(SavedImage(dir, "after.bmp"), shownBefore);
}

// An extension that fits the format stays as typed, capitals included (export.TIFF). A known
// picture extension of another format is replaced, and an unknown one is kept and added to:
// export.v2 becomes export.v2.png. A dot in a folder name or at the start of the file name does
// not begin an extension, so .png saved as TIFF becomes .png.tif.
TEST(ExportNameTest, TheFileNameNamesTheChosenFormat) {
    const struct {
        const char* Chosen;
        TPictureFormat Format;
        const char* Written;
    } cases[] = {
        {"/a/export.png", TPictureFormat::Png, "/a/export.png"},
        {"/a/export.TIFF", TPictureFormat::Tiff, "/a/export.TIFF"},
        {"/a/export.tif", TPictureFormat::Bmp, "/a/export.bmp"},
        {"/a/export.bmp", TPictureFormat::Tiff, "/a/export.tif"},
        {"/a/export.Png", TPictureFormat::Tiff, "/a/export.tif"},
        {"/a/export", TPictureFormat::Png, "/a/export.png"},
        {"/a/export.v2", TPictureFormat::Png, "/a/export.v2.png"},
        {"/a.b/export", TPictureFormat::Bmp, "/a.b/export.bmp"},
        {"/a/.png", TPictureFormat::Tiff, "/a/.png.tif"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WithExportExtension(c.Chosen, c.Format), c.Written) << c.Chosen;
}

TEST(ExportNameTest, ExrNamesItsFormat) {
    const struct {
        const char* Chosen;
        TPictureFormat Format;
        const char* Written;
    } cases[] = {
        {"/a/export.exr", TPictureFormat::Exr, "/a/export.exr"},
        {"/a/export.EXR", TPictureFormat::Exr, "/a/export.EXR"},
        {"/a/export.png", TPictureFormat::Exr, "/a/export.exr"},
        {"/a/export.Exr", TPictureFormat::Png, "/a/export.png"},
        {"/a/export", TPictureFormat::Exr, "/a/export.exr"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WithExportExtension(c.Chosen, c.Format), c.Written) << c.Chosen;
}

// An EXR export at the window's size holds the display's counts, Save Image's colours in linear
// light and the view a PNG export carries; with supersampling it is refused and writes nothing.
TEST_F(ViewCommandsTest, ExportAsExrHoldsTheDisplaysCountsColoursAndView) {
    RenderDisplay(false, "60", "-2", "1", "-1.5", "1.5");
    QTemporaryDir dir;
    const std::string bmp = SavedImage(dir, "saved.bmp");
    const int32_t width = Form().mDisplayImage->ImageWidth();
    const int32_t height = Form().mDisplayImage->ImageHeight();
    // Points at counts the plotter owns and is read after the exports. This test starts no display
    // render in between, which could change them.
    const std::vector<int32_t>* counts = DisplayPlotter()->FinishedCounts();
    ASSERT_NE(counts, nullptr);
    // The PNG is written as well because its view text is the reference for the one in the EXR.
    for (const TPictureFormat format : {TPictureFormat::Png, TPictureFormat::Exr}) {
        ExportAnswer = TExportChoice{width, height, format};
        SaveAnswer = dir.filePath(format == TPictureFormat::Exr ? "e.exr" : "e.png").toStdString();
        Main->ExportPicture1Click();
        ASSERT_TRUE(WaitForExport());
        ASSERT_TRUE(ErrorBoxes.empty()) << ErrorBoxes.front();
    }
    const TExrContents exr = ReadExr(dir.filePath("e.exr").toStdString(), kExrViewAttribute);
    ASSERT_EQ(exr.Width, width);
    ASSERT_EQ(exr.Height, height);
    // A double holds any 32-bit integer exactly, so the counts can be compared without a
    // tolerance.
    EXPECT_EQ(exr.Values.at("N"), std::vector<double>(counts->begin(), counts->end()));
    EXPECT_EQ(exr.ViewText, ReadPngViewText(dir.filePath("e.png").toStdString()));
    const char* names[] = {"R", "G", "B"};
    for (int32_t y = 0; y < height; ++y) {
        // The BMP is stored bottom up, B G R A.
        const size_t row =
            54 + static_cast<size_t>(height - 1 - y) * static_cast<size_t>(width) * 4;
        for (int32_t x = 0; x < width; ++x)
            for (size_t channel = 0; channel < 3; ++channel) {
                // Turns the R, G, B order of the names into the file's B, G, R: channel 0 reads
                // byte 2 of the pixel, channel 2 reads byte 0.
                const auto byte =
                    static_cast<uint8_t>(bmp[row + 4 * static_cast<size_t>(x) + 2 - channel]);
                const double v = byte / 255.0;
                // The sRGB decoding curve, straight near black and a power above. Byte 10 is v =
                // 0.0392 and gives 0.0392 / 12.92 = 0.00304; byte 188 is v = 0.737 and gives about
                // 0.503.
                const double linear = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
                // The margin is relative, 1/1024, which is wide enough for rounding to a half
                // float (up to 1/2048). The small constant serves values at or near zero, where a
                // relative margin vanishes.
                ASSERT_NEAR(exr.Values.at(names[channel])[static_cast<size_t>(y * width + x)],
                            linear, linear / 1024 + 1e-7)
                    << names[channel] << " at " << x << ", " << y;
            }
    }

    // The last value is the supersampling factor; 2 is enough to make this an EXR export that must
    // be refused.
    ExportAnswer = TExportChoice{width, height, TPictureFormat::Exr, false, 2};
    SaveAnswer = dir.filePath("sampled.exr").toStdString();
    Main->ExportPicture1Click();
    ASSERT_TRUE(WaitForExport());
    ASSERT_EQ(ErrorBoxes.size(), 1u);
    EXPECT_NE(ErrorBoxes.front().find("EXR"), std::string::npos) << ErrorBoxes.front();
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("sampled.exr")));
}

// The typed name says TIFF while the chosen format is PNG: the format decides, and the extension
// follows it.
TEST_F(ViewCommandsTest, ExportWritesTheChosenFormatUnderItsExtension) {
    RenderDisplay(false, "50", "-2", "1", "-1.5", "1.5");
    QTemporaryDir dir;
    ExportAnswer = TExportChoice{32, 24, TPictureFormat::Png};
    SaveAnswer = dir.filePath("export.tif").toStdString();
    Main->ExportPicture1Click();
    ASSERT_TRUE(WaitForExport());
    ASSERT_TRUE(ErrorBoxes.empty()) << ErrorBoxes.front();
    // Nothing may be left under the name as typed.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("export.tif")));
    QImageReader reader(dir.filePath("export.png"));
    EXPECT_EQ(reader.format(), QByteArray("png"));
    EXPECT_EQ(reader.size(), QSize(32, 24));
}

// A supersampled export is the export at K times the size, box-filtered in linear light.
TEST_F(ViewCommandsTest, SupersampledExportIsTheLargeExportFiltered) {
    RenderDisplay(false, "60", "-2", "1", "-1.5", "1.5");
    QTemporaryDir dir;
    // Exports with the aspect kept and reads the file back as 32-bit pixels, so that its rows can
    // be copied straight into a TBitmap. It returns an image, hence EXPECT, not ASSERT; the
    // callers check the sizes before they use the pixels.
    const auto exportAs = [&](const char* name, int32_t width, int32_t height, int32_t factor) {
        ExportAnswer = TExportChoice{width, height, TPictureFormat::Png, true, factor};
        SaveAnswer = dir.filePath(name).toStdString();
        Main->ExportPicture1Click();
        EXPECT_TRUE(WaitForExport());
        EXPECT_TRUE(ErrorBoxes.empty());
        return QImage(dir.filePath(name)).convertToFormat(QImage::Format_RGB32);
    };
    // 20 x 15 at factor 3 has the same 60 x 45 samples as the plain export below, and both have
    // the shape 4:3, so keeping the aspect gives them the same view.
    const QImage sampled = exportAs("sampled.png", 20, 15, 3);
    const QImage large = exportAs("large.png", 60, 45, 1);
    ASSERT_EQ(sampled.size(), QSize(20, 15));
    ASSERT_EQ(large.size(), QSize(60, 45));
    TBitmap largeBitmap(60, 45);
    for (int32_t y = 0; y < 45; ++y)
        std::memcpy(largeBitmap.ScanLine(y), large.constScanLine(y), largeBitmap.RowBytes());
    const TBitmap filtered = BoxFilterLinearLight(largeBitmap, 3);
    int32_t differing = 0, unlikeAnySample = 0;
    for (int32_t y = 0; y < 15; ++y)
        for (int32_t x = 0; x < 20; ++x) {
            const QRgb pixel = sampled.pixel(x, y);
            const uint8_t* expected = filtered.ScanLine(y) + 4 * x;
            // The three comparisons are joined to one truth value, so a pixel counts once however
            // many of its channels differ.
            differing += qBlue(pixel) != expected[0] || qGreen(pixel) != expected[1] ||
                         qRed(pixel) != expected[2];
            // Compares with the first sample of the pixel's block: (2, 1) with (6, 3) of the large
            // picture. If none differed, an export that skips samples without averaging would pass
            // as well.
            unlikeAnySample += pixel != large.pixel(3 * x, 3 * y);
        }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(unlikeAnySample, 0) << "every pixel is its block's first sample: nothing was mixed";
}

TEST_F(ViewCommandsTest, CancelledExportWritesNothing) {
    // The Julia set of c = 1/4 at the largest limit: its interior orbits never repeat, so the
    // export cannot end by itself.
    Main->JuliaPlotter()->SetParameter(0.25L, 0);
    // A picture at limit 20 is finished first. Then a repaint brings in the largest 32-bit limit
    // and is stopped at once, because the display's own render would not end either.
    RenderDisplay(true, "20", "-0.3", "0.3", "-0.3", "0.3");
    Form().mMaxItJ->setText("2147483647");
    QTest::mouseClick(Form().JRepaintBtn, Qt::LeftButton);
    Form().Stop1->trigger();
    QTemporaryDir dir;
    ExportAnswer = TExportChoice{400, 400, TPictureFormat::Png};
    SaveAnswer = dir.filePath("never.png").toStdString();
    Main->ExportPicture1Click();
    ASSERT_NE(Main->RunningExport(), nullptr);
    // A second export while one runs is refused.
    Main->ExportPicture1Click();
    // The one box comes from the refused second export; the count is checked again after the
    // cancel, which must add none.
    ASSERT_EQ(ErrorBoxes.size(), 1u);
    // The dialog is looked up by its object name among the window's children and cancelled through
    // its button, as a user would do it.
    auto* progress = Main->findChild<QProgressDialog*>(QStringLiteral("mExportProgress"));
    ASSERT_NE(progress, nullptr);
    auto* cancel = progress->findChild<QPushButton*>();
    ASSERT_NE(cancel, nullptr);
    QTest::mouseClick(cancel, Qt::LeftButton);
    ASSERT_TRUE(WaitForExport(20000));
    EXPECT_EQ(ErrorBoxes.size(), 1u);
    // Hidden names aside, the folder must be empty altogether, so a partial file under some other
    // name would fail the test too.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

} // namespace

namespace {

// Width over height of one pixel of the settings' view.
long double PixelShape(const TSettingsStruct& s) {
    // The ranges lose their sign because a mirrored view has negative ones. A range of 4 on each
    // axis at 800 x 600 gives 0.005 / 0.00667 = 0.75; square pixels give 1.
    return (std::fabs(s.XRange) / s.Width) / (std::fabs(s.YRange) / s.Height);
}

} // namespace

// "Square pixels": off by default; on, the display view grows about its centre to the
// picture's shape at once, after a drag zoom and after a resize; a view file keeps the setting
// and brings it back, and a file without it turns it off.
TEST_F(ViewCommandsTest, SquarePixelsFitTheViewAndTravelInViewFiles) {
    // Width and height differ, so that the equal ranges of the first view do not give square
    // pixels by chance; the check on the stretched view makes sure of it.
    Main->resize(847, 722);
    Main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Main.get()));
    EXPECT_FALSE(Form().SquarePixels1->isChecked());
    RenderDisplay(false, "40", "-2", "2", "-2", "2");
    const TSettingsStruct stretched = DisplayPlotter()->ShownSettings();
    ASSERT_GT(std::fabs(PixelShape(stretched) - 1), 0.01L) << "the picture must not be square";
    QTemporaryDir dir;
    SaveAnswer = dir.filePath("stretched.vorelle-view").toStdString();
    Main->SaveView1Click();
    // With the setting off the field is left out, which also makes this the file without it that
    // is opened later.
    EXPECT_EQ(ReadAll(*SaveAnswer).find("squarePixels"), std::string::npos);

    // Switching the setting on starts the render by itself; no button is clicked here.
    Form().SquarePixels1->setChecked(true);
    ASSERT_TRUE(Wait(DisplayPlotter()));
    const TSettingsStruct square = DisplayPlotter()->ShownSettings();
    EXPECT_NEAR(static_cast<double>(PixelShape(square)), 1.0, 1e-15);
    // The centre is the minimum plus half the range, -2 + 4 / 2 = 0 before the switch, and has to
    // stay there.
    EXPECT_NEAR(static_cast<double>(square.XMin + square.XRange / 2), 0.0, 1e-15);
    EXPECT_NEAR(static_cast<double>(square.YMin + square.YRange / 2), 0.0, 1e-15);
    // Both ranges were 4 and may only grow: an 800 x 600 picture would need 4 * 800 / 600 = 5.33
    // across and keep 4 down.
    EXPECT_GE(std::min(square.XRange, square.YRange), 4.0L); // the old view stays in sight

    // A drag zoom to a flat rectangle.
    Main->mDisplayImageMouseDown(TMouseButton::mbLeft, {}, 20, 30);
    // The rectangle is 280 by 30 pixels, far flatter than the picture, so taking it over unchanged
    // would stretch the pixels.
    Main->mDisplayImageMouseMove({}, 300, 60);
    Main->mDisplayImageMouseUp(TMouseButton::mbLeft, {}, 300, 60);
    ASSERT_TRUE(Wait(DisplayPlotter()));
    EXPECT_NEAR(static_cast<double>(PixelShape(DisplayPlotter()->ShownSettings())), 1.0, 1e-15);

    // A resize to another shape.
    Main->resize(1000, 700);
    // Gives the resize time to reach the picture; waiting for the render straight away could be
    // satisfied by the old one.
    QTest::qWait(50);
    ASSERT_TRUE(Wait(DisplayPlotter()));
    const TSettingsStruct resized = DisplayPlotter()->ShownSettings();
    // Makes sure the settings belong to the picture of the new size before its pixel shape is
    // judged.
    ASSERT_EQ(resized.Width, Form().mDisplayImage->ImageWidth());
    EXPECT_NEAR(static_cast<double>(PixelShape(resized)), 1.0, 1e-15);

    SaveAnswer = dir.filePath("square.vorelle-view").toStdString();
    Main->SaveView1Click();
    ASSERT_TRUE(ErrorBoxes.empty()) << ErrorBoxes.front();
    EXPECT_TRUE(ReadViewFile(*SaveAnswer).FSquarePixels);
    // Kept for the end, where opening the square view has to give these same bytes.
    const std::string squareImage = SavedImage(dir, "square.bmp");

    OpenAnswer = dir.filePath("stretched.vorelle-view").toStdString();
    Main->OpenView1Click();
    ASSERT_TRUE(Wait(DisplayPlotter()));
    // The first file says nothing about the setting, so opening it must clear the tick and show
    // stretched pixels again.
    EXPECT_FALSE(Form().SquarePixels1->isChecked());
    EXPECT_GT(std::fabs(PixelShape(DisplayPlotter()->ShownSettings()) - 1), 0.01L);

    OpenAnswer = dir.filePath("square.vorelle-view").toStdString();
    Main->OpenView1Click();
    ASSERT_TRUE(Wait(DisplayPlotter()));
    EXPECT_TRUE(Form().SquarePixels1->isChecked());
    const TSettingsStruct reopened = DisplayPlotter()->ShownSettings();
    EXPECT_TRUE(SameBits(reopened.XMin, resized.XMin));
    EXPECT_TRUE(SameBits(reopened.YRange, resized.YRange));
    EXPECT_EQ(SavedImage(dir, "reopened.bmp"), squareImage);
}

// Export with the view's aspect kept widens the view to the export's shape, pixels shaped as in
// the display picture, and the PNG's view gives its pixels back; with Stretch the view is the
// display's.
TEST_F(ViewCommandsTest, ExportKeepsTheViewsAspectOrStretches) {
    Main->JuliaPlotter()->SetParameter(-0.8L, 0.156L);
    RenderDisplay(true, "60", "-2", "1", "-1.5", "1.5");
    const TSettingsStruct shown = DisplayPlotter()->ShownSettings();
    QTemporaryDir dir;
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "keep the aspect" : "stretch");
        ExportAnswer = TExportChoice{160, 40, TPictureFormat::Png, keep};
        SaveAnswer = dir.filePath(keep ? "keep.png" : "stretch.png").toStdString();
        Main->ExportPicture1Click();
        ASSERT_TRUE(WaitForExport());
        ASSERT_TRUE(ErrorBoxes.empty()) << ErrorBoxes.front();
        const TViewDescription view = ReadViewFile(*SaveAnswer);
        // Copies, so that applying the file's view here leaves the window's own settings
        // untouched.
        TSettingsStruct display = Main->DisplaySettings();
        TSettingsStruct navigation = display;
        ApplyViewToSettings(view, display, navigation);
        // The export's size has to be in place before PixelShape, which divides by it, and before
        // the settings go into the render order.
        display.Width = 160;
        display.Height = 40;
        if (keep) {
            EXPECT_NEAR(static_cast<double>(PixelShape(display)),
                        static_cast<double>(PixelShape(shown)), 1e-12);
            // At 160 x 40 the view needs widening across only, so the vertical range must be
            // exactly the display's.
            EXPECT_EQ(display.YRange, shown.YRange);
            EXPECT_GT(display.XRange, shown.XRange);
        } else {
            EXPECT_EQ(display.XRange, shown.XRange);
            EXPECT_EQ(display.YRange, shown.YRange);
        }
        TPictureOrder order;
        order.FSettings = display;
        // The picture is rendered once more from what the file says, without the window. If it
        // matches the PNG pixel for pixel, the stored view really describes that picture.
        order.FSettings.Options.ProcessorCount = 2;
        order.FJulia = true;
        order.FCReal = view.FCReal.FValue;
        order.FCImag = view.FCImag.FValue;
        TBitmap bitmap(160, 40);
        RenderToEnd(order, bitmap, nullptr, {}, {});
        const QImage png(QString::fromStdString(*SaveAnswer));
        ASSERT_EQ(png.size(), QSize(160, 40));
        for (int32_t y = 0; y < 40; ++y)
            for (int32_t x = 0; x < 160; ++x) {
                const uint8_t* p = bitmap.ScanLine(y) + 4 * x;
                ASSERT_EQ(png.pixel(x, y) & 0xFFFFFFu,
                          (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0])
                    << x << ", " << y;
            }
    }
}

// On a screen of pixel ratio 2 the display picture gets a sharp render of its view at twice its
// size once its own render is whole: every second pixel of it is the picture's pixel (the same
// plane points, the same arithmetic), the ones between are new points; the picture itself, and
// Save Image, stay at their own size. Drawing on the picture drops the sharp one, and a stopped
// render gets none.
TEST_F(ViewCommandsTest, AHighDensityScreenGetsASharpPictureOfTheWholeRender) {
    // Sets the ratio by hand, so the test does not depend on the screen it runs on, and before the
    // render that is to get a sharp picture.
    Main->SetSharpRatio(2);
    Main->JuliaPlotter()->SetParameter(-0.8L, 0.156L);
    RenderDisplay(true, "60", "-1.6", "1.6", "-1.4", "1.4");
    QElapsedTimer guard; // hang guard only
    guard.start();
    // PicturesDone counts up over the whole test, so this waits for the first sharp picture and a
    // later loop for the second.
    while (Main->SharpRender(Form().mDisplayImage).PicturesDone() < 1 && guard.elapsed() < 60000)
        QTest::qWait(20);
    ASSERT_EQ(Main->SharpRender(Form().mDisplayImage).PicturesDone(), 1);
    TImage* display = Form().mDisplayImage;
    const QImage& picture = display->Picture();
    const QImage& sharp = display->SharpPicture();
    ASSERT_EQ(sharp.size(), picture.size() * 2);
    EXPECT_EQ(sharp.devicePixelRatio(), 2.0);
    int64_t between = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            // Picture pixel (3, 5) is found at (6, 10) of the sharp one; (7, 11), compared next,
            // is one of the new points between.
            ASSERT_EQ(sharp.pixel(2 * x, 2 * y), picture.pixel(x, y)) << x << ", " << y;
            between += sharp.pixel(2 * x + 1, 2 * y + 1) != picture.pixel(x, y);
        }
    // If no such point differed, the sharp picture could be a plain enlargement.
    EXPECT_GT(between, 0);
    QTemporaryDir dir;
    const std::string saved = SavedImage(dir, "saved.bmp");
    ASSERT_GE(saved.size(), 26u);
    int32_t savedWidth = 0;
    // The width is a 32-bit number at offset 18 of a BMP file. It is copied out because that
    // address need not be aligned for an int32_t.
    std::memcpy(&savedWidth, saved.data() + 18, 4);
    EXPECT_EQ(savedWidth, picture.width());

    // The start of a drag draws its rectangle on the picture.
    Main->mDisplayImageMouseDown(TMouseButton::mbLeft, {}, 10, 10);
    Main->mDisplayImageMouseMove({}, 60, 50);
    // Looked at while the button is still down: the sharp picture has to go when the rectangle is
    // drawn, not when the new render starts.
    EXPECT_TRUE(display->SharpPicture().isNull());
    Main->mDisplayImageMouseUp(TMouseButton::mbLeft, {}, 60, 50);
    ASSERT_TRUE(Wait(DisplayPlotter()));
    guard.restart();
    while (Main->SharpRender(Form().mDisplayImage).PicturesDone() < 2 && guard.elapsed() < 60000)
        QTest::qWait(20);
    EXPECT_EQ(Main->SharpRender(Form().mDisplayImage).PicturesDone(), 2);

    // A render stopped half way.
    SetDisplayFields("2147483647", "-0.3", "0.3", "-0.3", "0.3");
    // Parameter and fields are set before the click that starts the render. The limit is the
    // largest 32-bit one, to keep the render busy until the stop.
    Main->JuliaPlotter()->SetParameter(-0.75L, 0.0L);
    QTest::mouseClick(Form().JViewUpdateBtn, Qt::LeftButton);
    QTest::qWait(300);
    Form().Stop1->trigger();
    // Leaves time for a sharp render that was wrongly started to finish and be counted; the count
    // must still be 2.
    QTest::qWait(500);
    EXPECT_EQ(Main->SharpRender(Form().mDisplayImage).PicturesDone(), 2);
    EXPECT_TRUE(display->SharpPicture().isNull());
}

// The navigation picture too, with its overlays carried over: every overlay pixel covers its
// 2 x 2 block of the sharp picture, every other even pixel is the render's own.
TEST_F(ViewCommandsTest, TheNavigationPicturesSharpPictureKeepsItsOverlays) {
    Main->SetSharpRatio(2);
    // Both overlays are switched on before the click, so the picture made by this render has them.
    Main->NaviSettings().Options.PaintSP = true;
    Main->NaviSettings().Options.PaintCircles = true;
    QTest::mouseClick(Form().NaviViewUpdateBtn, Qt::LeftButton);
    ASSERT_TRUE(Wait(Main->NaviPlotter()));
    TImage* navigation = Form().mOverviewImage;
    QElapsedTimer guard; // hang guard only
    guard.start();
    while (Main->SharpRender(navigation).PicturesDone() < 1 && guard.elapsed() < 60000)
        QTest::qWait(20);
    ASSERT_EQ(Main->SharpRender(navigation).PicturesDone(), 1);
    const QImage& picture = navigation->Picture();
    // The plotter's bitmap has no overlays, so a pixel where the shown picture differs from it
    // belongs to one.
    const QImage rendered = TImage::CopyOf(*Main->NaviPlotter()->Bitmap());
    const QImage& sharp = navigation->SharpPicture();
    ASSERT_EQ(sharp.size(), picture.size() * 2);
    int64_t overlay = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            ASSERT_EQ(sharp.pixel(2 * x, 2 * y), picture.pixel(x, y)) << x << ", " << y;
            if (picture.pixel(x, y) != rendered.pixel(x, y)) {
                ++overlay;
                // Looks at the far corner of the block as well: overlay pixel (3, 5) must fill the
                // sharp picture from (6, 10) to (7, 11), or lines would come out thinner there.
                ASSERT_EQ(sharp.pixel(2 * x + 1, 2 * y + 1), picture.pixel(x, y));
            }
        }
    // With no overlay pixel found, the block check above would never have run.
    EXPECT_GT(overlay, 0) << "no overlay was drawn";
}
