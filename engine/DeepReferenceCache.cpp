#include "DeepReferenceCache.h"

bool TDeepReferenceCache::Serves(const TEntry& entry, const TKey& key) {
    const TKey& kept = entry.Key;
    if (kept.Precision != key.Precision || kept.FloatExpExcess != key.FloatExpExcess ||
        !mpfr_equal_p(kept.Re.Get(), key.Re.Get()) || !mpfr_equal_p(kept.Im.Get(), key.Im.Get()))
        return false;
    if (kept.MaxIt == key.MaxIt)
        return true;
    // Escaped at Last() < kept.MaxIt: any limit beyond Last() stops at the same escape.
    const int64_t last = entry.Orbit->Last();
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
    const int64_t pointLimit = MaxReferenceIterations(true) / 4;
    if (!orbit || FCapacity == 0 || orbit->Last() >= pointLimit)
        return;
    const std::lock_guard lock(FMutex);
    for (auto entry = FEntries.begin(); entry != FEntries.end(); ++entry)
        if (Serves(*entry, key)) {
            FPointsKept -= static_cast<int64_t>(entry->Orbit->FPoints.size());
            FEntries.erase(entry);
            break;
        }
    FPointsKept += static_cast<int64_t>(orbit->FPoints.size());
    FEntries.push_front({key, std::move(orbit)});
    while (FEntries.size() > FCapacity || FPointsKept > pointLimit) {
        FPointsKept -= static_cast<int64_t>(FEntries.back().Orbit->FPoints.size());
        FEntries.pop_back();
    }
}

int64_t TDeepReferenceCache::Hits() const {
    const std::lock_guard lock(FMutex);
    return FHits;
}
