#pragma once

#include "../plotters/PlotterHarness.h"

#include "platform/Dialogs.h"
#include "platform/NumberFormat.h"
#include "ui/MainForm.h"
#include "ui/OptionForm.h"
#include "ui_MainForm.h"
#include "ui_OptionForm.h"

#include <QTest>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

// The real main window and options dialog, with every modal dialog answered by the test.
class UiTest : public testing::Test {
protected:
    void SetUp() override {
        SetDecimalSeparator('.');
        ErrorBoxes.clear();
        SetErrorBoxHandler([this](const std::string& text) { ErrorBoxes.push_back(text); });
        SetSaveDialogHandler([this](const TSaveDialogOptions& options) {
            SaveFilter = options.Filter;
            return SaveAnswer;
        });
        SetColorDialogHandler([this](TColor initial) {
            ColorAsked = initial;
            return ColorAnswer;
        });
        Main = std::make_unique<TF_MainForm>();
        Options = std::make_unique<TF_Option>(Main.get(), Main.get());
        Main->SetOptionForm(Options.get());
        F_MainForm = Main.get();
        F_Option = Options.get();
    }

    void TearDown() override {
        Options.reset();
        Main.reset();
        F_MainForm = nullptr;
        F_Option = nullptr;
        SetErrorBoxHandler({});
        SetSaveDialogHandler({});
        SetColorDialogHandler({});
    }

    Ui::TF_MainForm& Form() { return Main->Form(); }

    // Puts a display command's inputs into the edits.
    void SetDisplayFields(const char* maxIt, const char* xMin, const char* xMax, const char* yMin,
                          const char* yMax) {
        Form().mMaxItJ->setText(maxIt);
        Form().mXminEditJ->setText(xMin);
        Form().mXmaxEditJ->setText(xMax);
        Form().mYminEditJ->setText(yMin);
        Form().mYmaxEditJ->setText(yMax);
    }
    Ui::TF_Option& OptionControls() { return Options->Form(); }

    bool Wait(TPlotter* plotter) { return plotter && harness::WaitForRender(*plotter); }

    TPlotter* DisplayPlotter() {
        return Main->JuliaMode() ? static_cast<TPlotter*>(Main->JuliaPlotter())
                                 : static_cast<TPlotter*>(Main->MandelbrotPlotter());
    }
    // Renders the display picture from the edits, as Initial View does.
    void RenderDisplay(bool julia, const char* maxIt, const char* xMin, const char* xMax,
                       const char* yMin, const char* yMax) {
        (julia ? Form().mRB_Julia : Form().mRB_Mandelbrot)->setChecked(true);
        SetDisplayFields(maxIt, xMin, xMax, yMin, yMax);
        QTest::mouseClick(Form().JViewUpdateBtn, Qt::LeftButton);
        ASSERT_TRUE(Wait(DisplayPlotter()));
    }

    // Shows the window at the least size its layout allows and waits until the display picture
    // has kept its size for a while: small pictures keep deep renders short, and no late resize
    // stops a render under a test.
    void ShowAtLeastSize() {
        Main->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Main.get()));
        Main->resize(Main->minimumSizeHint());
        QSize size;
        for (int i = 0, steady = 0; i < 200 && steady < 8; ++i) {
            QTest::qWait(40);
            steady = size == Form().mDisplayImage->size() ? steady + 1 : 0;
            size = Form().mDisplayImage->size();
        }
    }

    std::unique_ptr<TF_MainForm> Main;
    std::unique_ptr<TF_Option> Options;
    std::vector<std::string> ErrorBoxes;
    std::optional<std::string> SaveAnswer;
    std::string SaveFilter;
    std::optional<TColor> ColorAnswer;
    TColor ColorAsked = -1;
};
