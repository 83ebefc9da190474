/*
 * Checks saving the shown picture as a 32-bit BMP with a text file of CRLF lines beside it. The
 * first tests drive the main window: they render, put a path in SaveAnswer, trigger the save, then
 * compare the files with the displayed image and look at ErrorBoxes. The writer tests call
 * ExportImage directly on a small picture in a temporary directory and also compare the full
 * directory listing, so a leftover temporary fails them. Both groups share ExpectBmpOf, which
 * compares headers and pixels byte by byte.
 */
#include "UiFixture.h"

#include "tests/cli/FifoReader.h"
#include "ui/ImageExport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <fstream>
#include <future>
#include <iterator>
#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A file that cannot be opened reads as an empty string, so a missing output shows up as a failed
// comparison.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Reads four bytes, lowest first: 36 00 00 00 in hex gives 54. The cast to uint8_t comes first
// because a plain char of 0x80 or more may be negative and would spread its sign into the higher
// bytes. The caller must ensure that at + 3 is inside the string.
uint32_t Le32(const std::string& bytes, size_t at) {
    return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
           uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
}

// Checks the headers and that the pixels are the picture's bytes, bottom-up.
void ExpectBmpOf(const std::string& path, const QImage& picture) {
    const std::string file = ReadAll(path);
    const uint32_t w = static_cast<uint32_t>(picture.width());
    const uint32_t h = static_cast<uint32_t>(picture.height());
    // The headers take 14 + 40 = 54 bytes, and four bytes per pixel leave no row padding, so a 7
    // by 5 picture gives 54 + 140 = 194. This has to hold before the header and row offsets below
    // are read; a failure leaves only this helper, and the calling test goes on.
    ASSERT_EQ(file.size(), 54 + w * h * 4);
    EXPECT_EQ(file.substr(0, 2), "BM");
    EXPECT_EQ(Le32(file, 2), file.size());
    EXPECT_EQ(Le32(file, 10), 54u);
    EXPECT_EQ(Le32(file, 14), 40u);
    EXPECT_EQ(Le32(file, 18), w);
    EXPECT_EQ(Le32(file, 22), h);
    EXPECT_EQ(uint8_t(file[28]), 32);
    EXPECT_EQ(Le32(file, 30), 0u);
    for (uint32_t row = 0; row < h; ++row) {
        // For 7 by 5, row 0 is expected at 54 + 4 * 28 = 166 and row 4 at 54.
        const size_t at = 54 + static_cast<size_t>(h - 1 - row) * w * 4;
        ASSERT_EQ(file.compare(at, w * 4,
                               reinterpret_cast<const char*>(picture.constScanLine(int(row))),
                               w * 4),
                  0)
            << "row " << row;
    }
}

TEST_F(UiTest, SaveImageInJuliaModeWritesTheShownPictureAndTwoLines) {
    QTemporaryDir dir;
    Form().mMaxItJ->setText("50");
    Form().mCB_Colored->setChecked(false); // the outline picture, with alpha 255 inside
    QTest::mouseClick(Form().JViewUpdateBtn, Qt::LeftButton);
    ASSERT_TRUE(Wait(Main->JuliaPlotter()));
    SaveAnswer = dir.filePath("julia").toStdString(); // typed without extension
    Main->Speichern1Click();
    EXPECT_EQ(SaveFilter, "Bitmap|*.bmp");
    const std::string bmp = dir.filePath("julia.bmp").toStdString();
    ExpectBmpOf(bmp, Form().mDisplayImage->Picture());
    EXPECT_EQ(ReadAll(bmp + ".info.txt"), " c = - 0 - 0 i\r\n x: [-2 ... 2]  y: [-2 ... 2]\r\n");
    EXPECT_TRUE(ErrorBoxes.empty());
}

TEST_F(UiTest, SaveImageInMandelbrotModeWritesOneLine) {
    QTemporaryDir dir;
    Form().mMaxItJ->setText("50");
    QTest::mouseClick(Form().mRB_Mandelbrot, Qt::LeftButton);
    ASSERT_TRUE(Wait(Main->MandelbrotPlotter()));
    // The extension is given here, so SaveAnswer is also the exact path of the picture read back
    // below.
    SaveAnswer = dir.filePath("m.bmp").toStdString();
    Main->Speichern1Click();
    ExpectBmpOf(*SaveAnswer, Form().mDisplayImage->Picture());
    EXPECT_EQ(ReadAll(*SaveAnswer + ".info.txt"), " x: [-3 ... 1]  y: [-2 ... 2]\r\n");
    // Saving again replaces both files without a question.
    Main->Speichern1Click();
    EXPECT_TRUE(ErrorBoxes.empty());
}

TEST_F(UiTest, CancelWritesNothingAndFailuresAreReported) {
    QTemporaryDir dir;
    SaveAnswer.reset();
    Main->Speichern1Click();
    EXPECT_TRUE(QDir(dir.path()).isEmpty());

    SaveAnswer = dir.filePath("missing/sub/x.bmp").toStdString();
    Main->Speichern1Click();
    ASSERT_EQ(ErrorBoxes.size(), 1u);
    EXPECT_NE(ErrorBoxes[0].find("x.bmp"), std::string::npos);
    EXPECT_TRUE(QDir(dir.path()).isEmpty()); // no half-written file, no text file
}

// Save Image goes through the output writer: the same faults as vorelle-render's files, through
// ExportImage.
class ImageExportWriterTest : public testing::Test {
protected:
    ImageExportWriterTest() : Picture(7, 5, QImage::Format_RGB32) {
        // The odd pixel sits off centre, in row 3 of 0 to 4, so a picture written upside down or
        // mirrored would not compare equal.
        Picture.fill(0x00336699u);
        Picture.setPixel(2, 3, 0x00ff0000u);
    }
    std::string Path(const std::string& name) const {
        return Dir.filePath(name.c_str()).toStdString();
    }
    // Hidden and System bring in dot files and special files such as FIFOs, and sorting by name
    // gives a fixed order to compare with.
    QStringList Entries() const {
        return QDir(Dir.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                       QDir::Name);
    }
    void Export(const std::string& name) { ExportImage(Path(name), Picture, 0, 0, {"line"}); }

    QTemporaryDir Dir, Elsewhere;
    QImage Picture;
};

TEST_F(ImageExportWriterTest, LinksAndFilesNamedLikeTemporariesAreNeverTouched) {
    const std::string victim = Elsewhere.filePath("victim").toStdString();
    std::ofstream(victim) << "secret";
    ASSERT_EQ(symlink(victim.c_str(), Path("x.bmp.part").c_str()), 0);
    std::ofstream(Path(".vorelle-Qw3rty")) << "another run's temporary";
    Export("x.bmp");
    ExpectBmpOf(Path("x.bmp"), Picture);
    EXPECT_EQ(ReadAll(Path("x.bmp.info.txt")), "line\r\n");
    EXPECT_EQ(ReadAll(victim), "secret");
    EXPECT_EQ(ReadAll(Path(".vorelle-Qw3rty")), "another run's temporary");
    EXPECT_EQ(Entries(), (QStringList{".vorelle-Qw3rty", "x.bmp", "x.bmp.info.txt", "x.bmp.part"}));
}

// The old export renamed the picture into place before the info file failed.
TEST_F(ImageExportWriterTest, AFailedInfoFileLeavesTheOldPicture) {
    std::ofstream(Path("x.bmp")) << "old picture";
    // A directory in the info file's place makes writing that file fail while the picture itself
    // could still be written.
    ASSERT_TRUE(QDir(Dir.path()).mkdir("x.bmp.info.txt"));
    try {
        Export("x.bmp");
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Cannot write \"" + Path("x.bmp.info.txt") + "\": Is a directory");
    }
    EXPECT_EQ(ReadAll(Path("x.bmp")), "old picture");
    EXPECT_EQ(Entries(), (QStringList{"x.bmp", "x.bmp.info.txt"}));
}

// The old export replaced a FIFO by a regular file and put an info file beside it.
TEST_F(ImageExportWriterTest, AFifoGetsThePictureAndNoInfoFile) {
    ASSERT_EQ(mkfifo(Path("pipe.bmp").c_str(), 0600), 0);
    // The reader has to be started before the export, since a plain open of a FIFO for writing
    // blocks until someone reads.
    std::future<std::string> received = ReadFifo(Path("pipe.bmp"));
    Export("pipe.bmp");
    const std::string bytes = received.get();
    const std::string file = Path("copy.bmp");
    std::ofstream(file, std::ios::binary) << bytes;
    ExpectBmpOf(file, Picture);
    struct stat st {};
    // lstat looks at the entry itself, so a symbolic link put in the pipe's place would not pass.
    ASSERT_EQ(lstat(Path("pipe.bmp").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(Entries(), (QStringList{"copy.bmp", "pipe.bmp"}));
}

TEST(ImageExportNameTest, BmpExtensionOnlyWhenNoneIsGiven) {
    EXPECT_EQ(WithBmpExtension("/tmp/a"), "/tmp/a.bmp");
    EXPECT_EQ(WithBmpExtension("/tmp/a.bmp"), "/tmp/a.bmp");
    EXPECT_EQ(WithBmpExtension("/tmp/a.png"), "/tmp/a.png");
    // The dot in a directory name does not count as an extension.
    EXPECT_EQ(WithBmpExtension("/tmp/dir.d/a"), "/tmp/dir.d/a.bmp");
}

} // namespace
