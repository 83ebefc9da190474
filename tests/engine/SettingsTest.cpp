/*
 * Checks what a copy of the settings shares with its source. Plain numbers are separate in each
 * copy, while palette entries sit in storage that the copies hold jointly, so a write through one
 * holder shows in the others until SetLength gives that holder an array of its own. The last test
 * writes and reads such shared entries from two threads at once.
 */
#include "engine/Settings.h"
#include "engine/Gradient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(SettingsTest, CopiesValueFieldsAndSharesThePalette) {
    TSettingsStruct original;
    original.Width = 10;
    original.XMin = -2;
    original.Options.MaxIt = 500;
    original.Options.Colors = MakeDefaultPalette();

    TSettingsStruct copy = original;
    copy.Options.MaxIt = 7;
    copy.Width = 3;
    copy.XMin = 1;
    EXPECT_EQ(original.Options.MaxIt, 500);
    EXPECT_EQ(original.Width, 10);
    EXPECT_EQ(original.XMin, -2);

    copy.Options.Colors.Set(3, {1, 2, 3});
    EXPECT_EQ(original.Options.Colors.Get(3), (TColorTriple{1, 2, 3}));

    TOptionsStruct options = original.Options; // copying the options alone shares it too
    options.Colors.Set(0, {9, 9, 9});
    EXPECT_EQ(copy.Options.Colors.Get(0), (TColorTriple{9, 9, 9}));
}

TEST(SettingsTest, ANewArrayAffectsOnlyItsHolder) {
    TSettingsStruct a;
    a.Options.Colors = MakeDefaultPalette();
    TSettingsStruct b = a;
    b.Options.Colors.SetLength(9); // a new storage with the same entries
    b.Options.Colors.Set(1, {5, 5, 5});
    // Entry 1 still has its default colour, so the write through b went to b's own array.
    EXPECT_EQ(a.Options.Colors.Get(1), ColorToTriple(0x000000FF));
    EXPECT_FALSE(a.Options.Colors.SharesStorageWith(b.Options.Colors));
}

TEST(SettingsTest, StorageLivesWhileAnyHolderDoes) {
    // Declared outside the block so that it outlives the settings it takes its palette from.
    TColorTripleArray survivor;
    {
        TSettingsStruct owner;
        owner.Options.Colors = MakeDefaultPalette();
        survivor = owner.Options.Colors;
    }
    EXPECT_EQ(survivor.Length(), 9);
    EXPECT_EQ(survivor.Get(8), ColorToTriple(0x00800000));
}

// Workers read the palette while the UI thread writes it; ThreadSanitizer must see no race.
TEST(SettingsTest, EntryWritesRaceFreeAgainstAReaderThread) {
    TSettingsStruct ui;
    ui.Options.Colors = MakeDefaultPalette();
    // Copied before the reader starts, so the two threads use separate handles and meet only in
    // the shared entries.
    const TSettingsStruct workerCopy = ui;
    std::atomic<bool> stop{false};
    std::atomic<int> sum{0};
    std::thread reader([&] {
        int local = 0;
        while (!stop.load())
            for (int32_t i = 0; i < 9; ++i)
                local += workerCopy.Options.Colors.Get(i).Red;
        sum = local;
    });
    for (int round = 0; round < 20000; ++round)
        ui.Options.Colors.Set(round % 9, {static_cast<uint8_t>(round), 0, 0});
    stop = true;
    reader.join();
    // The last round, 19999, writes entry 19999 % 9 = 1 with the low byte of 19999, which is 31.
    EXPECT_EQ(workerCopy.Options.Colors.Get(19999 % 9).Red, static_cast<uint8_t>(19999));
}

} // namespace
