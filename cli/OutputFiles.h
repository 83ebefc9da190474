#pragma once

#include "CommandLine.h"
#include "RenderJob.h"

#include "Bitmap.h"
#include "OutputSet.h"
#include "PictureFile.h"
#include "Settings.h"
#include "ViewFile.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The info file's name beside the picture: OUTPUT + ".info.txt".
std::string InfoPath(const std::string& output);

// The lines the viewer's status bar shows for this picture, each ended by CR LF: for a Julia
// picture the parameter line, then (always) the view line.
std::string InfoText(const TRenderRequest& request, const TSettingsStruct& settings);

// The view file of the request: its view, c, MaxIt, colours, size and the navigation view (the
// one it was read with, else the viewer's).
TViewDescription ViewOfRequest(const TRenderRequest& request);

// The picture as a 32-bit bitmap file.
void WritePicture(TOutputStream& out, const TBitmap& bitmap);
// The picture file of a render as OUTPUT's name asks for it (PictureFormatForName): for a PNG at
// --png-depth, for an EXR with the counts; PNG and EXR carry the request's view file.
void WriteRenderedPicture(TOutputStream& out, const TRenderRequest& request,
                          const TRenderedPicture& picture);
// Width x height little-endian int32, row 0 first.
void WriteCounts(TOutputStream& out, const std::vector<int32_t>& counts, int32_t width,
                 int32_t height);

// The files of one run, written all or nothing (TOutputSet): the picture, its info file, and the
// counts file and the view file (--save-view) when asked for. The picture is a PNG, a TIFF or an
// EXR when OUTPUT's name ends so (WriteRenderedPicture). "-" names
// standard output. A picture written straight into a device, a FIFO or standard output has no info
// file: there is no folder to put it beside.
class TRunOutputs {
public:
    // Looks at every target now, before the render. Throws EUsageError when two outputs are the
    // same file, EOutputError when one can never be written.
    explicit TRunOutputs(const TRenderRequest& request);

    // Tested while the files are written: true stops the writing (EOutputStopped).
    void SetStopCheck(std::function<bool()> stopRequested);

    // Writes every file and moves them into place together. Throws EOutputError or
    // EOutputStopped, leaving every target as it was.
    void Write(const TRenderRequest& request, const TRenderedPicture& picture);

private:
    TOutputSet FOutputs;
    TOutputSet::TId FPicture = 0;
    std::optional<TOutputSet::TId> FInfo;
    std::optional<TOutputSet::TId> FCounts;
    std::optional<TOutputSet::TId> FSavedView;
};
