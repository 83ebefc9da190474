#pragma once

#include "Color.h"
#include "Gradient.h"
#include "Image.h"

#include <QDialog>

#include <array>
#include <memory>

namespace Ui {
class TF_Option;
}
class TF_MainForm;

// The modeless options dialog: navigation overlays, iteration limit and initial view, the number
// of workers and the nine palette colours. It edits the main window's records.
class TF_Option : public QDialog {
public:
    TF_Option(TF_MainForm* mainForm, QWidget* parent = nullptr);
    ~TF_Option() override;

    void FormShow();
    void NaviViewAcceptBtnClick();
    void mCB_PaintSPMouseUp();
    void mCB_PaintCirclesMouseUp();
    void ColorChooseDblClick(TImage* sender);
    void PaintSwatch(TImage* image, TColor color, int number);

    Ui::TF_Option& Form() { return *FUi; }
    const std::array<TColor, kPaletteSize>& Colors() const { return FColors; }

    // Worker counts the dialog accepts.
    static constexpr int kMinWorkers = 1;
    static constexpr int kMaxWorkers = ::kMaxWorkers;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Guarded(const std::function<void()>& handler);
    // The navigation picture again, with the overlays as the record now switches them.
    void ShowNavigationOverlays();

    std::unique_ptr<Ui::TF_Option> FUi;
    TF_MainForm* FMainForm;
    std::array<TColor, kPaletteSize> FColors{};
    std::array<TImage*, kPaletteSize> FColorImages{};
    bool FForwardingRelease = false;
};

extern TF_Option* F_Option;
