#pragma once

#include "Colouring.h"
#include "PictureFile.h"
#include "RenderPath.h"

#include <QDialog>

#include <algorithm>

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class QComboBox;
class QRadioButton;
class QSpinBox;

// What "Export Picture..." asks for.
struct TExportChoice {
    int32_t FWidth = 0;
    int32_t FHeight = 0;
    TPictureFormat FFormat = TPictureFormat::Png;
    // Widen the view so that its pixels keep the display's shape; false: stretch it to the size.
    bool FKeepAspect = false;
    // Samples a side per pixel, averaged in linear light; 1: one sample.
    int32_t FSupersample = 1;
};

// The size and format dialog, started at the given size, PNG and the view's aspect kept.
class TExportDialog : public QDialog {
public:
    TExportDialog(QWidget* parent, int32_t width, int32_t height);
    TExportChoice Choice() const;

private:
    QSpinBox* FWidth;
    QSpinBox* FHeight;
    QComboBox* FFormat;
    QRadioButton* FKeepAspect;
    QComboBox* FSupersample;
};

// Runs the dialog; nothing when the user cancels. Tests install a handler instead.
std::optional<TExportChoice> ExecuteExportDialog(QWidget* parent, int32_t width, int32_t height);
using TExportDialogHandler = std::function<std::optional<TExportChoice>(int32_t, int32_t)>;
void SetExportDialogHandler(TExportDialogHandler handler);

// The save dialog's filter and extension for a format, e.g. "PNG picture|*.png" and "png".
std::string ExportFilter(TPictureFormat format);
std::string ExportExtension(TPictureFormat format);
// The chosen file name made to name the format: another picture format's extension is replaced
// (case aside), any other name gets the format's extension added.
std::string WithExportExtension(const std::string& path, TPictureFormat format);

// One picture rendered with the workers and written on a thread of its own, beside whatever the
// window shows: it has its own bitmap and its own copy of the palette.
class TPictureExport {
public:
    struct TJob {
        TPictureOrder FOrder;
        std::string FPath;
        TPictureFormat FFormat = TPictureFormat::Png;
        std::string FViewText; // kept in a PNG's text chunk or an EXR's header
        // The order is rendered this many times as wide and high and box-filtered to its size.
        int32_t FSupersample = 1;
        // The histogram is of the picture as rendered, before any box filter; the smooth
        // colouring is the workers'.
        TColouring FColouring = TColouring::Bands;
    };

    explicit TPictureExport(TJob job);
    // Cancels a running export and waits for its thread; a cancelled export writes nothing.
    ~TPictureExport();
    TPictureExport(const TPictureExport&) = delete;
    TPictureExport& operator=(const TPictureExport&) = delete;

    void Cancel() { FCancel.store(true); }
    bool Finished() const { return FFinished.load(); }
    int32_t RowsDone() const { return FRowsDone.load(); }
    int32_t RowsTotal() const {
        return static_cast<int32_t>(std::min<int64_t>(
            static_cast<int64_t>(FJob.FOrder.FSettings.Height) * std::max(FJob.FSupersample, 1),
            std::numeric_limits<int32_t>::max()));
    }
    // Once finished: the reason it wrote nothing (empty when the file was written or the
    // export was cancelled).
    std::string Failure() const;
    bool Cancelled() const { return FCancel.load(); }

private:
    void Run();
    void WriteExrOf(const TBitmap& bitmap, const std::vector<int32_t>& counts,
                    const std::vector<float>& norms, const std::vector<TDistanceVector>& vectors,
                    int32_t maxIt) const;

    const TJob FJob;
    std::atomic<bool> FCancel{false};
    std::atomic<bool> FFinished{false};
    std::atomic<int32_t> FRowsDone{0};
    mutable std::mutex FFailureLock;
    std::string FFailure; // guarded by FFailureLock
    std::thread FThread;
};
