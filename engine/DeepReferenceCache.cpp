/*
 * Keeps recently used orbits in one list ordered by last use, under one mutex. Find and FindSteps
 * move the entry they hit to the front; Keep and KeepSteps put theirs there and then call Trim,
 * which drops entries from the back. Steps hang on an entry whose orbit is the very same object,
 * so an orbit has to be kept before its steps can be.
 */
#include "DeepReferenceCache.h"

namespace {

template <class TMath>
int64_t TreeBytes(const TSkipTree<TMath>& tree) {
    int64_t bytes = 0;
    for (const auto& level : tree.FLevels)
        bytes += static_cast<int64_t>(level.capacity() * sizeof(typename TSkipTree<TMath>::TEntry));
    return bytes;
}

} // namespace

// Counts capacities rather than sizes, as reserved room is held too. The orbit and every set of
// steps are dereferenced, so neither may be null; Keep turns a null orbit away.
int64_t TDeepReferenceCache::TEntry::Bytes() const {
    int64_t bytes =
        static_cast<int64_t>(Orbit->FPoints.capacity() * sizeof(TDeepReference::TPoint) +
                             Orbit->FExcess.capacity() * sizeof(TFloatExp));
    for (const TKeptSteps& kept : Steps)
        bytes += TreeBytes(kept.Steps->Double) + TreeBytes(kept.Steps->FloatExp);
    return bytes;
}

bool TDeepReferenceCache::Serves(const TEntry& entry, const TKey& key) {
    const TKey& kept = entry.Key;
    if (kept.Precision != key.Precision || kept.FloatExpExcess != key.FloatExpExcess ||
        !mpfr_equal_p(kept.Re.Get(), key.Re.Get()) || !mpfr_equal_p(kept.Im.Get(), key.Im.Get()))
        return false;
    if (kept.MaxIt == key.MaxIt)
        return true;
    // Escaped at Last() < kept.MaxIt: any limit beyond Last() stops at the same escape.
    const int64_t last = entry.Orbit->Last();
    // An orbit kept with limit 1000 that escaped at 300 serves limits 500 and 5000, but not 300,
    // where the escape is not below the limit.
    return last < kept.MaxIt && last < key.MaxIt;
}

std::shared_ptr<const TDeepReference> TDeepReferenceCache::Find(const TKey& key) {
    const std::lock_guard lock(FMutex);
    for (auto entry = FEntries.begin(); entry != FEntries.end(); ++entry)
        if (Serves(*entry, key)) {
            FEntries.splice(FEntries.begin(), FEntries, entry);
            ++FHits;
            return FEntries.front().Orbit;
        }
    return nullptr;
}

void TDeepReferenceCache::Keep(const TKey& key, std::shared_ptr<const TDeepReference> orbit) {
    if (!orbit || FCapacity == 0)
        return;
    const std::lock_guard lock(FMutex);
    for (auto entry = FEntries.begin(); entry != FEntries.end(); ++entry)
        if (Serves(*entry, key)) {
            // The older orbit's steps go with it, since they belong to that object. The iterator
            // is dead after the erase, hence the break.
            FEntries.erase(entry);
            break;
        }
    FEntries.push_front({key, std::move(orbit), {}});
    Trim();
}

std::shared_ptr<const TDeepSteps>
TDeepReferenceCache::FindSteps(const std::shared_ptr<const TDeepReference>& orbit, int64_t e) {
    const std::lock_guard lock(FMutex);
    for (auto entry = FEntries.begin(); entry != FEntries.end(); ++entry) {
        if (entry->Orbit != orbit)
            continue;
        for (const TKeptSteps& kept : entry->Steps)
            if (kept.E == e) {
                ++FStepHits;
                FEntries.splice(FEntries.begin(), FEntries, entry);
                return kept.Steps;
            }
        // No other entry needs a look once the orbit is found. A miss changes neither the order
        // nor the count.
        return nullptr;
    }
    return nullptr;
}

// Steps whose orbit has been dropped from the list meanwhile are not kept.
void TDeepReferenceCache::KeepSteps(const std::shared_ptr<const TDeepReference>& orbit, int64_t e,
                                    std::shared_ptr<const TDeepSteps> steps) {
    constexpr size_t kStepSetsPerOrbit = 2;
    const std::lock_guard lock(FMutex);
    for (auto entry = FEntries.begin(); entry != FEntries.end(); ++entry) {
        if (entry->Orbit != orbit)
            continue;
        // A set for the same e is replaced, so it cannot take both places.
        std::erase_if(entry->Steps, [e](const TKeptSteps& kept) { return kept.E == e; });
        entry->Steps.insert(entry->Steps.begin(), {e, std::move(steps)});
        if (entry->Steps.size() > kStepSetsPerOrbit)
            entry->Steps.pop_back();
        FEntries.splice(FEntries.begin(), FEntries, entry);
        Trim();
        return;
    }
}

// Called with FMutex already held; it must not lock it again. Dropped orbits live on while a
// picture still holds their pointer.
void TDeepReferenceCache::Trim() {
    const int64_t budget = DeepDataBudget() / 4;
    int64_t bytes = 0;
    for (const TEntry& entry : FEntries)
        bytes += entry.Bytes();
    while (FEntries.size() > 1 && (FEntries.size() > FCapacity || bytes > budget)) {
        // Taken off before the pop, while the entry can still be measured.
        bytes -= FEntries.back().Bytes();
        FEntries.pop_back();
    }
    // The one just kept, alone beyond the budget: its steps go first, then it.
    if (bytes > budget && !FEntries.empty()) {
        FEntries.front().Steps.clear();
        if (FEntries.front().Bytes() > budget)
            FEntries.clear();
    }
}

int64_t TDeepReferenceCache::Hits() const {
    const std::lock_guard lock(FMutex);
    return FHits;
}

int64_t TDeepReferenceCache::StepHits() const {
    const std::lock_guard lock(FMutex);
    return FStepHits;
}
