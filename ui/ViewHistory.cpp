/*
 * Keeps the views in a row with one current place: Remember cuts off what lies ahead and appends,
 * Step moves along without changing the row.
 */
#include "ViewHistory.h"

#include <cstdint>

namespace {

bool SamePicture(const TViewEntry& current, const TViewEntry& entry) {
    const TSettingsStruct& a = current.Settings;
    const TSettingsStruct& b = entry.Settings;
    return current.Julia == entry.Julia && current.CReal == entry.CReal &&
           current.CImag == entry.CImag && current.View == entry.View &&
           a.Options.MaxIt == b.Options.MaxIt && a.Options.Colored == b.Options.Colored;
}

} // namespace

void TViewHistory::Remember(TViewEntry entry) {
    if (!Entries.empty()) {
        // Returning before the resize keeps the entries ahead, so a repaint does not lose them.
        if (SamePicture(Entries[Index], entry))
            return;
        Entries.resize(Index + 1);
    }
    Entries.push_back(std::move(entry));
    Index = Entries.size() - 1;
}

const TViewEntry* TViewHistory::Step(int direction) {
    // Signed arithmetic makes a step back from 0 give -1 instead of wrapping.
    const int64_t target = static_cast<int64_t>(Index) + direction;
    if (Entries.empty() || target < 0 || target >= static_cast<int64_t>(Entries.size()))
        return nullptr;
    Index = static_cast<size_t>(target);
    return &Entries[Index];
}
