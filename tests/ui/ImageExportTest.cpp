#include "UiFixture.h"

#include "ui/ImageExport.h"

#include <QTemporaryDir>
#include <QTest>

#include <fstream>
#include <iterator>

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

uint32_t Le32(const std::string& bytes, size_t at) {
    return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
           uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
}

// Checks the headers and that the pixels are the picture's bytes, bottom-up.
void ExpectBmpOf(const std::string& path, const QImage& picture) {
    const std::string file = ReadAll(path);
    const uint32_t w = static_cast<uint32_t>(picture.width());
    const uint32_t h = static_cast<uint32_t>(picture.height());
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
    EXPECT_EQ(ReadAll(bmp + ".info.txt"),
              " c = - 0 - 0 i\r\n x: [-2 ... 2]  y: [-2 ... 2]\r\n");
    EXPECT_TRUE(ErrorBoxes.empty());
}

TEST_F(UiTest, SaveImageInMandelbrotModeWritesOneLine) {
    QTemporaryDir dir;
    Form().mMaxItJ->setText("50");
    QTest::mouseClick(Form().mRB_Mandelbrot, Qt::LeftButton);
    ASSERT_TRUE(Wait(Main->MandelbrotPlotter()));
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

TEST(ImageExportNameTest, BmpExtensionOnlyWhenNoneIsGiven) {
    EXPECT_EQ(WithBmpExtension("/tmp/a"), "/tmp/a.bmp");
    EXPECT_EQ(WithBmpExtension("/tmp/a.bmp"), "/tmp/a.bmp");
    EXPECT_EQ(WithBmpExtension("/tmp/a.png"), "/tmp/a.png");
    EXPECT_EQ(WithBmpExtension("/tmp/dir.d/a"), "/tmp/dir.d/a.bmp");
}

} // namespace
