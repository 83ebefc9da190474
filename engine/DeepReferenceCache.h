#pragma once

#include "DeepReference.h"
#include "MpReal.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>

// The last few reference orbits computed, so that a picture whose reference is one of them (a
// wheel notch, a pan, Back, the next frame of a zoom) takes it instead of computing it again.
// An orbit depends only on its point, its precision, its iteration limit and whether it keeps
// floatexp excesses, so a kept one is the one that would be computed. Safe to share between
// threads.
class TDeepReferenceCache {
public:
    struct TKey {
        TMpReal Re;
        TMpReal Im;
        mpfr_prec_t Precision = 0;
        int32_t MaxIt = 0;
        bool FloatExpExcess = false;
    };

    // At most `capacity` orbits, and together at most a quarter of the longest orbit memory
    // allows (an orbit's points are about a third of what a picture keeps per iteration).
    explicit TDeepReferenceCache(size_t capacity = 8) : FCapacity(capacity) {}

    // The orbit computed for `key`, or null. An orbit that escaped before its limit is also that
    // of every longer limit.
    std::shared_ptr<const TDeepReference> Find(const TKey& key);
    // Keeps a complete orbit (escaped or at its limit) for `key`, dropping the least recently
    // used ones beyond the capacity. An orbit longer than the capacity's share of memory is not
    // kept: the next picture may need room for its own.
    void Keep(const TKey& key, std::shared_ptr<const TDeepReference> orbit);
    // How many Find calls found an orbit.
    int64_t Hits() const;

private:
    struct TEntry {
        TKey Key;
        std::shared_ptr<const TDeepReference> Orbit;
    };
    static bool Serves(const TEntry& entry, const TKey& key);

    size_t FCapacity;
    mutable std::mutex FMutex;
    std::list<TEntry> FEntries; // most recently used first
    int64_t FPointsKept = 0;
    int64_t FHits = 0;
};
