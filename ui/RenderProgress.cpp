#include "RenderProgress.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <exception>
#include <new>
#include <string>

namespace {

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
    const double reference = plotter->DisplayThread()->DeepBuildShare();
    if (reference < 1)
        return QStringLiteral("%1: reference orbit %2%")
            .arg(QLatin1String(name))
            .arg(static_cast<int>(reference * 100));
    const int64_t done = std::min<int64_t>(plotter->DisplayThread()->RowsDone(), rows);
    QString part =
        QStringLiteral("%1: %2% of rows").arg(QLatin1String(name)).arg(done * 100 / rows);
    if (done > 0) {
        const double seconds = duration<double>(elapsed).count() *
                               static_cast<double>(rows - done) / static_cast<double>(done);
        const int64_t left = static_cast<int64_t>(std::ceil(std::min(seconds, 1e9)));
        part +=
            QStringLiteral(", %1:%2 left").arg(left / 60).arg(left % 60, 2, 10, QLatin1Char('0'));
    }
    return part;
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
