/*
 * Runs a search for a nucleus or Misiurewicz point, prints what it found and, when a path was
 * given, saves a view framed on it. RunFind registers the view's output first, then builds a query
 * from the parsed disc and hands it to the finder with stop and progress callbacks. The outcome
 * flows through FoundPointText to the stream and through FramingRequest to the view file. The
 * output is committed last, after the point has been printed, so a failed or stopped search never
 * reaches the writing step.
 */
#include "FindCommand.h"

#include "DeepView.h"
#include "Finder.h"
#include "OutputFiles.h"
#include "OutputSet.h"
#include "Progress.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <unistd.h>

namespace {

// Digits after the point that the check justifies: the point lies within about
// 2^-(precision - 20) of the exact one.
int32_t JustifiedDecimals(mpfr_prec_t precision) {
    // Multiplying bits by log10(2) turns them into decimal digits, and rounding down avoids
    // claiming one too many: a precision of 120 leaves 100 bits, 30.1 digits, so 30 decimals.
    return static_cast<int32_t>(std::floor(static_cast<double>(precision - 20) * std::log10(2.0)));
}

// A coordinate that rounds to zero is printed without a sign.
std::string CoordinateText(const TMpReal& value, int32_t decimals) {
    std::string text = FixedText(value, decimals);
    // Finding no character other than "-", "0" and "." means every printed digit is zero: "-0.000"
    // becomes "0.000", while "-0.001" keeps its sign.
    if (text.starts_with('-') && text.find_first_not_of("-0.") == std::string::npos)
        text.erase(0, 1);
    return text;
}

std::string AngleText(double radians) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", radians + 0.0); // no "-0.000000"
    return text;
}

} // namespace

std::string FoundPointText(const TFoundPoint& found) {
    std::string text;
    if (found.Kind == TFoundKind::Nucleus)
        text += "nucleus of period " + std::to_string(found.Period) + "\n";
    else
        text += "Misiurewicz point of preperiod " + std::to_string(found.Preperiod) +
                " and period " + std::to_string(found.Period) + "\n";
    const int32_t decimals = JustifiedDecimals(found.Precision);
    text += "re " + CoordinateText(found.Re, decimals) + "\n";
    text += "im " + CoordinateText(found.Im, decimals) + "\n";
    text += "size " + ShortText(found.Size) + "\n";
    text += "orientation " + AngleText(found.Orientation) + " rad\n";
    text += "precision " + std::to_string(found.Precision) + " bits (|" +
            (found.Kind == TFoundKind::Nucleus ? "z_p" : "z_(k+p) - z_k") +
            "| = " + ShortText(found.Residual) + ")\n";
    return text;
}

TRenderRequest FramingRequest(const TCommandLine& line, const TFoundPoint& found) {
    TRenderRequest request = line.FRequest;
    // A limit typed by the user wins; otherwise it is derived from the point found, with the
    // request's own limit passed in as an input.
    if (!line.FFind || !line.FFind->FMaxItGiven)
        request.FMaxIt = FramingLimit(found, request.FMaxIt);
    // The bounds depend on the picture's width and height as well as on the point, so the size in
    // the request must already be final here.
    request.FView = ExactBoundsOf(
        DeepViewAround(found.Re, found.Im, FramingWidth(found), request.FWidth, request.FHeight));
    return request;
}

void RunFind(const TCommandLine& line, std::ostream& out, std::ostream& err, bool showProgress,
             const std::function<bool()>& stopRequested) {
    // The line must hold a find request; the optional is dereferenced without a test.
    const TFindRequest& find = *line.FFind;
    // Looked at before the search, so a view file that can never be written is refused first.
    TOutputSet outputs;
    std::optional<TOutputSet::TId> savedView;
    const std::string& path = line.FRequest.FSaveViewPath;
    if (!path.empty())
        savedView = path == "-"
                        ? outputs.AddDescriptor(STDOUT_FILENO, "standard output", "--save-view")
                        : outputs.Add(path, "--save-view");
    outputs.SetStopCheck(stopRequested);

    TProgressDisplay display(err);
    TFinderCallbacks callbacks;
    callbacks.StopRequested = stopRequested;
    // A few lines a second: the search reports far more often than a terminal needs.
    std::chrono::steady_clock::time_point lastShown;
    // The callback holds references to locals of this function, which is enough because the search
    // runs and ends inside it.
    if (showProgress)
        callbacks.Progress = [&display, &lastShown](int64_t done, int64_t total) {
            const auto now = std::chrono::steady_clock::now();
            if (now - lastShown < std::chrono::milliseconds(100))
                return;
            lastShown = now;
            display.Show("searching: " + std::to_string(done) + " / " + std::to_string(total));
        };
    TFinderQuery query;
    query.Re = find.FRe;
    query.Im = find.FIm;
    query.Radius = find.FRadius;
    TFinderOutcome outcome;
    try {
        outcome = find.FKind == TFindKind::Nucleus ? FindNucleus(query, callbacks)
                                                   : FindMisiurewicz(query, callbacks);
        display.Clear();
    } catch (const EFinderStopped&) {
        display.Finish();
        throw;
    }
    // Thrown before anything is printed or committed, so a search without a result writes no view
    // file.
    if (!outcome.Found)
        throw EUsageError("--find: " + outcome.Failure);
    // Flushed before the commit so that, when the stream and the saved view both go to standard
    // output, the point's lines come out ahead of the view.
    out << FoundPointText(*outcome.Found) << std::flush;
    if (savedView) {
        outputs.SetText(*savedView,
                        ViewFileText(ViewOfRequest(FramingRequest(line, *outcome.Found))));
        outputs.Commit();
    }
}
