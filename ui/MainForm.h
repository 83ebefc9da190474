#pragma once

#include "Image.h"
#include "JuliaPlotter.h"
#include "MandelbrotPlotter.h"
#include "Settings.h"

#include <QMainWindow>

#include <functional>
#include <memory>

namespace Ui {
class TF_MainForm;
}
class TF_Option;

// The main window: the navigation picture, the display picture, the display panel's controls,
// the user's two settings records and the three plotters. Every handler runs on the UI thread.
class TF_MainForm : public QMainWindow {
public:
    explicit TF_MainForm(QWidget* parent = nullptr);
    ~TF_MainForm() override;

    void SetOptionForm(TF_Option* optionForm) { FOptionForm = optionForm; }

    // Creation defaults, plotters and colour bar.
    void FormCreate();

    // Handlers.
    void NaviRepaintBtnClick();
    void ViewButtonClick(QObject* sender);
    void JRepaintBtnClick();
    void SetRBMouseUp(QObject* sender);
    void mOverviewImageMouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y);
    void mOverviewImageMouseMove(TShiftState shift, int32_t x, int32_t y);
    void mOverviewImageMouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y);
    void mOverviewImageDblClick();
    void mDisplayImageMouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y);
    void mDisplayImageMouseMove(TShiftState shift, int32_t x, int32_t y);
    void mDisplayImageMouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y);
    void FormResize();
    void FormPaint();
    void FormClose();
    void Options1Click();
    void Speichern1Click();

    // Operations behind the commands.
    void EnsureJuliaPlotter();
    void EnsureMandelbrotPlotter(std::unique_ptr<TMandelbrotPlotter>& slot, TImage* image);
    void ResetMandelbrotView(std::unique_ptr<TMandelbrotPlotter>& slot,
                             const TSettingsStruct& settings, TImage* image);
    void RepaintMandelbrot(std::unique_ptr<TMandelbrotPlotter>& slot,
                           const TSettingsStruct& settings, TImage* image);
    void ResetJuliaView(const TSettingsStruct& settings, TImage* image);
    void RepaintJulia(const TSettingsStruct& settings, TImage* image);
    void ReadDisplayFields();

    bool JuliaMode() const;
    Ui::TF_MainForm& Form() { return *FUi; }
    TSettingsStruct& NaviSettings() { return FNaviSettings; }
    TSettingsStruct& DisplaySettings() { return FDisplaySettings; }
    TJuliaPlotter* JuliaPlotter() { return FJuliaPlotter.get(); }
    TMandelbrotPlotter* NaviPlotter() { return FNaviPlotter.get(); }
    TMandelbrotPlotter* MandelbrotPlotter() { return FMandelbrotPlotter.get(); }

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ConnectControls();
    void ActivateLayouts();
    void SetGlyphs();
    // Runs a handler; an error it raises ends it and is shown in the standard error box.
    void Guarded(const std::function<void()>& handler);
    // The status bar describes the display picture as shown.
    void ShowDisplayStatus();
    TPlotter* DisplayPlotter();

    std::unique_ptr<Ui::TF_MainForm> FUi;
    TF_Option* FOptionForm = nullptr;
    bool FForwardingRelease = false;

    std::unique_ptr<TJuliaPlotter> FJuliaPlotter;
    std::unique_ptr<TMandelbrotPlotter> FNaviPlotter;
    std::unique_ptr<TMandelbrotPlotter> FMandelbrotPlotter;
    TSettingsStruct FNaviSettings;
    TSettingsStruct FDisplaySettings;

    friend class TF_Option;
};

// The program-wide window instances.
extern TF_MainForm* F_MainForm;
