// The main window's finder: the display picture's context menu in Mandelbrot mode, the searches
// behind it and what their outcomes do.

#include "MainForm.h"
#include "ui_MainForm.h"

#include "DeepView.h"
#include "Finder.h"
#include "PlaneView.h"

#include <QMenu>

#include <algorithm>
#include <cmath>

namespace {

// A search looks at a disc of this many pixels' radius around the pixel.
constexpr int32_t kSearchRadiusPixels = 4;
// How long a period readout stays in the progress panel.
constexpr std::chrono::seconds kReadoutShown{30};

// The plane point of a pixel of a picture of width x height showing `view`, at `bits`.
void PixelPoint(const TDeepView& view, int32_t width, int32_t height, int32_t x, int32_t y,
                mpfr_prec_t bits, TMpReal& re, TMpReal& im) {
    // Both results are made anew at `bits`, because MPFR rounds each operation to the precision of
    // its target. Whatever precision the caller's numbers had is dropped.
    re = TMpReal(bits);
    im = TMpReal(bits);
    // Computes re = XMin + (XMax - XMin) * x / width. The target serves as the running value, so
    // no temporaries are needed.
    mpfr_sub(re.Get(), view.XMax.Get(), view.XMin.Get(), MPFR_RNDN);
    mpfr_mul_si(re.Get(), re.Get(), x, MPFR_RNDN);
    // A width of 0 divides by 1 instead, which keeps the result finite.
    mpfr_div_si(re.Get(), re.Get(), std::max(width, 1), MPFR_RNDN);
    mpfr_add(re.Get(), re.Get(), view.XMin.Get(), MPFR_RNDN);
    // The difference is taken as YMin - YMax because row 0 lies at YMax and im falls as y grows.
    // With YMax 1, YMin -1 and height 400, row 100 gives -2 * 100 / 400 + 1 = 0.5.
    mpfr_sub(im.Get(), view.YMin.Get(), view.YMax.Get(), MPFR_RNDN);
    mpfr_mul_si(im.Get(), im.Get(), y, MPFR_RNDN);
    mpfr_div_si(im.Get(), im.Get(), std::max(height, 1), MPFR_RNDN);
    mpfr_add(im.Get(), im.Get(), view.YMax.Get(), MPFR_RNDN);
}

// Decimals that tell apart points a tenth of a pixel of `spacing` apart, at least 6.
int32_t DecimalsFor(const TMpReal& spacing) {
    // The sign of the spacing does not matter here, only its size. A spacing of 0 or NaN gives a
    // logarithm that is not finite; casting that to an integer would be undefined, so it is caught
    // first.
    const double digits = -std::log10(std::fabs(mpfr_get_d(spacing.Get(), MPFR_RNDN)));
    if (!std::isfinite(digits))
        return 6;
    // A spacing of 3e-10 gives 9.52, rounded up to 10, plus one more digit: 11 decimals. A spacing
    // of 0.005 would give 4 and is raised to 6.
    return std::clamp(static_cast<int32_t>(std::ceil(digits)) + 1, 6, 2000);
}

QString Text(const std::string& text) { return QString::fromStdString(text); }

} // namespace

// `at` is in the display picture's own coordinates and goes to the actions as the pixel. The
// actions capture x and y by value, and FindAt and PickJuliaAt test the mode again for themselves.
void TF_MainForm::DisplayContextMenu(const QPoint& at) {
    if (JuliaMode() || !FMandelbrotPlotter)
        return;
    QMenu menu(this);
    const int32_t x = at.x();
    const int32_t y = at.y();
    menu.addAction(QStringLiteral("Zoom to minibrot here"), this,
                   [this, x, y] { FindAt(TFinderUse::ZoomToMinibrot, x, y); });
    menu.addAction(QStringLiteral("Zoom to Misiurewicz point here"), this,
                   [this, x, y] { FindAt(TFinderUse::ZoomToMisiurewicz, x, y); });
    menu.addAction(QStringLiteral("Show period"), this,
                   [this, x, y] { FindAt(TFinderUse::ShowPeriod, x, y); });
    menu.addSeparator();
    menu.addAction(QStringLiteral("Julia set of this point"), this,
                   [this, x, y] { Guarded([&] { PickJuliaAt(x, y); }); });
    menu.exec(FUi->mDisplayImage->mapToGlobal(at));
}

// Needs FMandelbrotPlotter, which FindAt checks first. The view and size are those of the shown
// picture, not of the edit fields, so the pixel is read against what the user clicked on.
TFinderQuery TF_MainForm::FinderQueryAt(int32_t x, int32_t y) const {
    const TDeepView view = FMandelbrotPlotter->ShownFullView();
    const TSettingsStruct& s = FMandelbrotPlotter->ShownSettings();
    const mpfr_prec_t bits = DeepPrecision(view, s.Width, s.Height);
    TFinderQuery query;
    PixelPoint(view, s.Width, s.Height, x, y, bits, query.Re, query.Im);
    query.Radius = TMpReal(bits);
    // The radius is |XMax - XMin| * kSearchRadiusPixels / width: a view 3 wide over 600 pixels
    // gives 3 * 4 / 600 = 0.02. The absolute value keeps it from being negative when the bounds
    // are swapped.
    mpfr_sub(query.Radius.Get(), view.XMax.Get(), view.XMin.Get(), MPFR_RNDN);
    mpfr_abs(query.Radius.Get(), query.Radius.Get(), MPFR_RNDN);
    mpfr_mul_si(query.Radius.Get(), query.Radius.Get(), kSearchRadiusPixels, MPFR_RNDN);
    mpfr_div_si(query.Radius.Get(), query.Radius.Get(), std::max(s.Width, 1), MPFR_RNDN);
    return query;
}

// Checks the query, starts the search and leaves the rest to the callback, which either shows the
// failure or passes the found point to ShowFoundPoint or ZoomToFoundPoint.
void TF_MainForm::FindAt(TFinderUse use, int32_t x, int32_t y) {
    if (JuliaMode() || !FMandelbrotPlotter)
        return;
    const TFinderQuery query = FinderQueryAt(x, y);
    if (FinderInputProblem(query) != TFinderInputProblem::None) {
        ShowProgressNote(QStringLiteral("Nothing to find here: the point lies outside |c| <= 2"));
        return;
    }
    // Zooming to a minibrot and showing a period both search for a nucleus; they differ only in
    // what the callback does with it.
    const TFoundKind kind =
        use == TFinderUse::ZoomToMisiurewicz ? TFoundKind::Misiurewicz : TFoundKind::Nucleus;
    // `use` is captured by value, so the callback holds no reference to this call's locals.
    FFinder.Start(kind, query, [this, use](const TFinderOutcome& outcome) {
        Guarded([&] {
            if (!outcome.Found) {
                ShowProgressNote(Text("Nothing found: " + outcome.Failure));
                return;
            }
            if (use == TFinderUse::ShowPeriod)
                ShowFoundPoint(*outcome.Found);
            else
                ZoomToFoundPoint(*outcome.Found);
        });
    });
    UpdateProgress();
}

// Needs FMandelbrotPlotter: the number of decimals follows the pixel spacing of the picture now
// shown, so a deeper view prints a longer nucleus.
void TF_MainForm::ShowFoundPoint(const TFoundPoint& found) {
    const TSettingsStruct& s = FMandelbrotPlotter->ShownSettings();
    const TDeepView view = FMandelbrotPlotter->ShownFullView();
    // 64 bits are enough because only the size of the spacing counts. MPFR rounds the exact
    // difference of the two bounds, so close bounds do not lose it to cancellation.
    TMpReal spacing(64);
    mpfr_sub(spacing.Get(), view.XMax.Get(), view.XMin.Get(), MPFR_RNDN);
    mpfr_div_si(spacing.Get(), spacing.Get(), std::max(s.Width, 1), MPFR_RNDN);
    const int32_t decimals = DecimalsFor(spacing);
    std::string sign = " + ";
    // The sign is printed apart from the number, so the imaginary part is negated in a copy: -0.75
    // reads " - 0.75 i" rather than " + -0.75 i".
    TMpReal im = found.Im;
    if (mpfr_sgn(im.Get()) < 0) {
        sign = " - ";
        mpfr_neg(im.Get(), im.Get(), MPFR_RNDN);
    }
    ShowProgressNote(Text("Period " + std::to_string(found.Period) + ": nucleus " +
                          FixedText(found.Re, decimals) + sign + FixedText(im, decimals) +
                          " i, size " + ShortText(found.Size)),
                     kReadoutShown);
}

// Tests the mode and the plotter again, since either may differ from when FindAt started the
// search.
void TF_MainForm::ZoomToFoundPoint(const TFoundPoint& found) {
    TMandelbrotPlotter* plotter = FMandelbrotPlotter.get();
    if (JuliaMode() || !plotter)
        return;
    TImage* image = FUi->mDisplayImage;
    StopPicture(image);
    // Copied before SetPlaneView changes the plotter, because RenderChangedView needs the settings
    // of the view being left.
    const TSettingsStruct shown = plotter->ShownSettings();
    const int32_t width = plotter->Settings().Width;
    const int32_t height = plotter->Settings().Height;
    const TPlaneView exact =
        TPlaneView::Exact(DeepViewAround(found.Re, found.Im, FramingWidth(found), width, height));
    // A view that 80 bits resolve is an 80-bit view, as a drag would make it.
    plotter->SetPlaneView(
        exact.IsBeyondExtended(width, height)
            ? exact
            : TPlaneView::Extended(exact.XMin(), exact.YMin(), exact.XRange(), exact.YRange()));
    // The minibrot's surroundings need a limit beyond its period to show.
    const int32_t limit = FramingLimit(found, FDisplaySettings.Options.MaxIt);
    if (limit != FDisplaySettings.Options.MaxIt) {
        // `o` refers to the window's own settings, so the raised limit stays for later pictures.
        // The colour step, the edit field and the plotter are brought in line with it here.
        TOptionsStruct& o = FDisplaySettings.Options;
        o.MaxIt = limit;
        o.ItersPerColor = o.MaxIt / (kPaletteSize - 1);
        FUi->mMaxItJ->setText(QString::number(limit));
        plotter->ApplySettings(FDisplaySettings, false);
    }
    RenderChangedView(image, plotter, shown);
}

// The point is read from the Mandelbrot plotter before anything switches, and becomes the
// parameter of the Julia picture that replaces it.
void TF_MainForm::PickJuliaAt(int32_t x, int32_t y) {
    if (JuliaMode() || !FMandelbrotPlotter)
        return;
    const long double cReal = FMandelbrotPlotter->PixelToX(x);
    const long double cImag = FMandelbrotPlotter->PixelToY(y);
    if (!FJuliaPlotter)
        EnsureJuliaPlotter();
    StopPicture(FUi->mDisplayImage);
    {
        // Signals are blocked so that the button's handlers do not act on the switch; the steps
        // below do that work in their own order.
        const QSignalBlocker blocker(FUi->mRB_Julia);
        FUi->mRB_Julia->setChecked(true);
    }
    FJuliaPlotter->ApplySettings(FDisplaySettings, false);
    FJuliaPlotter->SetParameter(cReal, cImag);
    // The navigator marks the chosen point. It is repainted only when idle; a navigator still
    // rendering just gets the new point.
    if (FNaviPlotter) {
        FNaviPlotter->SetPickedPoint(cReal, cImag);
        if (!FNaviPlotter->IsRendering())
            FNaviPlotter->Paint(FUi->mOverviewImage);
    }
    // RememberView ignores a plotter that has rendered nothing, so it follows Render.
    FJuliaPlotter->Render(FUi->mDisplayImage);
    ShowDisplayStatus();
    RememberView(FUi->mDisplayImage);
    UpdateProgress();
}
