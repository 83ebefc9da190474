#include "OutputFiles.h"

#include "BmpFile.h"
#include "Colouring.h"
#include "StatusText.h"

#include <unistd.h>

namespace {

constexpr char kStandardOutput[] = "-";

// Registers a path, or the process's standard output for "-"; the label is the name the set is
// given for this output.
TOutputSet::TId AddOutput(TOutputSet& outputs, const std::string& path, const std::string& label) {
    if (path == kStandardOutput)
        return outputs.AddDescriptor(STDOUT_FILENO, "standard output", label);
    return outputs.Add(path, label);
}

} // namespace

std::string InfoPath(const std::string& output) { return output + ".info.txt"; }

std::string InfoText(const TRenderRequest& request, const TSettingsStruct& settings) {
    std::string text;
    if (request.FJulia)
        text += ParameterText(request.FCReal, request.FCImag) + "\r\n";
    // The view line comes from the request's full-precision view when the deep engine is used,
    // since the settings would not serve there; otherwise it comes from the settings.
    text +=
        (UsesDeepEngine(request) ? DeepViewText(DeepViewOf(request)) : ViewText(settings)) + "\r\n";
    return text;
}

TViewDescription ViewOfRequest(const TRenderRequest& request) {
    TViewDescription view;
    view.FMode = request.FJulia ? TViewMode::Julia : TViewMode::Mandelbrot;
    view.FView = request.FView;
    // A view beyond 80 bits keeps every digit that names it; others are written from their
    // 80-bit values, as always.
    if (!DeepViewNamedBy(request.FView, request.FWidth, request.FHeight))
        for (TPlaneNumber* number :
             {&view.FView.FXMin, &view.FView.FYMin, &view.FView.FXMax, &view.FView.FYMax})
            number->FText.clear();
    view.FCReal = TPlaneNumber::Of(request.FCReal);
    view.FCImag = TPlaneNumber::Of(request.FCImag);
    const TSettingsStruct settings = MakeSettings(request);
    view.FMaxIt = settings.Options.MaxIt;
    view.FColored = settings.Options.Colored;
    view.FItersPerColor = settings.Options.ItersPerColor;
    if (request.FColors)
        view.FColors = *request.FColors;
    view.FWidth = request.FWidth;
    view.FHeight = request.FHeight;
    if (request.FNavigation)
        view.FNavigation = *request.FNavigation;
    view.FColouring = request.FColouring;
    view.FShading = request.FShading;
    if (!request.FJulia && UsesDeepEngine(request))
        view.FReference = request.FReference;
    return view;
}

void WritePicture(TOutputStream& out, const TBitmap& bitmap) {
    WriteBmpFile(out, bitmap.Width(), bitmap.Height(),
                 [&bitmap](int32_t row) { return bitmap.ScanLine(row); });
}

namespace {

// With the distance vectors (a shaded colouring) the EXR holds them too, as DEX and DEY.
void WriteExrOutput(TOutputStream& out, const TRenderRequest& request,
                    const TRenderedPicture& picture, const std::string& viewText) {
    const std::vector<float> fractions = SmoothFractions(
        picture.FCounts.data(), picture.FNorms.data(), picture.FCounts.size(), request.FMaxIt);
    // Without distance vectors the parts are empty, and null pointers are passed for them instead
    // of the data of empty vectors.
    const TDistanceParts parts = PartsOf(picture.FVectors);
    WriteExrPictureData(out, picture.FBitmap, picture.FCounts.data(), viewText, fractions.data(),
                        parts.X.empty() ? nullptr : parts.X.data(),
                        parts.Y.empty() ? nullptr : parts.Y.data());
}

} // namespace

void WriteRenderedPicture(TOutputStream& out, const TRenderRequest& request,
                          const TRenderedPicture& picture) {
    // BMP is handled first and returns early because it carries no view text, so the description
    // is not built for it.
    const TPictureFormat format = PictureFormatForName(request.FOutput);
    if (format == TPictureFormat::Bmp) {
        WritePicture(out, picture.FBitmap);
        return;
    }
    const std::string viewText = ViewFileText(ViewOfRequest(request));
    // A 16-bit PNG takes the wide samples when the render kept them and falls back to the bitmap
    // otherwise. An unset depth compares unequal to 16, so it ends in the last branch with the
    // other formats.
    if (format == TPictureFormat::Exr)
        WriteExrOutput(out, request, picture, viewText);
    else if (format == TPictureFormat::Png && request.FPngDepth == 16 &&
             !picture.FWide.Samples.empty())
        WritePng16Data(out, picture.FWide, viewText);
    else if (format == TPictureFormat::Png && request.FPngDepth == 16)
        WritePng16Data(out, picture.FBitmap, viewText);
    else
        WritePictureData(out, picture.FBitmap, format, viewText);
}

// The counts must hold at least width times height values, stored row by row; the size is not
// checked here.
void WriteCounts(TOutputStream& out, const std::vector<int32_t>& counts, int32_t width,
                 int32_t height) {
    const size_t rowLength = static_cast<size_t>(width);
    // One row's buffer is reused for all rows, so a picture 800 wide needs 3200 bytes however tall
    // it is.
    std::vector<uint8_t> bytes(rowLength * 4);
    for (int32_t row = 0; row < height; ++row) {
        const int32_t* rowCounts = counts.data() + static_cast<size_t>(row) * rowLength;
        for (size_t i = 0; i < rowLength; ++i) {
            // Shifting an unsigned value and storing the lowest byte first makes the file
            // independent of the machine's byte order: 500 is written as F4 01 00 00 in
            // hexadecimal.
            const uint32_t value = static_cast<uint32_t>(rowCounts[i]);
            for (size_t b = 0; b < 4; ++b)
                bytes[4 * i + b] = static_cast<uint8_t>(value >> (8 * b));
        }
        out.Write(bytes.data(), bytes.size());
    }
}

TRunOutputs::TRunOutputs(const TRenderRequest& request) {
    try {
        FPicture = AddOutput(FOutputs, request.FOutput, "OUTPUT");
        // The info file is registered only for a picture that is not a stream, which has to be
        // asked after the picture itself was added.
        if (!FOutputs.IsStream(FPicture))
            FInfo = FOutputs.Add(InfoPath(request.FOutput), "the info file of OUTPUT");
        if (!request.FCountsPath.empty())
            FCounts = AddOutput(FOutputs, request.FCountsPath, "--counts");
        if (!request.FSaveViewPath.empty())
            FSavedView = AddOutput(FOutputs, request.FSaveViewPath, "--save-view");
    } catch (const ESameOutput& e) {
        // Two outputs naming one file is a mistake in the arguments, so it is reported as a usage
        // error; other exceptions pass through unchanged.
        throw EUsageError(e.what());
    }
}

void TRunOutputs::SetStopCheck(std::function<bool()> stopRequested) {
    FOutputs.SetStopCheck(std::move(stopRequested));
}

// Expects the request the constructor was given, because the ids registered there decide which
// outputs are filled here.
void TRunOutputs::Write(const TRenderRequest& request, const TRenderedPicture& picture) {
    // The fill functions refer to the caller's picture and request without copying them, so the
    // commit must happen before this method returns.
    FOutputs.SetFill(FPicture, [&picture, &request](TOutputStream& out) {
        WriteRenderedPicture(out, request, picture);
    });
    if (FSavedView)
        FOutputs.SetText(*FSavedView, ViewFileText(ViewOfRequest(request)));
    if (FInfo)
        FOutputs.SetText(*FInfo, InfoText(request, MakeSettings(request)));
    if (FCounts)
        FOutputs.SetFill(*FCounts, [&](TOutputStream& out) {
            WriteCounts(out, picture.FCounts, request.FWidth, request.FHeight);
        });
    FOutputs.Commit();
}
