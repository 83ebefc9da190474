#pragma once

#include "ExportRunner.h"
#include "FinderSearch.h"
#include "FitLabel.h"
#include "Image.h"
#include "JuliaPlotter.h"
#include "JuliaPreview.h"
#include "MandelbrotPlotter.h"
#include "PanDrag.h"
#include "PictureExport.h"
#include "PictureVerifier.h"
#include "Settings.h"
#include "SharpRender.h"
#include "ViewFile.h"
#include "ViewHistory.h"

#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace Ui {
class TF_MainForm;
}
class TF_Option;
class QAction;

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
    void FollowDisplayImageSize();
    void FormPaint();
    void FormClose();
    void Options1Click();
    void Speichern1Click();

    // Explorer commands beside the described ones.
    // Esc, "Stop" and the stop button: stops every running render of the window at once; each
    // stopped picture keeps the rows done so far.
    void Stop1Click();
    // The wheel over a picture: zooms by 2 per notch about the plane point under the cursor.
    void WheelZoom(TImage* image, int32_t angle, int32_t x, int32_t y);
    // Moves a picture's view by a share of its ranges (arrow keys: a quarter), or by pixels
    // (a drag with the middle button), and renders it.
    void PanView(TImage* image, long double xShare, long double yShare);
    void PanByPixels(TImage* image, int32_t dx, int32_t dy);
    // Back and Forward through the accepted views of the picture under the mouse or with the
    // focus: the navigation picture, otherwise the display picture.
    void Back1Click();
    void Forward1Click();
    void Keys1Click();
    // View files: everything that makes the display picture, kept and brought back.
    void SaveView1Click();
    void OpenView1Click();
    // The display picture at any size, rendered and written in the background.
    void ExportPicture1Click();
    // "Verify picture": checks kVerifyPixels sampled pixels of the display picture, once it has
    // been rendered whole, by plain iteration in the background; the progress panel shows how
    // far it is and then how many pixels agree. Esc stops it, and so does a new display picture.
    void VerifyPicture1Click();
    static constexpr int64_t kVerifyPixels = 400;
    TPictureVerifier& Verifier() { return FVerifier; }
    // The display picture's view as vorelle-render options, every digit, to the clipboard.
    void CopyView1Click();
    // "Square pixels" turned on or off: on, the display view widens or heightens to the
    // picture's shape at once and on every later render and resize.
    void SquarePixels1Toggled(bool on);
    // The choices of the Colouring menu: the display picture on screen is coloured again from
    // its counts (escape norms, distance vectors), without a new render (the navigation picture
    // stays bands); Distance and Slope render a picture again that has no distance vectors.
    void Colouring1Click();
    TColouring DisplayColouring() const;
    // Checks the menu item of the colouring and gives it to the display plotters (no repaint).
    void SetDisplayColouring(TColouring colouring);
    QAction* ColouringAction(TColouring colouring) const;
    // "Shading...": the dialog of the shaded colourings' settings; each change recolours the
    // display picture at once, Cancel brings back the settings and colours of before.
    void Shading1Click();
    const TShading& DisplayShading() const { return FDisplayShading; }
    // Gives the shading to the display plotters and shows the display picture in it.
    void SetDisplayShading(const TShading& shading);
    // What the display picture shows, as a view file holds it.
    TViewDescription DisplayView();
    // Restores a view: edits, palette, navigation view, picture size, c; renders and enters the
    // histories.
    void ShowView(const TViewDescription& view);
    // The pictures' ratio of screen pixels to picture pixels for their sharp renders: the
    // screen's (rounded, 1 for none), or the one set for a test (0: the screen's again).
    int32_t SharpRatio() const;
    void SetSharpRatio(int32_t ratio) { FSharpRatio = ratio; }
    TSharpRender& SharpRender(TImage* image);
    // The export running, if any.
    TPictureExport* RunningExport() { return FExportRunner.Running(); }
    // Places the window in the middle of its screen's available area.
    void CentreOnScreen();
    // Makes the window no larger than its screen's available area (a scaled screen may be
    // smaller than the start size), never below its minimum size.
    void FitToScreen();
    // The picture that keys and history address.
    TImage* AddressedPicture();
    // "Display ..." and "Navigation ..." share of rows and time left of renders running longer
    // than half a second; empty otherwise.
    void UpdateProgress();
    QLabel* ProgressPanel() { return FProgressPanel; }
    // A note the progress panel shows beside the renders' progress for a while.
    void ShowProgressNote(const QString& note,
                          std::chrono::seconds shown = std::chrono::seconds(3));
    TJuliaPreview* JuliaPreview() { return FJuliaPreview; }
    static QString KeysText();

    // The finder on the display picture in Mandelbrot mode, at a pixel: in the background, with
    // its progress in the progress panel; Esc stops it.
    enum class TFinderUse { ZoomToMinibrot, ZoomToMisiurewicz, ShowPeriod };
    void FindAt(TFinderUse use, int32_t x, int32_t y);
    const TFinderSearch& FinderSearch() const { return FFinder; }
    // Shows the Julia set of the display picture's point at a pixel (Mandelbrot mode).
    void PickJuliaAt(int32_t x, int32_t y);

    const TViewHistory& DisplayHistory() const { return FDisplayHistory; }
    const TViewHistory& NaviHistory() const { return FNaviHistory; }

    // Operations behind the commands.
    void EnsureJuliaPlotter();
    void EnsureMandelbrotPlotter(std::unique_ptr<TMandelbrotPlotter>& slot, TImage* image);
    // fieldBounds: the view edits the settings' view was read from, if it was.
    void ResetMandelbrotView(std::unique_ptr<TMandelbrotPlotter>& slot,
                             const TSettingsStruct& settings, TImage* image,
                             const TPlaneBounds* fieldBounds = nullptr);
    void RepaintMandelbrot(std::unique_ptr<TMandelbrotPlotter>& slot,
                           const TSettingsStruct& settings, TImage* image);
    void ResetJuliaView(const TSettingsStruct& settings, TImage* image);
    void RepaintJulia(const TSettingsStruct& settings, TImage* image);
    void ReadDisplayFields();
    // The navigation view's edits, with all their digits, as last read into the navigation
    // settings (by the options dialog or a view file).
    void SetNaviFieldBounds(std::optional<TPlaneBounds> bounds) {
        FNaviFieldBounds = std::move(bounds);
    }

    bool JuliaMode() const;
    Ui::TF_MainForm& Form() { return *FUi; }
    QToolButton* StopButton() { return FStopBtn; }
    TSettingsStruct& NaviSettings() { return FNaviSettings; }
    TSettingsStruct& DisplaySettings() { return FDisplaySettings; }
    TJuliaPlotter* JuliaPlotter() { return FJuliaPlotter.get(); }
    TMandelbrotPlotter* NaviPlotter() { return FNaviPlotter.get(); }
    TMandelbrotPlotter* MandelbrotPlotter() { return FMandelbrotPlotter.get(); }
    // Which engine renders the Mandelbrot pictures (automatic: 80 bits while they resolve the
    // pixels, the deep engine beyond).
    void SetEngine(TEngineChoice choice);
    TEngineChoice Engine() const { return FEngine; }
    // The colour bar under the navigation picture, and the navigation picture.
    TImage* ColorBarImage();
    TImage* NavigationImage();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void ConnectControls();
    void ActivateLayouts();
    // Grows the display group downwards where its rows need more than its start height.
    void FitDisplayGroup();
    // Puts the side panel in a scroll area: on a screen too short for it, it scrolls rather than
    // losing its lower controls.
    void ScrollSidePanel();
    // The side panel's scroll area is as wide as the panel, plus its scroll bar when shown.
    void FitSideScrollWidth();
    void SetGlyphs();
    // The arrow keys: move the addressed picture's view by a quarter.
    void AddArrowKeys();
    void AddStatusControls();
    // Runs a handler; an error it raises ends it and is shown in the standard error box.
    void Guarded(const std::function<void()>& handler);
    // The status bar describes the display picture as shown.
    void ShowDisplayStatus();
    TPlotter* DisplayPlotter();
    TPlotter* PlotterOf(TImage* image);
    // Stops the renders presented in the picture; it keeps the rows they have done.
    void StopPicture(TImage* image);
    // Stops the picture's render, sets the view, shows the old picture mapped to it and renders.
    void ChangeView(TImage* image, long double xMin, long double yMin, long double xRange,
                    long double yRange);
    // As ChangeView for a rectangle of pixel positions, when the picture's plotter keeps deep
    // views and the result lies beyond 80 bits; false (nothing done) otherwise.
    bool ChangeDeepView(TImage* image, long double left, long double top, long double right,
                        long double bottom);
    // After a view change: the old picture mapped to the new view as a preview, the render, the
    // status texts, the history and the progress.
    void RenderChangedView(TImage* image, TPlotter* plotter, const TSettingsStruct& shown);
    // Enters the picture's latest accepted view into its history.
    void RememberView(TImage* image);
    // Before the first change of a picture that was never rendered: enters the view it starts
    // with, so that Back returns to it.
    void RememberStartView(TImage* image, const TSettingsStruct& shown);
    // A history entry for the picture's view `shown`, with the mode, c and edits of now.
    TViewEntry ViewEntryOf(TImage* image, const TSettingsStruct& shown);
    void StepHistory(TImage* image, int direction);
    void PanStart(TImage* image, TMouseButton button, int32_t x, int32_t y);
    void PanMove(TImage* image, int32_t x, int32_t y);
    void PanEnd(TImage* image, TMouseButton button, int32_t x, int32_t y);
    // The preview of the Julia set of the c under the mouse on the navigation picture.
    void ShowJuliaPreview(int32_t x, int32_t y);
    // Gives the display plotters the "Square pixels" setting.
    void ApplySquarePixels();
    // Fits the display view to square pixels, where that is on and changes it, and renders it
    // (entered in the history when `remember`).
    void RefitDisplay(bool remember);
    // For each picture: once its render has finished whole, on a screen of a pixel ratio of 2
    // or more, asks for its sharp render; while a render runs, abandons one.
    void UpdateSharpPictures();
    void UpdateSharpPicture(TImage* image, TSharpRender& render, uint64_t& askedVersion);
    // The display picture's context menu in Mandelbrot mode.
    void DisplayContextMenu(const QPoint& at);
    // A search of the disc of a few pixels around the pixel of the display picture.
    TFinderQuery FinderQueryAt(int32_t x, int32_t y) const;
    // The period, nucleus and size in the progress panel.
    void ShowFoundPoint(const TFoundPoint& found);
    // Frames the point in the display picture (raising the limit where its orbit needs it).
    void ZoomToFoundPoint(const TFoundPoint& found);
    // Brings the display picture to the given size by resizing the window, where it fits.
    void ResizeDisplayTo(int32_t width, int32_t height);

    std::unique_ptr<Ui::TF_MainForm> FUi;
    TF_Option* FOptionForm = nullptr;
    bool FForwardingRelease = false;
    bool FDisplaySizeCheckPosted = false;
    QToolButton* FStopBtn = nullptr;
    QScrollArea* FSideScroll = nullptr;
    TFitLabel* FProgressPanel = nullptr;
    QString FProgressNote;
    std::chrono::steady_clock::time_point FProgressNoteUntil;
    QTimer FProgressTimer;
    TSharpRender FSharpDisplay;
    TSharpRender FSharpNavi;
    int32_t FSharpRatio = 0;
    // The pictures' versions last asked for.
    uint64_t FSharpDisplayVersion = 0;
    uint64_t FSharpNaviVersion = 0;
    TExportRunner FExportRunner{this};
    TFinderSearch FFinder;
    TPictureVerifier FVerifier;
    // The display picture the verifier's check is of: its plotter and that plotter's render.
    const TPlotter* FVerifiedPlotter = nullptr;
    int64_t FVerifiedRender = 0;
    QPointer<QMessageBox> FKeysBox;
    QPointer<TJuliaPreview> FJuliaPreview; // a child of the display picture
    int32_t FDisplayWheelRest = 0;
    int32_t FNaviWheelRest = 0;
    TPanDrag FPan;
    TViewHistory FDisplayHistory;
    TViewHistory FNaviHistory;
    // The texts the views of FDisplaySettings and FNaviSettings were last read from, with all
    // their digits (none at start: the defaults are exact in 80 bits).
    std::optional<TPlaneBounds> FDisplayFieldBounds;
    std::optional<TPlaneBounds> FNaviFieldBounds;

    std::unique_ptr<TJuliaPlotter> FJuliaPlotter;
    std::unique_ptr<TMandelbrotPlotter> FNaviPlotter;
    std::unique_ptr<TMandelbrotPlotter> FMandelbrotPlotter;
    TSettingsStruct FNaviSettings;
    TSettingsStruct FDisplaySettings;
    TEngineChoice FEngine = TEngineChoice::Auto;
    TShading FDisplayShading;
};

// The view four edits hold, in the order x min, y min, x max, y max: the 80-bit values read
// from them beside their texts with every digit (as the deep reader takes them).
TPlaneBounds FieldBounds(const std::array<long double, 4>& values,
                         const std::array<const QLineEdit*, 4>& edits);

// The program-wide window instances.
extern TF_MainForm* F_MainForm;
