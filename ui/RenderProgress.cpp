#include "RenderProgress.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <exception>
#include <new>
#include <string>

namespace {

// ", m:ss left" for a task of which `done` of `total` took `elapsed` seconds; empty before any
// of it is done.
QString TimeLeft(double elapsed, double done, double total) {
    if (done <= 0)
        return {};
    const double seconds = elapsed * (total - done) / done;
    const int64_t left = static_cast<int64_t>(std::ceil(std::min(seconds, 1e9)));
    return QStringLiteral(", %1:%2 left").arg(left / 60).arg(left % 60, 2, 10, QLatin1Char('0'));
}

// The part of one picture, or an empty text.
QString PictureProgress(const char* name, const TPlotter* plotter,
                        std::chrono::steady_clock::time_point now) {
    using namespace std::chrono;
    if (!plotter)
        return {};
    if (std::exception_ptr failure = plotter->RenderFailure())
        return QStringLiteral("%1: the render failed: %2")
            .arg(QLatin1String(name), QString::fromStdString(FailureText(failure)));
    if (!plotter->IsRendering() || !plotter->DisplayThread())
        return {};
    const auto elapsed = now - plotter->RenderStart();
    const int32_t rows = plotter->ShownSettings().Height;
    if (elapsed < milliseconds(500) || rows <= 0)
        return {};
    const double seconds = duration<double>(elapsed).count();
    // The orbit is the first part of a deep render: the render's time so far is the orbit's.
    const double reference = plotter->DisplayThread()->DeepBuildShare();
    if (reference < 1)
        return QStringLiteral("%1: reference orbit %2%")
                   .arg(QLatin1String(name))
                   .arg(static_cast<int>(reference * 100)) +
               TimeLeft(seconds, reference, 1);
    // Then the skip steps along the orbit, timed from their own start.
    const double steps = plotter->DisplayThread()->DeepStepShare();
    if (steps < 1) {
        const double stepSeconds =
            duration<double>(now - plotter->DisplayThread()->DeepStepStart()).count();
        return QStringLiteral("%1: orbit steps %2%")
                   .arg(QLatin1String(name))
                   .arg(static_cast<int>(steps * 100)) +
               TimeLeft(stepSeconds, steps, 1);
    }
    const int64_t done = std::min<int64_t>(plotter->DisplayThread()->RowsDone(), rows);
    return QStringLiteral("%1: %2% of rows").arg(QLatin1String(name)).arg(done * 100 / rows) +
           TimeLeft(seconds, static_cast<double>(done), static_cast<double>(rows));
}

} // namespace

QString RenderProgressText(const TPlotter* display, const TPlotter* navigation,
                           std::chrono::steady_clock::time_point now) {
    QStringList parts;
    for (const QString& part :
         {PictureProgress("Display", display, now), PictureProgress("Navigation", navigation, now)})
        if (!part.isEmpty())
            parts << part;
    return parts.join(QStringLiteral("  "));
}

std::string FailureText(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
        return "not enough memory";
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}
