#include "RenderCommand.h"

#include "CommandLine.h"
#include "FindCommand.h"
#include "OutputFiles.h"
#include "OutputSet.h"
#include "Progress.h"
#include "RenderJob.h"
#include "StopSignals.h"
#include "VerifyStep.h"
#include "ZoomFrames.h"

#include <new>
#include <optional>
#include <stdexcept>

namespace {

bool StopRequested() { return TStopSignals::StopSignal() != 0; }

TRenderedPicture Render(const TRenderRequest& request, std::ostream& err, bool showProgress,
                        const std::shared_ptr<TDeepReferenceCache>& references = nullptr) {
    TProgressDisplay display(err);
    TProgressCallback onProgress = [](int64_t, int64_t, double) {};
    if (showProgress)
        onProgress = [&display](int64_t done, int64_t total, double seconds) {
            display.Show(ProgressLine(done, total, seconds));
        };
    try {
        TRenderedPicture picture = RenderPicture(request, onProgress, StopRequested, references);
        display.Clear();
        return picture;
    } catch (const ERenderStopped&) {
        display.Finish();
        throw;
    } catch (...) {
        display.Clear();
        throw;
    }
}

// Memory ran out beyond the picture itself (which RenderPicture reports on its own): in the
// worker threads, the counts or the writing. The size and the workers are what the user can
// change.
std::string OutOfMemoryMessage(const std::optional<TRenderRequest>& request) {
    // No request is stored yet when memory runs out while the arguments are read, so there is no
    // size to name.
    if (!request)
        return "not enough memory";
    return WorkersMemoryMessage(MakeSettings(*request));
}

int Stopped(std::ostream& err) {
    // By now unwinding has destroyed the TStopSignals object; the number can still be read because
    // its destructor leaves it in place.
    const int signal = TStopSignals::StopSignal();
    err.clear(); // a write the signal interrupted may have marked the stream failed
    err << "vorelle-render: stopped by " << SignalName(signal) << '\n';
    // SIGINT, number 2, gives 130.
    return 128 + signal;
}

} // namespace

int RunRenderer(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                bool errIsTerminal) {
    std::optional<TRenderRequest> request;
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
        request = line.FRequest;
        const bool showProgress = errIsTerminal && !request->FQuiet;
        if (line.FCommand == TCommand::Find) {
            const TStopSignals stopSignals(showProgress);
            RunFind(line, out, err, showProgress, StopRequested);
            return kExitDone;
        }
        // Made before the outputs, so their temporaries are gone before the handlers are.
        const TStopSignals stopSignals(showProgress);
        if (request->FZoomTarget) {
            // Frames whose reference point stays take the last frames' orbits.
            const auto references = std::make_shared<TDeepReferenceCache>();
            RenderZoomFrames(
                *request,
                [&err, showProgress, &references](const TRenderRequest& frame) {
                    return Render(frame, err, showProgress, references);
                },
                StopRequested, err);
            return kExitDone;
        }
        TRunOutputs outputs(*request);
        outputs.SetStopCheck(StopRequested);
        const TRenderedPicture picture = Render(*request, err, showProgress);
        if (picture.FWorkersRunHere > 0)
            err << "vorelle-render: " << picture.FWorkersRunHere
                << " worker threads could not be started; the render's own thread did their rows\n";
        outputs.Write(*request, picture);
        if (!request->FQuiet)
            err << SummaryLine(request->FWidth, request->FHeight, picture.FSeconds,
                               picture.FIterations)
                << '\n';
        if (request->FVerify > 0)
            return VerifyRendered(*request, picture, err, showProgress, StopRequested);
        return kExitDone;
    } catch (const ERenderStopped&) {
        return Stopped(err);
    } catch (const EOutputStopped&) {
        return Stopped(err);
    } catch (const EFinderStopped&) {
        return Stopped(err);
    } catch (const std::bad_alloc&) {
        err << "vorelle-render: " << OutOfMemoryMessage(request) << '\n';
        return kExitBadInput;
    } catch (const EUsageError& e) {
        err << "vorelle-render: " << e.what() << '\n';
        return kExitBadInput;
    } catch (const std::exception& e) {
        err << "vorelle-render: " << e.what() << '\n';
        return kExitFailed;
    }
}
