#pragma once

#include "Bitmap.h"
#include "DeepReferenceCache.h"
#include "DeepView.h"
#include "PictureSink.h"
#include "PixelCalcThread.h"
#include "PlaneView.h"
#include "Settings.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

// One picture to render: the settings the workers take (size, options and the 80-bit view),
// the set, and for a Mandelbrot picture the view at full precision where it holds more than the
// 80-bit fields.
struct TPictureOrder {
    TSettingsStruct FSettings;
    bool FJulia = false;
    long double FCReal = 0;
    long double FCImag = 0;
    // None: the 80-bit view XMin .. XMin + XRange, YMin .. YMin + YRange, exactly.
    std::optional<TDeepView> FExactView;
    TEngineChoice FEngine = TEngineChoice::Auto;
    // How the workers colour the rows: bands, or smooth (a histogram is coloured after the
    // render, from all the counts).
    TColouring FColouring = TColouring::Bands;
    TShading FShading;
    // Where the deep engine takes reference orbits from and keeps them, shared by the pictures
    // that follow one another (null: each picture computes its own).
    std::shared_ptr<TDeepReferenceCache> FReferences;
    // A deep reference point kept from an earlier picture, offered to this one (BuildDeepPicture
    // takes it where it lies in the view and lasts).
    std::optional<TDeepPoint> FKeepReference;
};

// The 80-bit view fields of the settings set to the rectangle, each rounded to nearest (the
// ranges taken from the exact differences).
void SetExtendedView(TSettingsStruct& s, const TDeepView& view);

// The full-precision view of the order.
TDeepView FullViewOf(const TPictureOrder& order);
// The engine choice of every picture: the deep engine for a Mandelbrot picture when asked for,
// or, automatically, when its view is beyond what 80 bits resolve at its size.
bool UsesDeepEngine(const TPictureOrder& order);

// The monitor of a render of `order` into `bitmap`, presented in `sink` (null: nothing is
// presented), prepared and not started. The deep engine's data, when it computes the picture, is
// built by the monitor before its workers start. `counts`, when not null, receives every
// pixel's count (Width per row), and `norms`, when not null, its escape norm (|z|^2 past the
// radius, 0 for a pixel that does not escape), and `vectors`, when not null, its distance vector
// (DistanceEstimate.h). `onDone` is called at the end of a render when `notify` is set.
std::unique_ptr<TDisplayThread> CreateRenderMonitor(const TPictureOrder& order, TPictureSink* sink,
                                                    TBitmap* bitmap, int32_t* counts = nullptr,
                                                    bool notify = false, TDoneCallback onDone = {},
                                                    float* norms = nullptr,
                                                    TDistanceVector* vectors = nullptr);

// Not every row was rendered although nothing failed: the system started fewer worker threads
// than the render needed and the monitor could not do their rows.
class ERenderIncomplete : public std::runtime_error {
public:
    ERenderIncomplete(int64_t rowsDone, int64_t rowsTotal, int32_t workers);
    int64_t FRowsDone;
    int64_t FRowsTotal;
    int32_t FWorkers;
};

// Once the monitor has finished: the error that ended a worker or the monitor itself (the deep
// build's), or null.
std::exception_ptr RenderFailure(const TDisplayThread& monitor);

// Called on the rendering thread: once at the start, then a few times a second.
using TProgressCallback =
    std::function<void(int64_t rowsDone, int64_t rowsTotal, double elapsedSeconds)>;
// Asked for while the render runs; true stops it.
using TStopCheck = std::function<bool()>;

// The render was stopped by its stop check.
class ERenderStopped : public std::runtime_error {
public:
    ERenderStopped() : std::runtime_error("the render was stopped") {}
};

struct TRenderOutcome {
    int64_t FIterations = 0;     // the sum of all pixels' counts
    double FSeconds = 0;         // from the start until the last worker finished
    int32_t FWorkersRunHere = 0; // workers without a thread of their own (rows done all the same)
};

// Renders `order` into `bitmap` (already of the order's size) on worker threads, presenting
// nothing, and waits for the end on this thread. Throws ERenderStopped when stopped, what
// RenderFailure gives, and ERenderIncomplete when rows are missing all the same.
TRenderOutcome RenderToEnd(const TPictureOrder& order, TBitmap& bitmap, int32_t* counts,
                           const TProgressCallback& onProgress, const TStopCheck& stopRequested,
                           float* norms = nullptr, TDistanceVector* vectors = nullptr);
