// The viewer's settings records through a view file and back.

#include "ViewSettings.h"
#include "Gradient.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <utility>

namespace {

// Takes the viewer's settings records through ViewOfSettings, ViewFileText, ParseViewFile and
// ApplyViewToSettings, and checks that a second pair of records ends up with the same values bit
// for bit. The view holds bounds while the settings hold a minimum and a range, so the first test
// uses ranges that the bounds give back exactly and the second uses ranges they do not. SameBits
// compares the ten bytes of an x87 long double, without its padding.
bool SameBits(long double a, long double b) { return std::memcmp(&a, &b, 10) == 0; }

TEST(ViewSettingsTest, SettingsComeBackFromTheirViewFile) {
    TSettingsStruct display;
    display.Width = 640;
    display.Height = 480;
    // Ranges exact in their bounds: XMin + XRange - XMin gives XRange back.
    display.XMin = -0.75L;
    display.YMin = 0.125L;
    // A power of two, so XMin + XRange is exactly -0.7509765625 and no rounding enters.
    display.XRange = -0.0009765625L; // mirrored
    display.YRange = 0.001953125L;
    display.Options.MaxIt = 4321;
    display.Options.ItersPerColor = 17;
    display.Options.Colored = false;
    display.Options.Colors = MakeDefaultPalette();
    // One entry differs from the default palette, so a palette that was never applied cannot pass
    // for the right one.
    display.Options.Colors.Set(4, {9, 8, 7});
    display.Options.ProcessorCount = 3;
    TSettingsStruct navigation;
    navigation.XMin = -3;
    navigation.XRange = 4;
    navigation.YMin = -2;
    navigation.YRange = 4;

    const TViewDescription view =
        ViewOfSettings(TViewMode::Julia, -0.8L, 0.156L, display, navigation);
    const TViewDescription read = ParseViewFile(ViewFileText(view));
    EXPECT_EQ(read.FMode, TViewMode::Julia);
    EXPECT_TRUE(SameBits(read.FCReal.FValue, -0.8L));
    EXPECT_TRUE(SameBits(read.FCImag.FValue, 0.156L));

    TSettingsStruct display2;
    // Differs from the 3 in display, so the check below can tell a kept count from a copied one.
    display2.Options.ProcessorCount = 5;
    // A second holder of the palette given to display2. Applying the view must not write through
    // to it, which the last check confirms at entry 4.
    const TColorTripleArray oldPalette = MakeDefaultPalette();
    display2.Options.Colors = oldPalette;
    TSettingsStruct navigation2;
    ApplyViewToSettings(read, display2, navigation2);
    using TPair = std::pair<long double, long double>;
    for (auto [a, b] : std::initializer_list<TPair>{{display.XMin, display2.XMin},
                                                    {display.YMin, display2.YMin},
                                                    {display.XRange, display2.XRange},
                                                    {display.YRange, display2.YRange},
                                                    {navigation.XMin, navigation2.XMin},
                                                    {navigation.XRange, navigation2.XRange},
                                                    {navigation.YMin, navigation2.YMin},
                                                    {navigation.YRange, navigation2.YRange}})
        EXPECT_TRUE(SameBits(a, b));
    EXPECT_EQ(display2.Width, 640);
    EXPECT_EQ(display2.Height, 480);
    EXPECT_EQ(display2.Options.MaxIt, 4321);
    EXPECT_EQ(display2.Options.ItersPerColor, 17);
    EXPECT_FALSE(display2.Options.Colored);
    EXPECT_EQ(display2.Options.ProcessorCount, 5); // not held by a view
    EXPECT_EQ(CopyOfPalette(display2.Options.Colors), CopyOfPalette(display.Options.Colors));
    // The old storage, still held elsewhere, keeps its colours.
    EXPECT_EQ(oldPalette.Get(4), ColorToTriple(DefaultPaletteColors()[4]));
}

// After a zoom the viewer's range need not be what its rounded bounds give back: the view keeps
// the range itself, and only then.
TEST(ViewSettingsTest, RangesTheBoundsDoNotGiveBackAreKept) {
    TSettingsStruct display;
    display.Width = 8;
    display.Height = 8;
    display.XMin = -0.7436438870371590L;
    display.YMin = 0.1318259042053115L;
    // Near 0.74 neighbouring values are about 5.4e-20 apart, so the bound can keep this range of
    // 3.3e-16 only to some 6000 steps and its low bits are lost.
    display.XRange = 1e-15L / 3;
    display.YRange = -1e-15L / 7;
    // Guards the premise: if the bounds did give the range back, the test would prove nothing.
    ASSERT_FALSE(SameBits((display.XMin + display.XRange) - display.XMin, display.XRange));
    TSettingsStruct navigation;
    navigation.XMin = -3;
    navigation.XRange = 4;
    navigation.YMin = -2;
    navigation.YRange = 4;
    const std::string text =
        ViewFileText(ViewOfSettings(TViewMode::Mandelbrot, 0, 0, display, navigation));
    EXPECT_NE(text.find("\"xRange\""), std::string::npos);
    EXPECT_NE(text.find("\"yRange\""), std::string::npos);

    // Fresh records, so the ranges can only have come from the text.
    TSettingsStruct display2;
    TSettingsStruct navigation2;
    ApplyViewToSettings(ParseViewFile(text), display2, navigation2);
    EXPECT_TRUE(SameBits(display2.XMin, display.XMin));
    EXPECT_TRUE(SameBits(display2.YMin, display.YMin));
    EXPECT_TRUE(SameBits(display2.XRange, display.XRange));
    EXPECT_TRUE(SameBits(display2.YRange, display.YRange));
    // The navigation view's ranges are exact in its bounds: no range fields for it.
    EXPECT_EQ(text.find("xRange"), text.rfind("xRange"));
}

} // namespace
