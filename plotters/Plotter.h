#pragma once

#include "Bitmap.h"
#include "Canvas.h"
#include "Colouring.h"
#include "DeepView.h"
#include "Image.h"
#include "PixelCalcThread.h"
#include "PlaneView.h"
#include "RenderPath.h"
#include "Settings.h"
#include "UiCall.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// The owner of one picture: its render bitmap, its settings, its latest render and the zoom drag.
// Every operation runs on the UI thread.
class TPlotter {
public:
    TPlotter(int32_t width, int32_t height);
    virtual ~TPlotter();
    TPlotter(const TPlotter&) = delete;
    TPlotter& operator=(const TPlotter&) = delete;

    // A new size replaces the bitmap; a render still writing into the old one is stopped first.
    void SetSize(int32_t width, int32_t height);
    virtual void SetView(long double xMin, long double yMin, long double xRange,
                         long double yRange);
    // Presents the picture in the image: the bitmap, or its recolouring (ShownColouring).
    virtual void Paint(TImage* image);
    // Starts a render presented in the image; refused silently while the current one runs.
    virtual void Render(TImage* image) = 0;

    void MouseDown(TImage* image, TMouseButton button, TShiftState shift, int32_t x, int32_t y);
    virtual void MouseMove(TImage* image, TShiftState shift, int32_t x, int32_t y);
    void MouseUp(TImage* image, TMouseButton button, TShiftState shift, int32_t x, int32_t y);

    // Takes the options (the palette shared by reference) and, with the flag, the view; never
    // the size.
    void ApplySettings(TSettingsStruct settings, bool withView);

    long double PixelToX(int32_t column) const;
    long double PixelToY(int32_t row) const;
    // Clamped to the int32 range; 0 where no pixel is defined (zero range).
    int32_t XToPixel(long double x) const;
    int32_t YToPixel(long double y) const;
    std::optional<int32_t> TryXToPixel(long double x) const;
    std::optional<int32_t> TryYToPixel(long double y) const;

    // Gradient colour of a bar column; leaves alpha untouched.
    void GetBarColor(int32_t index, int32_t limit, uint8_t& blue, uint8_t& green, uint8_t& red,
                     uint8_t& alpha) const;
    void PaintColorBar(TImage* image);

    // True while the latest render still has a running worker.
    bool IsRendering() const;
    // Once the latest render has ended: the error that stopped it short (a worker's, or the
    // deep build's), or null.
    std::exception_ptr RenderFailure() const;
    // Stops the running render, if any, and waits for it.
    void StopRender();

    // The settings of the picture on screen or being rendered: those of the latest accepted
    // render, or the current ones before the first.
    const TSettingsStruct& ShownSettings() const {
        return FRenderCount ? FShownSettings : FSettings;
    }
    // The picture order of the latest accepted render (its palette shared with the settings).
    const TPictureOrder& ShownOrder() const { return FShownOrder; }
    // Shared with every picture it renders, and with others of the same views (an export).
    const std::shared_ptr<TDeepReferenceCache>& DeepReferences() const { return FDeepReferences; }
    // The deep reference point offered to the next render (BuildDeepPicture's `keep`): by default
    // the reference of the last deep picture built, when it lasts, so that a wheel notch or a pan
    // keeps it while it lies in the view; this sets it instead (a view file's, a history entry's).
    void OfferReference(std::optional<TDeepPoint> point);
    // The point offered to the picture on screen or being rendered: with its view, what makes
    // the picture (a view file records it).
    const std::optional<TDeepPoint>& ShownReferenceOffer() const {
        return FShownOrder.FKeepReference;
    }
    // Every pixel's count of the latest render (Width per row), once it has finished whole:
    // every row done and no failure. Null otherwise (never rendered, running, stopped, failed).
    const std::vector<int32_t>* FinishedCounts() const;
    // Accepted renders so far, and when the latest one started.
    int64_t RenderCount() const { return FRenderCount; }
    std::chrono::steady_clock::time_point RenderStart() const { return FRenderStart; }
    // Redraws the bitmap as the picture it holds for the view `from` would look in the current
    // view (nearest pixel, grey where the old picture has nothing): a preview that the rows of
    // the next render overwrite. Only while no render runs; a bitmap never rendered stays as is.
    void MapPicture(const TSettingsStruct& from);

    // How the picture's counts become its colours; bands unless set. A render started with the
    // smooth colouring has its rows coloured smoothly by the workers, any other in bands; the
    // bitmap holds what the render wrote. A picture rendered whole is shown in the chosen
    // colouring, recoloured from its counts (and escape norms) where that differs from what the
    // render wrote (made when the render ends, or when chosen), while one whose rows are still
    // arriving, or that was stopped short, shows what the render wrote.
    //
    // The distance and slope colourings need each pixel's distance vector: a render started with
    // one of them chosen keeps its vectors (and only such a render: they cost time), and its
    // picture can then be recoloured in any colouring and shading; a picture without them keeps
    // what the render wrote until it is rendered again (NeedsShadingRender).
    void SetColouring(TColouring colouring) { FColouring = colouring; }
    TColouring Colouring() const { return FColouring; }
    // The settings of the shaded colourings; a picture that has its vectors is shown in them.
    void SetShading(const TShading& shading) { FShading = shading; }
    const TShading& Shading() const { return FShading; }
    // The colouring of the picture Paint shows (a black and white picture's is bands).
    TColouring ShownColouring() const;
    // The shading of the picture Paint shows, when ShownColouring is a shaded one.
    const TShading& ShownShading() const;
    // Every pixel's distance vector of the latest render (Width per row), once FinishedCounts is
    // not null and the render kept them; null otherwise.
    const std::vector<TDistanceVector>* FinishedVectors() const;
    // True when the chosen colouring is a shaded one that the coloured picture, rendered whole,
    // cannot show for want of its distance vectors, or when a render without them is running.
    bool NeedsShadingRender() const;
    // True when Paint shows the histogram colouring: chosen, for a coloured picture that its
    // render has finished whole (and no preview has taken the bitmap since).
    bool ShowsHistogram() const { return ShownColouring() == TColouring::Histogram; }
    // Once ShowsHistogram: the histogram of the picture's counts; null otherwise.
    std::shared_ptr<const THistogramColouring> ShownHistogram();
    // Every pixel's escape norm of the latest render (Width per row), once FinishedCounts is
    // not null; null otherwise.
    const std::vector<float>* FinishedNorms() const;
    // The picture Paint presents, without overlays (null when the bitmap was never rendered).
    QImage ShownPicture();

    // The current view; the settings' view fields hold its 80-bit numbers. Mandelbrot pictures
    // zoomed beyond what 80 bits resolve keep it at full precision: zooms whose result lies
    // below that threshold make it so; every 80-bit view change (SetView, ApplySettings with
    // the view) makes it an 80-bit view again.
    const TPlaneView& View() const { return FView; }
    void SetPlaneView(const TPlaneView& view);
    void SetDeepView(const TDeepView& view) { SetPlaneView(TPlaneView::Exact(view)); }
    // The view as the deep engine takes it: the full-precision view, or the 80-bit fields
    // exactly.
    TDeepView FullView() const { return FView.Rectangle(); }
    // Zooms to a rectangle of pixel coordinates (fractional; it may reach outside the picture)
    // at full precision, when the plotter keeps deep views and the result lies below the
    // threshold; false otherwise (nothing changed: the caller takes the 80-bit way).
    bool ZoomDeep(long double left, long double top, long double right, long double bottom);
    // Which engine renders a Mandelbrot picture; automatic by default.
    void SetEngine(TEngineChoice choice) { FEngine = choice; }
    TEngineChoice Engine() const { return FEngine; }
    // The view of the picture on screen or being rendered: that of the latest accepted render,
    // or the current one before the first.
    const TPlaneView& ShownView() const { return FRenderCount ? FShownView : FView; }
    // True when the deep engine computes the picture on screen or being rendered.
    bool ShowsDeepPicture() const { return FRenderCount && FShownDeep; }
    // The full-precision view of the picture on screen or being rendered, when the deep engine
    // computes it.
    std::optional<TDeepView> ShownDeepView() const;
    // The view of the picture on screen or being rendered as the deep engine takes it.
    TDeepView ShownFullView() const { return ShownView().Rectangle(); }

    // With square pixels on, the view widens or heightens around its centre to the picture's
    // shape before every render; off, the view stays as given.
    void SetSquarePixels(bool on) { FSquarePixels = on; }
    bool SquarePixels() const { return FSquarePixels; }
    // Fits the view to square pixels when that is on; true when the view changed.
    bool FitViewToPixels();

    const TSettingsStruct& Settings() const { return FSettings; }
    const TBitmap* Bitmap() const { return FBitmap.get(); }
    const TDisplayThread* DisplayThread() const { return FDisplayThread.get(); }
    bool Dragging() const { return FDragging; }
    const TRect& DragRect() const { return FDragRect; }

protected:
    // Common start of Render: false when refused; otherwise the old monitor is gone and the
    // render path's monitor of `order`, presented in the image, is in FDisplayThread, ready to
    // start.
    bool BeginRender(TImage* image, const TPictureOrder& order, bool notify = false,
                     TDoneCallback onDone = {});
    // Starts the prepared monitor; if the system refuses the thread, the monitor is dropped.
    void StartRender();
    void DrawDragRect(TImage* image);
    // Posts a call to the UI thread that is dropped if this plotter is gone by then.
    QObject* Context() const { return FContext.get(); }

    std::unique_ptr<TBitmap> FBitmap;
    TSettingsStruct FSettings;
    bool FDragging = false;
    TRect FDragRect;
    std::unique_ptr<TDisplayThread> FDisplayThread;
    bool FKeepsDeepViews = false;
    // Set when a render starts: whether the deep engine computes it.
    bool FShownDeep = false;

private:
    void ForgetRecolouring();
    // True when the bitmap holds the latest render's picture, finished whole.
    bool ShowsWholePicture() const;
    // The colouring the workers of the latest render gave its rows.
    TColouring RenderedColouring() const;
    // The shown picture when it is a recolouring of the counts: made when first wanted; null
    // when the bitmap is what is shown.
    const TBitmap* Recoloured();
    void Recolour(TColouring colouring, TBitmap& bitmap);
    // Posted behind the final picture of render number `render`: shows its recolouring when
    // the chosen colouring (or shading) differs from what the render wrote.
    void RenderEnded(TImage* image, int64_t render);

    std::unique_ptr<TCallReceiver> FContext;
    bool FRendered = false; // a render has started on the current bitmap
    TSettingsStruct FShownSettings;
    TPictureOrder FShownOrder;
    // The deep reference orbits of this plotter's last pictures: Back, a resize or a move that
    // keeps the reference point takes one instead of computing it again.
    std::shared_ptr<TDeepReferenceCache> FDeepReferences = std::make_shared<TDeepReferenceCache>();
    std::optional<TDeepPoint> FReferenceOffer;
    bool FReferenceOfferSet = false; // by OfferReference, for the next render
    // The latest render's counts, written by its workers; read only once they have finished.
    std::vector<int32_t> FCounts;
    std::vector<float> FNorms;
    // Only for a render with a shaded colouring chosen; empty otherwise.
    std::vector<TDistanceVector> FVectors;
    TColouring FColouring = TColouring::Bands;
    TShading FShading;
    // Set when MapPicture puts a preview in the bitmap; cleared when a render starts.
    bool FPreviewInBitmap = false;
    // The histogram of the latest render, and its picture recoloured (in FRecolouredAs), made
    // once shown; dropped when a render starts or the size changes.
    std::shared_ptr<const THistogramColouring> FHistogram;
    std::unique_ptr<TBitmap> FRecoloured;
    TColouring FRecolouredAs = TColouring::Bands;
    TShading FRecolouredShading;
    int64_t FRenderCount = 0;
    std::chrono::steady_clock::time_point FRenderStart;
    TPlaneView FView;
    TPlaneView FShownView;
    TEngineChoice FEngine = TEngineChoice::Auto;
    bool FSquarePixels = false;
};
