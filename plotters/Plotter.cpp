/*
 * Runs one picture at a time through a render monitor, keeps the counts, norms and distance
 * vectors its workers leave behind, and recolours the finished picture from them without iterating
 * again. BeginRender prepares the buffers and creates the monitor, StartRender sets it going, and
 * RenderEnded returns through a posted call to repaint where the chosen colouring differs from the
 * drawn one. FSettings and FView describe the next picture, while FShownOrder, FShownSettings and
 * FShownView describe the one last ordered, so questions about the screen go to the second group.
 * Mouse drags end in a new view, in long double or, where that is too coarse, in MPFR numbers.
 */
#include "Plotter.h"

#include "DeepKernel.h"
#include "Gradient.h"
#include "PlaneMapping.h"
#include "RowColoring.h"

#include <QPointer>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

TPlotter::TPlotter(int32_t width, int32_t height) : FContext(std::make_unique<TCallReceiver>()) {
    SetSize(width, height);
    FSettings.Options.Colored = true;
    FSettings.Options.MaxIt = 500;
    FSettings.Options.Colors = MakeDefaultPalette();
    // Derived from MaxIt, so it has to follow that assignment; the division drops the remainder.
    FSettings.Options.ItersPerColor = FSettings.Options.MaxIt / (kPaletteSize - 1);
    FSettings.Options.PaintSP = false;
    FSettings.Options.PaintCircles = false;
    FSettings.Options.ProcessorCount = 0;
}

TPlotter::~TPlotter() {
    // Shutdown order: the render stops before the bitmap and the context go.
    StopRender();
}

// An unchanged size keeps the picture and any running render. Otherwise the render must stop
// before FBitmap is replaced, because the monitor holds a raw pointer to the bitmap. With
// FRendered cleared, ShownPicture answers a blank image until the next BeginRender.
void TPlotter::SetSize(int32_t width, int32_t height) {
    if (width == FSettings.Width && height == FSettings.Height)
        return;
    StopRender();
    FSettings.Width = width;
    FSettings.Height = height;
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(TPixelFormat::pf32bit);
    bitmap->SetWidth(width);
    bitmap->SetHeight(height);
    FBitmap = std::move(bitmap);
    FRendered = false;
    ForgetRecolouring();
}

void TPlotter::SetView(long double xMin, long double yMin, long double xRange, long double yRange) {
    SetPlaneView(TPlaneView::Extended(xMin, yMin, xRange, yRange));
}

// FView keeps the view in its own precision and FSettings receives its bounds; setting both here
// keeps the two in step.
void TPlotter::SetPlaneView(const TPlaneView& view) {
    FView = view;
    FView.ApplyTo(FSettings);
}

void TPlotter::Paint(TImage* image) { image->SetPicture(ShownPicture()); }

QImage TPlotter::ShownPicture() {
    // A bitmap no render has written is shown blank, not as its zero (black) bytes.
    if (!FBitmap || !FRendered)
        return {};
    if (const TBitmap* recoloured = Recoloured())
        return TImage::CopyOf(*recoloured);
    // Workers may still be writing rows into this bitmap, so the copy takes the row lock. The
    // recoloured bitmap above is written by this object alone and needs none.
    return TImage::CopyOf(*FBitmap, &ScanlineLock());
}

// What the workers really drew: an ordered smooth or shaded colouring counts only if the options
// let it apply, and everything else came out as bands. A chosen histogram was already ordered as
// bands by BeginRender.
TColouring TPlotter::RenderedColouring() const {
    const TColouring ordered = FShownOrder.FColouring;
    const TOptionsStruct& o = FShownOrder.FSettings.Options;
    return ColoursSmoothly(ordered, o) || ColoursByShading(ordered, o) ? ordered
                                                                       : TColouring::Bands;
}

// Tells whether the bitmap and the counts belong together and are complete. They do not after
// MapPicture has put a preview into the bitmap, after SetSize has made a new one, or when the
// render is running, was stopped early or failed.
bool TPlotter::ShowsWholePicture() const {
    const TSettingsStruct& s = FShownOrder.FSettings;
    return FBitmap && FRendered && !FPreviewInBitmap && FBitmap->Width() == s.Width &&
           FBitmap->Height() == s.Height && FinishedCounts();
}

// The chosen colouring where the finished data can produce it, else the one the workers drew.
// Shading needs the distance vectors, which a render gathers only if a shaded colouring was chosen
// when it began.
TColouring TPlotter::ShownColouring() const {
    const TSettingsStruct& s = FShownOrder.FSettings;
    if (!ShowsWholePicture() || !s.Options.Colored)
        return RenderedColouring();
    if (ColoursByShading(FColouring, s.Options) && !FinishedVectors())
        return RenderedColouring();
    return FColouring;
}

const TShading& TPlotter::ShownShading() const {
    return ShowsWholePicture() && FinishedVectors() ? FShading : FShownOrder.FShading;
}

const std::vector<TDistanceVector>* TPlotter::FinishedVectors() const {
    return FinishedCounts() && !FVectors.empty() ? &FVectors : nullptr;
}

// True when the chosen shading cannot come from the data at hand. For example, a picture rendered
// as Smooth has no vectors; choosing Slope leaves ShownColouring at Smooth, so a new render is
// needed. While a render without vectors is still running the answer is already true, but a
// stopped render or a preview gives false.
bool TPlotter::NeedsShadingRender() const {
    const TOptionsStruct& o = FShownOrder.FSettings.Options;
    if (!FRenderCount || !ColoursByShading(FColouring, o) || !FVectors.empty())
        return false;
    return IsRendering() ||
           (ShownColouring() != FColouring && FinishedCounts() && !FPreviewInBitmap);
}

std::shared_ptr<const THistogramColouring> TPlotter::ShownHistogram() {
    if (!ShowsHistogram())
        return nullptr;
    // Built at the first request and kept until ForgetRecolouring, since it reads all counts of
    // the picture.
    if (!FHistogram) {
        const TOptionsStruct& o = FShownOrder.FSettings.Options;
        FHistogram = std::make_shared<const THistogramColouring>(FCounts.data(), FCounts.size(),
                                                                 o.MaxIt, o.Colors);
    }
    return FHistogram;
}

const std::vector<float>* TPlotter::FinishedNorms() const {
    return FinishedCounts() ? &FNorms : nullptr;
}

// Returns null when the bitmap already has the right colours, so callers fall back to FBitmap. The
// pointer stays owned here and lasts until the next recolouring or ForgetRecolouring.
const TBitmap* TPlotter::Recoloured() {
    // Only the counts of a finished picture are read; one still rendering shows what it wrote.
    if (!ShowsWholePicture())
        return nullptr;
    const TColouring shown = ShownColouring();
    const TOptionsStruct& o = FShownOrder.FSettings.Options;
    const bool shaded = ColoursByShading(shown, o);
    if (shown == RenderedColouring() && (!shaded || FShading == FShownOrder.FShading))
        return nullptr;
    // The cached bitmap is reused while the colouring is the same; a changed FShading matters only
    // to the shaded colourings, so it does not discard a smooth or histogram picture.
    if (!FRecoloured || FRecolouredAs != shown || (shaded && FRecolouredShading != FShading)) {
        auto bitmap = std::make_unique<TBitmap>(FBitmap->Width(), FBitmap->Height());
        Recolour(shown, *bitmap);
        FRecoloured = std::move(bitmap);
        FRecolouredAs = shown;
        FRecolouredShading = FShading;
    }
    return FRecoloured.get();
}

void TPlotter::Recolour(TColouring colouring, TBitmap& bitmap) {
    const TSettingsStruct& s = FShownOrder.FSettings;
    const TOptionsStruct& o = s.Options;
    switch (colouring) {
    case TColouring::Histogram: ShownHistogram()->Paint(FCounts.data(), bitmap); return;
    case TColouring::Smooth:
        ColourSmoothly(FCounts.data(), FNorms.data(), o.MaxIt, o.ItersPerColor, o.Colors, bitmap);
        return;
    case TColouring::Distance:
    case TColouring::Slope:
        ColourByShading(FCounts.data(), FNorms.data(), FVectors.data(), o.MaxIt, o.ItersPerColor,
                        o.Colors, colouring, FShading, bitmap);
        return;
    case TColouring::Bands: break;
    }
    // The workers' own colouring of the counts, and so their bytes.
    TRowColoring rows(o);
    for (int32_t row = 0; row < s.Height; ++row) {
        const int32_t* counts =
            FCounts.data() + static_cast<size_t>(row) * static_cast<size_t>(s.Width);
        // The rows must go through the same function the workers used for this kind of set, which
        // the order on screen decides, not the current settings.
        if (FShownOrder.FJulia)
            rows.JuliaRow(counts, s.Width, bitmap.ScanLine(row));
        else
            rows.MandelbrotRow(counts, s.Width, bitmap.ScanLine(row));
    }
}

// Both caches are derived from the counts, so this must run whenever the counts or the bitmap are
// replaced, as SetSize and BeginRender do.
void TPlotter::ForgetRecolouring() {
    FHistogram.reset();
    FRecoloured.reset();
}

// Arrives through the event loop, possibly after a newer render has begun; the render number
// filters out such a late call. A repaint is needed only when the colours differ from the workers'
// own, as for a histogram whose rows were drawn as bands.
void TPlotter::RenderEnded(TImage* image, int64_t render) {
    if (render == FRenderCount && Recoloured())
        Paint(image);
}

bool TPlotter::IsRendering() const { return FDisplayThread && !FDisplayThread->IsFinished(); }

// Dropping the monitor also makes FinishedCounts answer null, even for a picture that was
// complete, so no recolouring is possible until another render finishes.
void TPlotter::StopRender() {
    if (FDisplayThread)
        FDisplayThread->Stop();
    FDisplayThread.reset();
}

std::exception_ptr TPlotter::RenderFailure() const {
    if (!FDisplayThread || !FDisplayThread->IsFinished())
        return nullptr;
    return ::RenderFailure(*FDisplayThread);
}

// A stopped render also counts as finished, which is why the rows done are compared with the
// height: 300 of 600 rows gives null.
const std::vector<int32_t>* TPlotter::FinishedCounts() const {
    // IsFinished reads each worker's running flag under its lock, after which its counts are
    // all written.
    if (!FDisplayThread || !FDisplayThread->IsFinished() || ::RenderFailure(*FDisplayThread) ||
        FDisplayThread->RowsDone() < FShownOrder.FSettings.Height)
        return nullptr;
    return &FCounts;
}

// An empty point is an offer too, meaning that no reference is to be kept. The separate flag tells
// it from no offer at all, in which case BeginRender takes the reference of the previous deep
// picture.
void TPlotter::OfferReference(std::optional<TDeepPoint> point) {
    FReferenceOffer = std::move(point);
    FReferenceOfferSet = true;
}

// Prepares a render without starting it: StartRender must follow. While another render runs it
// returns false and changes nothing.
bool TPlotter::BeginRender(TImage* image, const TPictureOrder& order, bool notify,
                           TDoneCallback onDone) {
    if (IsRendering())
        return false;
    // The previous monitor owns the deep picture's data, so its reference point is copied out
    // before the reset below.
    if (!FReferenceOfferSet && FDisplayThread)
        if (const auto deep = FDisplayThread->DeepPicture())
            FReferenceOffer =
                deep->FReferenceLasts ? std::optional(deep->FReferencePoint) : std::nullopt;
    // An explicit offer serves one render; the next one looks at its predecessor again unless
    // OfferReference is called anew.
    FReferenceOfferSet = false;
    FDisplayThread.reset(); // waits for the finished monitor's last steps
    if (!FBitmap)
        FBitmap = std::make_unique<TBitmap>();
    const size_t pixels = static_cast<size_t>(std::max(order.FSettings.Width, 0)) *
                          static_cast<size_t>(std::max(order.FSettings.Height, 0));
    // The buffers may be reallocated here, so this has to come after the old monitor is gone,
    // whose workers wrote into them.
    FCounts.assign(pixels, 0);
    FNorms.assign(pixels, 0.0F);
    // The workers colour the rows smoothly or shaded when that is chosen; the histogram needs
    // all counts.
    TPictureOrder ordered = order;
    ordered.FColouring = FColouring == TColouring::Histogram ? TColouring::Bands : FColouring;
    ordered.FShading = FShading;
    ordered.FReferences = FDeepReferences;
    ordered.FKeepReference = FReferenceOffer;
    if (ColoursByShading(FColouring, order.FSettings.Options))
        FVectors.assign(pixels, {});
    else
        FVectors = {}; // the memory too
    ForgetRecolouring();
    FPreviewInBitmap = false;
    // Every render calls back at its end, behind its final picture; the caller's callback only
    // when asked for.
    const int64_t render = FRenderCount + 1;
    QPointer<TImage> target(image);
    auto ended = [this, context = Context(), target, render, notify,
                  onDone = std::move(onDone)](TPictureSink* sink) {
        if (notify && onDone)
            onDone(sink);
        // The repaint is posted to the plotter's context, where it runs from the event loop. It is
        // dropped if the context has gone, and the guarded pointer covers an image destroyed in
        // the meantime.
        PostCall(context, [this, target, render] {
            if (target)
                RenderEnded(target.data(), render);
        });
    };
    // The monitor gets raw pointers into the bitmap, counts, norms and vectors. None of them may
    // be resized or replaced until the monitor has been stopped or has finished.
    FDisplayThread =
        CreateRenderMonitor(ordered, image, FBitmap.get(), FCounts.data(), true, std::move(ended),
                            FNorms.data(), FVectors.empty() ? nullptr : FVectors.data());
    FRendered = true;
    // Snapshots of what was ordered: later changes to FSettings, FView or FColouring must not
    // alter how the counts of this picture are read.
    FShownOrder = ordered;
    FShownSettings = FSettings;
    FShownView = FView;
    ++FRenderCount;
    FRenderStart = std::chrono::steady_clock::now();
    return true;
}

// Call only after BeginRender has answered true, since that creates the monitor resumed here. A
// failure to start is passed on to the caller.
void TPlotter::StartRender() {
    try {
        FDisplayThread->Resume();
    } catch (...) {
        // A monitor that never started would count as rendering for ever.
        FDisplayThread.reset();
        throw;
    }
}

void TPlotter::MapPicture(const TSettingsStruct& from) {
    if (!FBitmap || !FRendered || IsRendering())
        return;
    const int32_t width = FBitmap->Width();
    const int32_t height = FBitmap->Height();
    if (width <= 0 || height <= 0)
        return;
    // Plain double arithmetic: the preview only has to look right, the render is exact.
    const double oldXStep = static_cast<double>(from.XRange) / width;
    const double oldYStep = static_cast<double>(from.YRange) / height;
    const double xStep = static_cast<double>(FSettings.XRange) / width;
    const double yStep = static_cast<double>(FSettings.YRange) / height;
    const double oldTop = static_cast<double>(from.YMin) + static_cast<double>(from.YRange);
    const double top = static_cast<double>(FSettings.YMin) + static_cast<double>(FSettings.YRange);
    // Nearest old pixel, or -1 outside the picture. A position of exactly -0.5 is accepted but
    // lround gives -1, so the clamp brings it back to 0. Values that are not finite are refused
    // before the conversion to an integer, which could not hold them.
    const auto sourceIndex = [](double position, int32_t limit) -> int32_t {
        if (!std::isfinite(position) || position < -0.5 || position >= limit - 0.5)
            return -1;
        return std::clamp(static_cast<int32_t>(std::lround(position)), 0, limit - 1);
    };
    std::vector<int32_t> columns(static_cast<size_t>(width));
    for (int32_t column = 0; column < width; ++column) {
        const double x = static_cast<double>(FSettings.XMin) + xStep * column;
        columns[static_cast<size_t>(column)] =
            oldXStep == 0 ? -1
                          : sourceIndex((x - static_cast<double>(from.XMin)) / oldXStep, width);
    }
    // The preview is of the picture as shown.
    const TBitmap* recoloured = Recoloured();
    const TBitmap& shown = recoloured ? *recoloured : *FBitmap;
    std::lock_guard lock(ScanlineLock());
    // Source and target can be the same bitmap, so the old pixels are copied out first; otherwise
    // rows already overwritten would be read again.
    const std::vector<uint8_t> old(shown.Bits(), shown.Bits() + shown.SizeBytes());
    const size_t rowBytes = FBitmap->RowBytes();
    static constexpr uint8_t kGrey[4] = {0xC0, 0xC0, 0xC0, 0};
    for (int32_t row = 0; row < height; ++row) {
        // Row 0 is the top of the picture while y grows upwards, so rows are measured down from
        // the upper edge in both views.
        const double y = top - yStep * row;
        const int32_t oldRow = oldYStep == 0 ? -1 : sourceIndex((oldTop - y) / oldYStep, height);
        uint8_t* target = FBitmap->ScanLine(row);
        for (int32_t column = 0; column < width; ++column) {
            const int32_t oldColumn = columns[static_cast<size_t>(column)];
            const uint8_t* source = oldRow < 0 || oldColumn < 0
                                        ? kGrey
                                        : old.data() + rowBytes * static_cast<size_t>(oldRow) +
                                              4 * static_cast<size_t>(oldColumn);
            std::memcpy(target + 4 * static_cast<size_t>(column), source, 4);
        }
    }
    // From here the bitmap no longer matches the counts. The flag keeps ShowsWholePicture false,
    // and so prevents recolouring, until BeginRender clears it.
    FPreviewInBitmap = true;
}

void TPlotter::MouseDown(TImage*, TMouseButton button, TShiftState, int32_t x, int32_t y) {
    if (FDragging || button != TMouseButton::mbLeft)
        return;
    if (IsRendering())
        return;
    FDragRect = TRect{x, y, x, y};
    FDragging = true;
}

// The pen combines with the pixels below it, so drawing the same rectangle a second time removes
// it. Each change of FDragRect during a drag therefore sits between two calls, the first to erase
// and the second to draw.
void TPlotter::DrawDragRect(TImage* image) {
    TCanvas& canvas = image->Canvas();
    canvas.Pen.Mode = TPenMode::pmNotXor;
    canvas.Pen.Style = TPenStyle::psDashDot;
    canvas.Pen.Color = clBlack;
    canvas.Brush.Style = TBrushStyle::bsClear;
    canvas.Rectangle(FDragRect);
}

void TPlotter::MouseMove(TImage* image, TShiftState, int32_t x, int32_t) {
    if (!FDragging)
        return;
    DrawDragRect(image);
    FDragRect.Right = x;
    // The height follows the width in the proportions of the image control, sign included.
    const int64_t product = (static_cast<int64_t>(x) - FDragRect.Left) * image->ImageHeight();
    const int32_t imageWidth = image->ImageWidth();
    if (imageWidth != 0) {
        const long double bottom = static_cast<long double>(product) / imageWidth +
                                   static_cast<long double>(FDragRect.Top);
        // A bottom that does not fit 32 bits falls back to Top, a flat rectangle that MouseUp then
        // ignores.
        FDragRect.Bottom = RoundToInt32(bottom).value_or(FDragRect.Top);
    } else {
        FDragRect.Bottom = FDragRect.Top;
    }
    DrawDragRect(image);
}

void TPlotter::MouseUp(TImage* image, TMouseButton, TShiftState, int32_t, int32_t) {
    if (!FDragging)
        return;
    FDragging = false;
    DrawDragRect(image);
    // Sorting is done on a copy: FDragRect keeps its Left and Top as the corner where the drag
    // began.
    TRect r = FDragRect;
    // A drag under 4 pixels in either direction counts as a click and changes no view.
    if (std::abs(static_cast<int64_t>(r.Left) - r.Right) < 4 ||
        std::abs(static_cast<int64_t>(r.Top) - r.Bottom) < 4)
        return;
    if (r.Right < r.Left)
        std::swap(r.Left, r.Right);
    if (r.Bottom < r.Top)
        std::swap(r.Top, r.Bottom);
    if (ZoomDeep(r.Left, r.Top, r.Right, r.Bottom)) {
        Render(image);
        return;
    }
    // All four bounds are converted before SetView, because the conversions read the FSettings
    // that SetView changes. The lower y comes from the bottom row, as rows run downwards.
    const long double x0 = PixelToX(r.Left);
    const long double y0 = PixelToY(r.Bottom);
    const long double x1 = PixelToX(r.Right);
    const long double y1 = PixelToY(r.Top);
    SetView(x0, y0, x1 - x0, y1 - y0);
    Render(image);
}

// Takes over the options and, if asked, the view. The width and height in `settings` are not
// applied to the plotter, as a new size needs the new bitmap SetSize makes.
void TPlotter::ApplySettings(TSettingsStruct settings, bool withView) {
    FSettings.Options = settings.Options;
    if (withView)
        SetPlaneView(TPlaneView::Of(settings));
}

long double TPlotter::PixelToX(int32_t column) const { return ::PixelToX(FSettings, column); }
long double TPlotter::PixelToY(int32_t row) const { return ::PixelToY(FSettings, row); }

std::optional<int32_t> TPlotter::TryXToPixel(long double x) const {
    return ::TryXToPixel(FSettings, x);
}

std::optional<int32_t> TPlotter::TryYToPixel(long double y) const {
    return ::TryYToPixel(FSettings, y);
}

namespace {

// Where no pixel number exists, the sign of `direction` picks the end of the 32-bit range; zero or
// NaN gives 0.
int32_t Clamped(std::optional<int32_t> pixel, long double direction) {
    if (pixel)
        return *pixel;
    if (std::isnan(direction) || direction == 0)
        return 0;
    return direction > 0 ? std::numeric_limits<int32_t>::max()
                         : std::numeric_limits<int32_t>::min();
}

} // namespace

int32_t TPlotter::XToPixel(long double x) const {
    // Multiplying by the range gives the same sign as dividing by it, so a mirrored view works and
    // a zero range yields 0 without a division.
    return Clamped(TryXToPixel(x), (x - FSettings.XMin) * FSettings.XRange);
}

int32_t TPlotter::YToPixel(long double y) const {
    // Negated because rows grow downwards: a point far above the view ends at the smallest row
    // number.
    return Clamped(TryYToPixel(y), -(y - FSettings.YMin) * FSettings.YRange);
}

void TPlotter::GetBarColor(int32_t index, int32_t limit, uint8_t& blue, uint8_t& green,
                           uint8_t& red, uint8_t&) const {
    const TOptionsStruct& o = FSettings.Options;
    const TGradientColor color = GradientColor(index, limit, o.ItersPerColor, o.Colors);
    blue = color.Blue;
    green = color.Green;
    red = color.Red;
}

void TPlotter::PaintColorBar(TImage* image) {
    const int32_t width = image->ImageWidth();
    const int32_t height = image->ImageHeight();
    const int32_t saved = FSettings.Options.ItersPerColor;
    // Restored however the painting ends.
    struct TRestore {
        int32_t& Field;
        int32_t Value;
        ~TRestore() { Field = Value; }
    } restore{FSettings.Options.ItersPerColor, saved};
    // GetBarColor reads this field, so it is set for the time of the painting to spread the
    // palette over the bar's width instead of over iterations.
    FSettings.Options.ItersPerColor = width / (kPaletteSize - 1);

    TBitmap bar(width, height);
    // Every row of the bar is alike, so one is computed and copied. Its fourth bytes stay 0, since
    // GetBarColor leaves that argument alone.
    std::vector<uint8_t> row(static_cast<size_t>(std::max(width, 0)) * 4, 0);
    for (int32_t i = 0; i < width; ++i) {
        uint8_t* pixel = row.data() + 4 * static_cast<size_t>(i);
        GetBarColor(i, width, pixel[0], pixel[1], pixel[2], pixel[3]);
    }
    for (int32_t y = 0; y < height; ++y)
        std::copy(row.begin(), row.end(), bar.ScanLine(y));
    image->Present(bar);
}

// ---- full-precision views ----

namespace {

// Bits that hold a long double's value exactly, and the sum or difference of two of them.
constexpr mpfr_prec_t kExactBits = 64;

TMpReal Exactly(long double value, mpfr_prec_t bits = kExactBits) {
    TMpReal result(bits);
    mpfr_set_ld(result.Get(), value, MPFR_RNDN);
    return result;
}

// The plane coordinate of a fractional pixel position between `low` (at 0) and `high` (at
// `size`), at `bits`.
TMpReal Along(const TMpReal& low, const TMpReal& high, long double position, int32_t size,
              mpfr_prec_t bits) {
    TMpReal result(bits);
    // `high` may be the smaller number, which is how rows are mapped: from YMax = 1 to YMin = -1
    // over 600 rows, position 450 gives 1 + (-2) * 0.75 = -0.5.
    mpfr_sub(result.Get(), high.Get(), low.Get(), MPFR_RNDN);
    TMpReal share = Exactly(position, bits);
    // A size of zero or less is taken as 1, which avoids a division by zero.
    mpfr_div_si(share.Get(), share.Get(), std::max(size, 1), MPFR_RNDN);
    mpfr_mul(result.Get(), result.Get(), share.Get(), MPFR_RNDN);
    mpfr_add(result.Get(), result.Get(), low.Get(), MPFR_RNDN);
    return result;
}

} // namespace

std::optional<TDeepView> TPlotter::ShownDeepView() const {
    if (!ShowsDeepPicture())
        return std::nullopt;
    return FShownView.Rectangle();
}

// Answers true only if a fitted view was set; otherwise the view stays as it was.
bool TPlotter::FitViewToPixels() {
    if (!FSquarePixels)
        return false;
    TMpReal square(2);
    mpfr_set_ui(square.Get(), 1, MPFR_RNDN);
    const auto fitted = WidenToPixelShape(FullView(), FSettings.Width, FSettings.Height, square);
    if (!fitted)
        return false;
    const TPlaneView exact = TPlaneView::Exact(*fitted);
    // An 80-bit view stays one: the fitted rectangle rounded.
    SetPlaneView(FView.IsExact() ? exact
                                 : TPlaneView::Extended(exact.XMin(), exact.YMin(), exact.XRange(),
                                                        exact.YRange()));
    return true;
}

// Answers false, leaving the view alone, when deep views are not kept, the picture has no size or
// long double still resolves the new view; MouseUp then zooms in long double.
bool TPlotter::ZoomDeep(long double left, long double top, long double right, long double bottom) {
    if (!FKeepsDeepViews || FSettings.Width <= 0 || FSettings.Height <= 0)
        return false;
    const TDeepView from = FullView();
    // The pixel positions are 64-bit values: the new bounds need the old bits and theirs.
    const mpfr_prec_t bits =
        std::max(DeepPrecision(from, FSettings.Width, FSettings.Height), from.XMin.Precision()) +
        2 * kExactBits;
    TDeepView to{Along(from.XMin, from.XMax, left, FSettings.Width, bits),
                 Along(from.YMax, from.YMin, bottom, FSettings.Height, bits),
                 Along(from.XMin, from.XMax, right, FSettings.Width, bits),
                 Along(from.YMax, from.YMin, top, FSettings.Height, bits)};
    if (!IsBeyondExtended(to, FSettings.Width, FSettings.Height))
        return false;
    // Kept at the bits the new view needs, with room for further zooms' arithmetic.
    const mpfr_prec_t kept = DeepPrecision(to, FSettings.Width, FSettings.Height) + kExactBits;
    // Without this rounding each zoom would start from the precision of the last and add another
    // 128 bits, so the numbers would grow with every zoom whatever the view needs.
    for (TMpReal* bound : {&to.XMin, &to.YMin, &to.XMax, &to.YMax})
        mpfr_prec_round(bound->Get(), kept, MPFR_RNDN);
    SetDeepView(to);
    return true;
}
