/*
 * Resizing builds a fresh block for one holder, while Get and Set work on whatever block the
 * holder currently shares.
 */
#include "Settings.h"

#include <algorithm>
#include <cassert>

void TColorTripleArray::SetLength(int32_t length) {
    // A negative length would otherwise convert to a huge size_t.
    length = std::max(length, 0);
    auto storage = std::make_shared<std::vector<TAtomicTriple>>(static_cast<size_t>(length));
    const int32_t kept = std::min(length, Length());
    for (int32_t i = 0; i < kept; ++i) {
        const TColorTriple old = Get(i);
        TAtomicTriple& entry = (*storage)[static_cast<size_t>(i)];
        entry.Red.store(old.Red, std::memory_order_relaxed);
        entry.Green.store(old.Green, std::memory_order_relaxed);
        entry.Blue.store(old.Blue, std::memory_order_relaxed);
    }
    // Replaced last because Length and Get read the old block during the copy. The pointer itself
    // is not atomic, so no other thread may be using this same holder meanwhile.
    FStorage = std::move(storage);
}

TColorTriple TColorTripleArray::Get(int32_t index) const {
    // An array without storage has Length 0, so no index is valid; builds with NDEBUG drop this
    // check.
    assert(index >= 0 && index < Length());
    const TAtomicTriple& entry = (*FStorage)[static_cast<size_t>(index)];
    return {entry.Red.load(std::memory_order_relaxed), entry.Green.load(std::memory_order_relaxed),
            entry.Blue.load(std::memory_order_relaxed)};
}

void TColorTripleArray::Set(int32_t index, TColorTriple value) {
    assert(index >= 0 && index < Length());
    TAtomicTriple& entry = (*FStorage)[static_cast<size_t>(index)];
    entry.Red.store(value.Red, std::memory_order_relaxed);
    entry.Green.store(value.Green, std::memory_order_relaxed);
    entry.Blue.store(value.Blue, std::memory_order_relaxed);
}
