/*
 * Asks for an export's size and format, fits the file name to the format, and renders and writes
 * the picture on a separate thread. The dialog yields a TExportChoice; a TPictureExport is built
 * from a job and starts its thread at once. Run renders, colours by histogram where asked, filters
 * a supersampled picture down and writes the file. The owner follows it through the atomic row
 * count and flags, and reads the failure text under its lock. Destroying the object cancels the
 * export and waits for the thread.
 */
#include "PictureExport.h"

#include "Bitmap.h"
#include "PixelCalcThread.h"
#include "Supersample.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <limits>
#include <new>
#include <optional>
#include <vector>

namespace {

// While this is set, ExecuteExportDialog calls it and opens no dialog; setting an empty function
// brings the dialog back.
TExportDialogHandler gExportDialogHandler;

// The order is that of the format box: Choice uses the box's index to look up the format here.
const struct {
    TPictureFormat Format;
    const char* Name;
    const char* Filter;
    const char* Extension;
} kFormats[] = {
    {TPictureFormat::Png, "PNG", "PNG picture|*.png", "png"},
    {TPictureFormat::Bmp, "BMP", "Bitmap|*.bmp", "bmp"},
    {TPictureFormat::Tiff, "TIFF", "TIFF picture|*.tif", "tif"},
    {TPictureFormat::Exr, "EXR (counts and linear light)", "OpenEXR picture|*.exr", "exr"},
};

} // namespace

TExportDialog::TExportDialog(QWidget* parent, int32_t width, int32_t height)
    : QDialog(parent), FWidth(new QSpinBox(this)), FHeight(new QSpinBox(this)),
      FFormat(new QComboBox(this)),
      FKeepAspect(
          new QRadioButton(QStringLiteral("Keep the view's aspect (widen the view)"), this)),
      FSupersample(new QComboBox(this)) {
    setWindowTitle(QStringLiteral("Export Picture"));
    for (QSpinBox* box : {FWidth, FHeight}) {
        // The range comes before the values: a spin box starts with 0 to 99 and would clamp a
        // larger size.
        box->setRange(1, std::numeric_limits<int32_t>::max());
        box->setSuffix(QStringLiteral(" pixels"));
    }
    FWidth->setValue(width);
    FHeight->setValue(height);
    for (const auto& format : kFormats)
        FFormat->addItem(QString::fromLatin1(format.Name));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* form = new QFormLayout(this);
    form->addRow(QStringLiteral("Width:"), FWidth);
    form->addRow(QStringLiteral("Height:"), FHeight);
    form->addRow(QStringLiteral("Format:"), FFormat);
    auto* stretch = new QRadioButton(QStringLiteral("Stretch"), this);
    // The two radio buttons share a parent and so exclude each other, which is why Choice needs to
    // read only this one.
    FKeepAspect->setChecked(true);
    auto* shape = new QVBoxLayout;
    shape->addWidget(FKeepAspect);
    shape->addWidget(stretch);
    form->addRow(QStringLiteral("Shape:"), shape);
    FSupersample->addItem(QStringLiteral("Off"));
    // "Off" at index 0 stands for kMinSupersample, and each further entry for one more. With a
    // minimum of 1, index 2 reads "3 x 3 samples a pixel" and Choice turns it back into 3.
    for (int32_t k = kMinSupersample + 1; k <= kMaxSupersample; ++k)
        FSupersample->addItem(QStringLiteral("%1 x %1 samples a pixel").arg(k));
    form->addRow(QStringLiteral("Supersampling:"), FSupersample);
    form->addRow(buttons);
}

// A combo box without a selection has index -1, which is taken as its first entry.
TExportChoice TExportDialog::Choice() const {
    return {FWidth->value(), FHeight->value(),
            kFormats[std::max(0, FFormat->currentIndex())].Format, FKeepAspect->isChecked(),
            kMinSupersample + std::max(0, FSupersample->currentIndex())};
}

std::optional<TExportChoice> ExecuteExportDialog(QWidget* parent, int32_t width, int32_t height) {
    if (gExportDialogHandler)
        return gExportDialogHandler(width, height);
    TExportDialog dialog(parent, width, height);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.Choice();
}

void SetExportDialogHandler(TExportDialogHandler handler) {
    gExportDialogHandler = std::move(handler);
}

// A format absent from the table gives an empty text, here and in ExportExtension.
std::string ExportFilter(TPictureFormat format) {
    for (const auto& known : kFormats)
        if (known.Format == format)
            return known.Filter;
    return {};
}

std::string ExportExtension(TPictureFormat format) {
    for (const auto& known : kFormats)
        if (known.Format == format)
            return known.Extension;
    return {};
}

// For PNG, "pic.BMP" becomes "pic.png", "pic.jpg" becomes "pic.jpg.png" and "pic.PNG" stays as it
// is, its case kept.
std::string WithExportExtension(const std::string& path, TPictureFormat format) {
    const size_t slash = path.find_last_of('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = path.find_last_of('.');
    // The dot must lie inside the name and not start it: "a.b/pic" and ".png" both count as having
    // no extension.
    const bool hasExtension = dot != std::string::npos && dot > nameStart;
    std::string extension = hasExtension ? path.substr(dot + 1) : std::string();
    // Taken as unsigned char because tolower is undefined for negative values, which a plain char
    // of a non-ASCII name can have.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const auto named = [&]() -> std::optional<TPictureFormat> {
        if (extension == "bmp")
            return TPictureFormat::Bmp;
        if (extension == "png")
            return TPictureFormat::Png;
        if (extension == "tif" || extension == "tiff")
            return TPictureFormat::Tiff;
        if (extension == "exr")
            return TPictureFormat::Exr;
        return std::nullopt;
    }();
    // An unknown extension leaves this empty, which equals no format.
    if (named == format)
        return path;
    // Another picture format's extension is corrected; any other name gets the format's added.
    const std::string stem = named ? path.substr(0, dot) : path;
    return stem + "." + ExportExtension(format);
}

// The thread starts in the body, when the members Run uses have all been initialised.
TPictureExport::TPictureExport(TJob job) : FJob(std::move(job)) {
    FThread = std::thread([this] { Run(); });
}

// Without the cancel, the join would wait for the whole render. The join must come before the
// members go, since Run uses them.
TPictureExport::~TPictureExport() {
    Cancel();
    FThread.join();
}

std::string TPictureExport::Failure() const {
    std::lock_guard lock(FFailureLock);
    return FFailure;
}

// The fractions are a temporary that lives until the call returns, so its pointer stays valid
// throughout. Missing distance parts are passed as null.
void TPictureExport::WriteExrOf(const TBitmap& bitmap, const std::vector<int32_t>& counts,
                                const std::vector<float>& norms,
                                const std::vector<TDistanceVector>& vectors, int32_t maxIt) const {
    const TDistanceParts parts = PartsOf(vectors);
    WriteExrPicture(FJob.FPath, bitmap, counts.data(), FJob.FViewText,
                    SmoothFractions(counts.data(), norms.data(), counts.size(), maxIt).data(),
                    parts.X.empty() ? nullptr : parts.X.data(),
                    parts.Y.empty() ? nullptr : parts.Y.data());
}

// Works on a copy of the order: enlarging FJob's own size would make RowsTotal multiply it twice.
void TPictureExport::Run() {
    // A supersampled picture is rendered as large and filtered down before it is written.
    TPictureOrder order = FJob.FOrder;
    const int32_t factor = std::max(FJob.FSupersample, 1);
    TSettingsStruct& s = order.FSettings;
    const bool exr = FJob.FFormat == TPictureFormat::Exr;
    try {
        if (exr && factor > 1)
            throw std::runtime_error("An EXR picture holds the counts of its own pixels: choose "
                                     "no supersampling for it.");
        // Multiplied in 64 bits, as the product may not fit: a width of 1,000,000,000 at factor 3
        // is 3,000,000,000, above the limit of 2,147,483,647.
        if (static_cast<int64_t>(s.Width) * factor > std::numeric_limits<int32_t>::max() ||
            static_cast<int64_t>(s.Height) * factor > std::numeric_limits<int32_t>::max())
            throw std::runtime_error("The picture is too large for this supersampling.");
        s.Width *= factor;
        s.Height *= factor;
        const bool histogram = ColoursByHistogram(FJob.FColouring, s.Options);
        // An EXR of a shaded picture keeps the distance vectors it was shaded by.
        const bool keepsVectors = exr && ColoursByShading(FJob.FColouring, s.Options);
        // The workers colour smoothly or shaded; a histogram is made from all the counts below.
        order.FColouring = FJob.FColouring;
        TBitmap bitmap;
        std::vector<int32_t> counts;
        std::vector<float> norms;
        std::vector<TDistanceVector> vectors;
        // The large buffers are allocated together before rendering, so running out of memory here
        // is reported with the enlarged size.
        try {
            bitmap.SetSize(s.Width, s.Height);
            // Widened before multiplying: 50,000 x 50,000 pixels already exceed an int32_t.
            if (histogram || exr)
                counts.resize(static_cast<size_t>(s.Width) * static_cast<size_t>(s.Height));
            if (exr)
                norms.resize(counts.size());
            if (keepsVectors)
                vectors.resize(counts.size());
        } catch (const std::bad_alloc&) {
            throw std::runtime_error("Not enough memory for a picture of " +
                                     std::to_string(s.Width) + " x " + std::to_string(s.Height) +
                                     " pixels.");
        }
        try {
            // Buffers that this export does not need are still empty and are passed as null.
            RenderToEnd(
                order, bitmap, counts.empty() ? nullptr : counts.data(),
                [this](int64_t rowsDone, int64_t, double) {
                    FRowsDone.store(static_cast<int32_t>(rowsDone));
                },
                [this] { return FCancel.load(); }, norms.empty() ? nullptr : norms.data(),
                vectors.empty() ? nullptr : vectors.data());
        } catch (const ERenderStopped&) {
            // A stopped render leaves FFailure empty; Cancelled tells it apart from a written
            // file.
            FFinished.store(true);
            return;
        } catch (const ERenderIncomplete&) {
            throw std::runtime_error("The worker threads could not be started.");
        }
        // This is the enlarged height, the same total that RowsTotal reports.
        FRowsDone.store(s.Height);
        // Done before the box filter, while the bitmap still has one pixel for each count.
        if (histogram)
            ColourByHistogram(counts.data(), s.Options.MaxIt, s.Options.Colors, bitmap);
        if (factor > 1)
            bitmap = BoxFilterLinearLight(bitmap, factor);
        // Cancel is looked at again because colouring and filtering do not ask for it.
        if (!FCancel.load() && exr)
            WriteExrOf(bitmap, counts, norms, vectors, s.Options.MaxIt);
        else if (!FCancel.load())
            WritePicture(FJob.FPath, bitmap, FJob.FFormat, FJob.FViewText);
    } catch (const std::exception& error) {
        // Errors are kept as text, since an exception leaving the thread's function would end the
        // program.
        std::lock_guard lock(FFailureLock);
        FFailure = error.what();
    } catch (...) {
        std::lock_guard lock(FFailureLock);
        FFailure = "The picture could not be exported.";
    }
    // Set last, so whoever sees Finished also finds the failure text in place.
    FFinished.store(true);
}
