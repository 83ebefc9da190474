#pragma once

#include "DeepReference.h"
#include "DeepSkipSteps.h"
#include "MpReal.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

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

    // At most `capacity` orbits, and with their steps at most a quarter of the memory the deep
    // data of one picture may take (DeepDataBudget).
    explicit TDeepReferenceCache(size_t capacity = 8) : FCapacity(capacity) {}

    // The orbit computed for `key`, or null. An orbit that escaped before its limit is also that
    // of every longer limit.
    std::shared_ptr<const TDeepReference> Find(const TKey& key);
    // Keeps a complete orbit (escaped or at its limit) for `key`, dropping the least recently
    // used ones beyond the capacity or the memory; one that alone takes more is not kept (the
    // next picture may need the room for its own).
    void Keep(const TKey& key, std::shared_ptr<const TDeepReference> orbit);
    // How many Find calls found an orbit.
    int64_t Hits() const;

    // The skip steps kept for a kept orbit (the very object Find gave) and offsets up to 2^e, or
    // null. At most two sets are kept for an orbit, the latest; they count towards the memory.
    std::shared_ptr<const TDeepSteps> FindSteps(const std::shared_ptr<const TDeepReference>& orbit,
                                                int64_t e);
    void KeepSteps(const std::shared_ptr<const TDeepReference>& orbit, int64_t e,
                   std::shared_ptr<const TDeepSteps> steps);
    // How many FindSteps calls found steps.
    int64_t StepHits() const;

private:
    struct TKeptSteps {
        int64_t E;
        std::shared_ptr<const TDeepSteps> Steps;
    };
    struct TEntry {
        TKey Key;
        std::shared_ptr<const TDeepReference> Orbit;
        std::vector<TKeptSteps> Steps; // most recent first
        int64_t Bytes() const;
    };
    static bool Serves(const TEntry& entry, const TKey& key);
    // Drops the least recently used entries beyond the capacity and the memory (never the first).
    void Trim();

    size_t FCapacity;
    mutable std::mutex FMutex;
    std::list<TEntry> FEntries; // most recently used first
    int64_t FHits = 0;
    int64_t FStepHits = 0;
};
