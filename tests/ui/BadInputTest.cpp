/*
 * Types good and bad texts into the number fields of the main window and the options, and checks
 * that a refused text gives exactly one error box and leaves the settings usable. One table of
 * texts, with the expected verdict for integer and range fields, serves both field tests; they put
 * the old text back after each row, so that one row cannot affect the next. The last test takes
 * limits and views that are accepted but extreme, and checks that their renders end with the
 * bitmap on screen.
 */
#include "UiFixture.h"

#include <QTest>

#include <cmath>

namespace {

// Every text a user might type, and whether it reads as a number of each kind.
struct InputRow {
    std::string Text;
    bool IsInteger; // accepted by the integer fields
    bool IsNumber;  // accepted by the range fields
};

// The rows at 2147483648 and -2147483649 lie one beyond the 32-bit range, so integer fields refuse
// them while range fields take them.
std::vector<InputRow> InputRows() {
    return {
        {"", false, false},
        {"   ", false, false},
        {"abc", false, false},
        {"12abc", false, false},
        {"1,5", false, false}, // the other locale's separator
        {"nan", false, false},
        {"inf", false, false},
        {"-inf", false, false},
        {"1e5000", false, false}, // beyond the extended range
        {"-1e5000", false, false},
        {"1e-5000", false, true}, // reads as 0
        {"2147483648", false, true},
        {"-2147483649", false, true},
        {std::string(1 << 20, '7'), false, false}, // a megabyte of digits: beyond the range
        {std::string(1 << 20, 'x'), false, false},
        {"0", true, true},
        {"-1", true, true},
        {" 8 ", true, true},
        {"2147483647", true, true},
        {"0.25", false, true},
    };
}

// An infinity or NaN let through by one field would spread to the coordinate of every pixel.
bool Finite(const TSettingsStruct& s) {
    return std::isfinite(s.XMin) && std::isfinite(s.YMin) && std::isfinite(s.XRange) &&
           std::isfinite(s.YRange);
}

TEST_F(UiTest, DisplayFieldsTakeNumbersAndReportEverythingElse) {
    QLineEdit* fields[] = {Form().mMaxItJ, Form().mXminEditJ, Form().mYminEditJ, Form().mXmaxEditJ,
                           Form().mYmaxEditJ};
    for (QLineEdit* field : fields) {
        const bool integerField = field == Form().mMaxItJ;
        for (const InputRow& row : InputRows()) {
            const QString before = field->text();
            ErrorBoxes.clear();
            field->setText(QString::fromStdString(row.Text));
            Main->ReadDisplayFields();
            const bool accepted = integerField ? row.IsInteger : row.IsNumber;
            // A refused text must be reported once, not once per reading step. The message shows
            // 20 characters at most, as two rows are a megabyte long.
            EXPECT_EQ(ErrorBoxes.size(), accepted ? 0u : 1u)
                << field->objectName().toStdString() << " '" << row.Text.substr(0, 20) << "'";
            EXPECT_TRUE(Finite(Main->DisplaySettings()));
            field->setText(before);
            Main->ReadDisplayFields();
        }
    }
}

TEST_F(UiTest, OptionFieldsTakeNumbersAndReportEverythingElse) {
    Main->Options1Click();
    QLineEdit* fields[] = {OptionControls().mMaxItNavi,    OptionControls().mProcessorCountEdt,
                           OptionControls().mXminEditNavi, OptionControls().mYminEditNavi,
                           OptionControls().mXmaxEditNavi, OptionControls().mYmaxEditNavi};
    for (QLineEdit* field : fields) {
        const bool integerField =
            field == OptionControls().mMaxItNavi || field == OptionControls().mProcessorCountEdt;
        const bool workerField = field == OptionControls().mProcessorCountEdt;
        for (const InputRow& row : InputRows()) {
            const QString before = field->text();
            ErrorBoxes.clear();
            field->setText(QString::fromStdString(row.Text));
            Options->NaviViewAcceptBtnClick();
            bool accepted = integerField ? row.IsInteger : row.IsNumber;
            // std::stoi throws on a text that is no integer or is out of range, so it runs just
            // for rows already known to be integers. Of those, 0, -1 and 2147483647 fall outside 1
            // .. 256, and " 8 " alone is accepted.
            if (workerField && accepted) {
                const int count = std::stoi(row.Text);
                accepted = count >= 1 && count <= 256;
            }
            EXPECT_EQ(ErrorBoxes.size(), accepted ? 0u : 1u)
                << field->objectName().toStdString() << " '" << row.Text.substr(0, 20) << "'";
            EXPECT_TRUE(Finite(Main->NaviSettings()));
            // Holds after refused rows too: a worker count of 0 or -1 must not reach either set of
            // settings.
            EXPECT_GE(Main->NaviSettings().Options.ProcessorCount, 1);
            EXPECT_GE(Main->DisplaySettings().Options.ProcessorCount, 1);
            field->setText(before);
            Options->NaviViewAcceptBtnClick();
        }
    }
}

// Limits and views that read fine must render soundly and end.
TEST_F(UiTest, EdgeLimitsAndViewsRenderAndEnd) {
    struct Row {
        const char *MaxIt, *XMin, *XMax;
        bool Colored;
    };
    // Besides small and negative limits, the rows hold a view of zero width (1 to 1), a reversed
    // one (2 to -2) and one 1e-300 wide.
    const Row rows[] = {
        {"0", "-2", "2", true},   {"1", "-2", "2", true},           {"7", "-2", "2", true},
        {"8", "-2", "2", true},   {"-5", "-2", "2", false},         {"50", "1", "1", true},
        {"50", "2", "-2", false}, {"50", "1e-300", "2e-300", true},
    };
    for (const Row& row : rows) {
        Form().mCB_Colored->setChecked(row.Colored);
        Form().mMaxItJ->setText(row.MaxIt);
        Form().mXminEditJ->setText(row.XMin);
        Form().mXmaxEditJ->setText(row.XMax);
        ErrorBoxes.clear();
        QTest::mouseClick(Form().JViewUpdateBtn, Qt::LeftButton);
        EXPECT_TRUE(ErrorBoxes.empty());
        // Stops the test at a render that does not end, since the following rows use the same
        // plotter.
        ASSERT_TRUE(Wait(Main->JuliaPlotter())) << row.MaxIt << " " << row.XMin;
        EXPECT_TRUE(
            harness::SamePixels(Form().mDisplayImage->Picture(), *Main->JuliaPlotter()->Bitmap()));
    }
}

} // namespace
