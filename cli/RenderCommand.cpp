#include "RenderCommand.h"

#include "AtomicFile.h"
#include "CommandLine.h"
#include "OutputFiles.h"
#include "Progress.h"
#include "RenderJob.h"

#include <stdexcept>

namespace {

void WriteOutputs(const TRenderRequest& request, const TRenderedPicture& picture) {
    WritePicture(request.FOutput, picture.FBitmap);
    SaveTextFileAtomically(InfoPath(request.FOutput), InfoText(request, MakeSettings(request)));
    if (!request.FCountsPath.empty())
        WriteCounts(request.FCountsPath, picture.FCounts, request.FWidth, request.FHeight);
}

TRenderedPicture Render(const TRenderRequest& request, std::ostream& err, bool showProgress) {
    TProgressDisplay display(err);
    TProgressCallback onProgress = [](int64_t, int64_t, double) {};
    if (showProgress)
        onProgress = [&display](int64_t done, int64_t total, double seconds) {
            display.Show(ProgressLine(done, total, seconds));
        };
    try {
        TRenderedPicture picture = RenderPicture(request, onProgress);
        display.Clear();
        return picture;
    } catch (...) {
        display.Clear();
        throw;
    }
}

} // namespace

int RunRenderer(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                bool errIsTerminal) {
    try {
        const TCommandLine line = ParseCommandLine(args);
        if (line.FCommand == TCommand::Help) {
            out << UsageText();
            return kExitDone;
        }
        if (line.FCommand == TCommand::Version) {
            out << VersionText();
            return kExitDone;
        }
        const TRenderRequest& request = line.FRequest;
        const TRenderedPicture picture = Render(request, err, errIsTerminal && !request.FQuiet);
        if (picture.FWorkersRunHere > 0)
            err << "vorelle-render: " << picture.FWorkersRunHere
                << " worker threads could not be started; their rows were rendered by the others\n";
        WriteOutputs(request, picture);
        if (!request.FQuiet)
            err << SummaryLine(request.FWidth, request.FHeight, picture.FSeconds,
                               picture.FIterations)
                << '\n';
        return kExitDone;
    } catch (const EUsageError& e) {
        err << "vorelle-render: " << e.what() << '\n';
        return kExitBadInput;
    } catch (const std::exception& e) {
        err << "vorelle-render: " << e.what() << '\n';
        return kExitFailed;
    }
}
