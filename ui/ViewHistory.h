#pragma once

#include "PlaneView.h"
#include "Settings.h"

#include <QString>

#include <cstddef>
#include <optional>
#include <vector>

// One accepted view of a picture.
struct TViewEntry {
    TSettingsStruct Settings; // options as rendered; its view fields hold View's 80-bit numbers
    TPlaneView View;          // the view as rendered
    bool Julia = false;       // display picture: the mode
    long double CReal = 0;
    long double CImag = 0;
    QString MaxIt, XMin, XMax, YMin, YMax; // the display panel's edits then
    bool Colored = true;
    std::optional<TDeepPoint> Reference; // the deep reference point offered to the picture
};

// The accepted views of one picture, oldest first, and which of them is shown.
struct TViewHistory {
    std::vector<TViewEntry> Entries;
    size_t Index = 0;

    // Enters a view after the shown one and drops those ahead of it. A view that renders the
    // same picture as the shown one (a refused render, a repaint) adds nothing.
    void Remember(TViewEntry entry);
    // Moves `direction` entries back (negative) or forward and returns the entry then shown;
    // null, with nothing moved, past either end.
    const TViewEntry* Step(int direction);
};
