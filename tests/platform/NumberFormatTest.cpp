/*
 * Checks conversion between numbers and text, and rounding to a power of ten. Formatting and
 * reading take the decimal separator as an argument, so the expected results do not hang on the
 * system locale. Bad text must raise EConvertError, and the rounding tests use the formatter to
 * compare results as decimal text.
 */
#include "platform/NumberFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

struct FloatTextCase {
    // Long double, with L on the fractional literals, keeps a value from being rounded to double
    // before it is formatted.
    long double Value;
    const char* Text;
};

TEST(FloatToStrTest, GeneralFormatWithFifteenDigits) {
    // At most 15 significant digits are kept and trailing zeros are dropped: 123456789012345.6 has
    // 16 digits and rounds up to end in 346.
    const FloatTextCase cases[] = {
        {0.0L, "0"},
        {-3.0L, "-3"},
        {2.0L, "2"},
        {0.1L, "0.1"},
        {0.75L, "0.75"},
        {-0.75L, "-0.75"},
        {2.475L, "2.475"},
        {1e-4L, "0.0001"}, // smallest fixed magnitude
        {-0.00012L, "-0.00012"},
        {1e-5L, "1E-5"}, // exponent form below 10^-4
        {1.5e-7L, "1.5E-7"},
        {999999999999999.0L, "999999999999999"}, // largest fixed: 15 digits
        {1e15L, "1E15"},
        {123456789012345.6L, "123456789012346"},
        {1.23456789012346e17L, "1.23456789012346E17"},
        {9.999999999999999e14L, "1E15"}, // rounding to 15 digits carries into the exponent
        {1.0L / 3.0L, "0.333333333333333"},
        {-2e300L, "-2E300"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FloatToStr(c.Value, '.'), c.Text) << "value " << static_cast<double>(c.Value);
}

TEST(FloatToStrTest, UsesTheGivenDecimalSeparator) {
    EXPECT_EQ(FloatToStr(0.1L, ','), "0,1");
    // The separator replaces only the point; the exponent is written the same way.
    EXPECT_EQ(FloatToStr(-1.25e-9L, ','), "-1,25E-9");
    EXPECT_EQ(FloatToStr(-2.0L, ','), "-2");
}

TEST(StrToFloatTest, ReadsNumbersCorrectlyRounded) {
    struct Case {
        const char* Text;
        char Separator;
        long double Expected;
    };
    // Results are compared exactly, without a tolerance. The long 0.1 exceeds 0.1 by 1e-22, too
    // little to reach the next extended value, so it must read as the same number.
    const Case cases[] = {
        {"0.1", '.', 0.1L},
        {"-2", '.', -2.0L},
        {"  3  ", '.', 3.0L},
        {"+4.5", '.', 4.5L},
        {"1e3", '.', 1000.0L},
        {"1E-3", '.', 0.001L},
        {"2.475", '.', 2.475L},
        {".5", '.', 0.5L},
        {"5.", '.', 5.0L},
        {"1,5", ',', 1.5L},
        {"-0,52168", ',', -0.52168L},
        {"0.1000000000000000000001", '.', 0.1L},
        {"1e-5000", '.', 0.0L}, // below the smallest extended value: reads as zero
    };
    for (const auto& c : cases)
        EXPECT_EQ(StrToFloat(c.Text, c.Separator), c.Expected) << c.Text;
}

TEST(StrToFloatTest, RejectsWhatIsNotAFiniteNumber) {
    // Too large is an error although too small reads as zero: 1e5000 is rejected, while 1e-5000
    // above gives 0.
    const char* rejected[] = {"",     " ",      "abc",     "1.5x",  "1,5", "nan", "inf",
                              "-inf", ".",      "e5",      "1e",    "1e+", "--1", "1 2",
                              "0x10", "1e5000", "-1e5000", "1.2.3", "+",   "\t"};
    for (const char* text : rejected)
        EXPECT_THROW(StrToFloat(text, '.'), EConvertError) << "'" << text << "'";
    EXPECT_THROW(StrToFloat("1.5", ','), EConvertError); // the other locale's separator
}

TEST(StrToIntTest, ReadsInt32AndRejectsTheRest) {
    EXPECT_EQ(StrToInt("500"), 500);
    EXPECT_EQ(StrToInt(" -1 "), -1);
    EXPECT_EQ(StrToInt("+8"), 8);
    EXPECT_EQ(StrToInt("2147483647"), 2147483647);
    // Written as a subtraction because 2147483648 does not fit an int, so its negation would have
    // a wider type.
    EXPECT_EQ(StrToInt("-2147483648"), -2147483647 - 1);
    // Includes the first value beyond each end of the range. Blanks may surround a number, but not
    // stand between sign and digits.
    const char* rejected[] = {"",    "  ", "1.5", "2147483648", "-2147483649",
                              "abc", "5x", "+-3", "- 3",        "1e3"};
    for (const char* text : rejected)
        EXPECT_THROW(StrToInt(text), EConvertError) << "'" << text << "'";
}

TEST(RoundToTest, RoundsToMultiplesOfAPowerOfTen) {
    // The second argument is the exponent of the unit: 0 rounds to whole numbers, -13 to thirteen
    // decimals.
    EXPECT_EQ(RoundTo(2.5, 0), 2.0); // halves to even
    EXPECT_EQ(RoundTo(3.5, 0), 4.0);
    EXPECT_EQ(RoundTo(-2.5, 0), -2.0);
    EXPECT_EQ(FloatToStr(RoundTo(0.1 + 0.2, -13), '.'), "0.3");
    EXPECT_EQ(FloatToStr(RoundTo(-0.75, -13), '.'), "-0.75");
    // Divided by 1e-10 this is about 12345678901.23, which rounds to 12345678901. Unrounded, the
    // text would end in 2346.
    EXPECT_EQ(FloatToStr(RoundTo(1.23456789012345678, -10), '.'), "1.2345678901");
}

TEST(RoundToTest, LeavesValuesBeyondTheInt64QuotientUnchanged) {
    // 1e7 / 1e-13 = 1e20 exceeds 2^63: the value comes back as it was.
    EXPECT_EQ(RoundTo(1e7, -13), 1e7);
    // The quotient is about 1.2e21. With -13 the limit lies near 922337, which is why 900000.12
    // below is still rounded.
    EXPECT_EQ(RoundTo(-123456789.123, -13), -123456789.123);
    EXPECT_TRUE(std::isnan(RoundTo(NAN, -13)));
    // Just inside the range the rounding still applies.
    EXPECT_EQ(FloatToStr(RoundTo(900000.1234567891234, -13), '.'), "900000.123456789");
}

} // namespace
