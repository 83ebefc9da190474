// View files: exact plane numbers, the whole description round trip, and bad files named by field.

#include "ViewFile.h"
#include "NumberFormat.h"

#include "tests/cli/TempFolder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <locale>
#include <random>

namespace {

// An 80-bit long double fills only the first 10 bytes of its storage; the rest is padding with no
// defined content, so comparing sizeof(long double) bytes could fail for equal values. Unlike ==,
// this also tells 0.0 from -0.0.
bool SameBits(long double a, long double b) { return std::memcmp(&a, &b, 10) == 0; }

// Checks the value alone; the text kept beside it may differ and is only shown when the check
// fails.
void ExpectSameNumber(const TPlaneNumber& read, long double written) {
    EXPECT_TRUE(SameBits(read.FValue, written))
        << "read " << read.FText << " for " << PlaneNumberText(written);
}

// Values near a view at a 1e-15 zoom, at the ends of the format, negative and signed zero.
std::vector<long double> NotableValues() {
    // Values such as 0.1 and 1/3 have no finite binary form, so their text must carry enough
    // digits to lead back to the same rounded value.
    std::vector<long double> values = {-0.743643887037158704752191506114774L,
                                       0.131825904205311970493132056385139L,
                                       -2.0L,
                                       2.0L,
                                       0.1L,
                                       -0.3L,
                                       1e-15L,
                                       -1.5e-300L,
                                       0.0L,
                                       -0.0L,
                                       std::numeric_limits<long double>::max(),
                                       std::numeric_limits<long double>::lowest(),
                                       std::numeric_limits<long double>::min(),
                                       std::numeric_limits<long double>::denorm_min(),
                                       std::numeric_limits<long double>::epsilon(),
                                       1.0L / 3.0L,
                                       -2.0L / 3.0L};
    const long double centre = -0.743643887037158704752191506114774L;
    long double step = centre;
    // Two families around the centre. Near 0.74 one unit of the last place is 2^-64, about
    // 5.4e-20, so the first family needs every significant digit, while the second moves in steps
    // some 18000 times larger. For i = 0 the second one adds the centre itself again.
    for (int i = 0; i < 8; ++i) {
        step = std::nextafter(step, 0.0L); // neighbours one unit of the last place apart
        values.push_back(step);
        values.push_back(centre + static_cast<long double>(i) * 1e-15L);
    }
    return values;
}

TEST(ViewFileTest, PlaneNumbersReadBackBitForBit) {
    std::vector<long double> values = NotableValues();
    // The fixed seed gives the same values on each run with the same library, so a failure can be
    // repeated.
    std::mt19937_64 random(20261216);
    std::uniform_real_distribution<long double> mantissa(-2.0L, 2.0L);
    // The exponents stay well inside the 80-bit range of roughly 2^-16382 to 2^16383, so ldexp
    // neither overflows nor flushes a value to zero.
    std::uniform_int_distribution<int> exponent(-4000, 4000);
    for (int i = 0; i < 3000; ++i)
        values.push_back(std::ldexp(mantissa(random), exponent(random)));
    for (long double value : values) {
        const std::string text = PlaneNumberText(value);
        SCOPED_TRACE(text);
        EXPECT_EQ(text.find(','), std::string::npos);
        // The separator is passed explicitly, so reading does not hang on the program's current
        // setting.
        EXPECT_TRUE(SameBits(StrToFloat(text, '.'), value));
        // 21 significant digits identify any 80-bit value. With a sign, a point and an exponent
        // such as e-4951 that makes 29 characters, just within the bound.
        EXPECT_LE(text.size(), 30u);
    }
}

// The view most tests start from. FColouring, FShading and FReference keep their defaults here,
// and the tests of those optional fields set them on their own copy.
TViewDescription SampleView() {
    TViewDescription view;
    view.FMode = TViewMode::Julia;
    // A 1e-15 wide view, mirrored on x, with negative numbers throughout.
    view.FView = TPlaneBounds::Of(-0.7436438870371582L, -0.1318259042053112L, -0.7436438870371597L,
                                  -0.1318259042053101L);
    // Near 0.8 neighbouring 80-bit values lie about 5.4e-20 apart, so adding 1e-19 gives a value
    // other than -0.8L. A double, with steps of about 1.1e-16, would lose the difference.
    view.FCReal = TPlaneNumber::Of(-0.8L + 1e-19L);
    view.FCImag = TPlaneNumber::Of(0.156L);
    view.FMaxIt = 123456;
    view.FColored = false;
    view.FItersPerColor = 7;
    // The channels follow different formulas, so swapped channels or entries show up: entry 3, for
    // instance, is {90, 252, 9}.
    for (size_t i = 0; i < view.FColors.size(); ++i)
        view.FColors[i] = {static_cast<uint8_t>(i * 30), static_cast<uint8_t>(255 - i),
                           static_cast<uint8_t>(i * i)};
    view.FWidth = 1920;
    view.FHeight = 1080;
    view.FNavigation = TPlaneBounds::Of(-3.25L, 2.0L, 1.5L, -2.0L);
    return view;
}

void ExpectSameBounds(const TPlaneBounds& read, const TPlaneBounds& written) {
    ExpectSameNumber(read.FXMin, written.FXMin.FValue);
    ExpectSameNumber(read.FYMin, written.FYMin.FValue);
    ExpectSameNumber(read.FXMax, written.FXMax.FValue);
    ExpectSameNumber(read.FYMax, written.FYMax.FValue);
}

// Numbers are compared by their bits, the rest with ==. FColouring, FShading and FReference are
// not compared here but in the tests of their own; a new field of the description is covered by
// the round trips only once it is added to this list.
void ExpectSameView(const TViewDescription& read, const TViewDescription& written) {
    EXPECT_EQ(read.FMode, written.FMode);
    ExpectSameBounds(read.FView, written.FView);
    ExpectSameNumber(read.FCReal, written.FCReal.FValue);
    ExpectSameNumber(read.FCImag, written.FCImag.FValue);
    EXPECT_EQ(read.FMaxIt, written.FMaxIt);
    EXPECT_EQ(read.FColored, written.FColored);
    EXPECT_EQ(read.FItersPerColor, written.FItersPerColor);
    EXPECT_EQ(read.FColors, written.FColors);
    EXPECT_EQ(read.FWidth, written.FWidth);
    EXPECT_EQ(read.FHeight, written.FHeight);
    ExpectSameBounds(read.FNavigation, written.FNavigation);
}

TEST(ViewFileTest, DescriptionRoundTripsThroughTextAndFile) {
    const TViewDescription written = SampleView();
    // First in memory only, so that a failure here points at the text format and not at the file
    // handling below.
    ExpectSameView(ParseViewFile(ViewFileText(written)), written);

    TTempFolder folder;
    WriteViewFile(folder / "view.json", written);
    ExpectSameView(ReadViewFile(folder / "view.json"), written);
    // The file must hold exactly the bytes of the text, and the folder nothing but the view file,
    // so no temporary or backup file may stay behind.
    EXPECT_EQ(ReadWholeFile(folder / "view.json"), ViewFileText(written));
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"view.json"});

    // A default description must be a valid file too; the next test builds its input from one.
    const TViewDescription defaults;
    ExpectSameView(ParseViewFile(ViewFileText(defaults)), defaults);
}

TEST(ViewFileTest, LongDecimalsKeepTheirTextAndAreWrittenBackAsRead) {
    // Over 3000 digits, far more than an 80-bit value can hold, so only the kept text can bring
    // them all back.
    const std::string longText = "-0.74364388703715870475219150611477" + std::string(3000, '3');
    QJsonObject object =
        QJsonDocument::fromJson(QByteArray::fromStdString(ViewFileText(TViewDescription())))
            .object();
    // toObject() returns a copy: the changed object has to be stored back under "view" or the edit
    // is lost.
    QJsonObject bounds = object[QStringLiteral("view")].toObject();
    bounds[QStringLiteral("xMin")] = QString::fromStdString(longText);
    object[QStringLiteral("view")] = bounds;
    const TViewDescription read = ParseViewFile(QJsonDocument(object).toJson().toStdString());
    EXPECT_EQ(read.FView.FXMin.FText, longText);
    // Although the text is kept, the value must be the one that reading the whole decimal gives.
    EXPECT_TRUE(SameBits(read.FView.FXMin.FValue, StrToFloat(longText, '.')));
    EXPECT_EQ(ParseViewFile(ViewFileText(read)).FView.FXMin.FText, longText);

    // A text that no longer matches its value is not written: the value is.
    TPlaneNumber changed = read.FView.FXMin;
    // FText still holds the long decimal while FValue is now 1.5. WrittenText has to notice that
    // the two disagree and write the value, or the file would hold the old number.
    changed.FValue = 1.5L;
    EXPECT_EQ(WrittenText(changed), "1.5");
}

// The viewer runs in the user's locale: a comma decimal separator must change nothing in the
// file. The C locale comes from a de_DE locale compiled into the test's folder (when localedef
// can), the C++ global locale from a comma facet, the program's own separator from
// SetDecimalSeparator.
struct TCommaNumbers : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // Groups of three digits: a stream using this facet prints 123456, the sample's FMaxIt, as
    // 123.456 and 1920 as 1.920. Integers would therefore be damaged as well as fractions.
    std::string do_grouping() const override { return "\3"; }
};

TEST(ViewFileTest, CommaLocaleChangesNothing) {
    TTempFolder folder;
    // Compiles the locale into the temporary folder, so it need not be installed on the machine.
    // The output is discarded and only the exit status counts.
    const std::string command =
        "localedef -i de_DE -f UTF-8 " + (folder / "de_DE.UTF-8") + " >/dev/null 2>&1";
    // Copied into a string because later setlocale calls may overwrite the buffer the returned
    // pointer refers to.
    const std::string savedCLocale = std::setlocale(LC_ALL, nullptr);
    bool cLocaleSet = false;
    if (std::system(command.c_str()) == 0) {
        // glibc looks for locales in LOCPATH, so it must be set before setlocale asks for the new
        // one.
        setenv("LOCPATH", (folder / "").c_str(), 1);
        cLocaleSet = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    }
    if (cLocaleSet) {
        // Makes sure the comma is really in force; without it the C locale part of the test would
        // prove nothing.
        EXPECT_STREQ(std::localeconv()->decimal_point, ",");
    }
    // The locale takes ownership of the facet and deletes it with its last copy, so the plain new
    // needs no matching delete.
    const std::locale savedLocale =
        std::locale::global(std::locale(std::locale::classic(), new TCommaNumbers));
    const char savedSeparator = DecimalSeparator();
    SetDecimalSeparator(',');

    // Both writing and reading run with the comma settings in place. The results are only kept
    // here and checked after everything has been put back.
    const TViewDescription written = SampleView();
    const std::string text = ViewFileText(written);
    const TViewDescription read = ParseViewFile(text);

    // Restored before the checks, because one of them writes the view a second time for
    // comparison. The C locale comes after the C++ one, since installing a named C++ locale also
    // calls setlocale and would override it.
    SetDecimalSeparator(savedSeparator);
    std::locale::global(savedLocale);
    std::setlocale(LC_ALL, savedCLocale.c_str());
    unsetenv("LOCPATH");

    // A machine that cannot make the locale fails the test instead of passing with less covered;
    // the message says what was still tested.
    EXPECT_TRUE(cLocaleSet) << "localedef could not make de_DE.UTF-8; only the C++ locale and "
                               "the program's separator were tested";
    ExpectSameView(read, written);
    EXPECT_EQ(text, ViewFileText(written)); // as written in the C locale
    // The comparison above would also hold if both texts were wrong in the same way, so one number
    // is looked for literally: a point as separator, and quoted, since plane numbers are JSON
    // strings.
    EXPECT_NE(text.find("\"-0.7436438870371582\""), std::string::npos) << text;
}

// A valid file with one change, and the field the error must name.
struct TBadFileCase {
    // Shown as the trace of a failing case; it plays no part in the check.
    const char* Name;
    std::function<void(QJsonObject&)> Change;
    // The path to the member as the error reports it: a dot for nesting, as in "view.xMin", and a
    // zero-based index for arrays, as in "palette[3]".
    std::string Field;
};

// Takes the object by value, so the caller's object stays as it was and the changed copy is
// returned.
QJsonObject WithMember(QJsonObject object, const char* key, const QJsonValue& value) {
    object[QString::fromLatin1(key)] = value;
    return object;
}

// Changes one member of a nested object. The nested object comes out as a copy, so it is written
// back under its outer key.
void SetIn(QJsonObject& o, const char* outer, const char* key, const QJsonValue& value) {
    o[QString::fromLatin1(outer)] =
        WithMember(o[QString::fromLatin1(outer)].toObject(), key, value);
}

TEST(ViewFileTest, BadFilesNameTheField) {
    using O = QJsonObject;
    // Each case makes a single change to a valid file, so the reported field can only come from
    // that change. Some values are well-formed but too large: 3e9 is above 2147483647, the largest
    // signed 32-bit number, and 1e5000 is above the largest 80-bit value, about 1.19e4932.
    const std::vector<TBadFileCase> cases = {
        {"missing maxIt", [](O& o) { o.remove(QStringLiteral("maxIt")); }, "maxIt"},
        {"maxIt as text", [](O& o) { o[QStringLiteral("maxIt")] = QStringLiteral("500"); },
         "maxIt"},
        {"maxIt fraction", [](O& o) { o[QStringLiteral("maxIt")] = 1.5; }, "maxIt"},
        {"maxIt negative", [](O& o) { o[QStringLiteral("maxIt")] = -1; }, "maxIt"},
        {"maxIt too large", [](O& o) { o[QStringLiteral("maxIt")] = 3e9; }, "maxIt"},
        {"width zero", [](O& o) { o[QStringLiteral("width")] = 0; }, "width"},
        {"height missing", [](O& o) { o.remove(QStringLiteral("height")); }, "height"},
        {"itersPerColor", [](O& o) { o[QStringLiteral("itersPerColor")] = -5; }, "itersPerColor"},
        {"colored", [](O& o) { o[QStringLiteral("colored")] = 1; }, "colored"},
        {"newer version", [](O& o) { o[QStringLiteral("version")] = 2; }, "version"},
        {"version text", [](O& o) { o[QStringLiteral("version")] = QStringLiteral("1"); },
         "version"},
        {"other format", [](O& o) { o[QStringLiteral("format")] = QStringLiteral("x"); }, "format"},
        {"mode", [](O& o) { o[QStringLiteral("mode")] = QStringLiteral("burning"); }, "mode"},
        {"garbage xMin", [](O& o) { SetIn(o, "view", "xMin", QStringLiteral("-0.7x")); },
         "view.xMin"},
        {"comma yMin", [](O& o) { SetIn(o, "view", "yMin", QStringLiteral("0,5")); }, "view.yMin"},
        {"nan xMax", [](O& o) { SetIn(o, "view", "xMax", QStringLiteral("nan")); }, "view.xMax"},
        {"inf yMax", [](O& o) { SetIn(o, "view", "yMax", QStringLiteral("-inf")); }, "view.yMax"},
        {"beyond the format", [](O& o) { SetIn(o, "view", "xMin", QStringLiteral("1e5000")); },
         "view.xMin"},
        {"garbage range", [](O& o) { SetIn(o, "view", "xRange", QStringLiteral("1e-15x")); },
         "view.xRange"},
        {"range not in a string", [](O& o) { SetIn(o, "navigationView", "yRange", 4); },
         "navigationView.yRange"},
        {"number not in a string", [](O& o) { SetIn(o, "view", "xMin", 0.5); }, "view.xMin"},
        {"blank around", [](O& o) { SetIn(o, "view", "xMin", QStringLiteral(" 1")); }, "view.xMin"},
        {"too many digits", [](O& o) { SetIn(o, "c", "re", QString(100001, QLatin1Char('1'))); },
         "c.re"},
        {"range overflows",
         [](O& o) {
             // Each end is finite by itself, but their distance, 2e4932, exceeds the largest
             // 80-bit value. The error names the second end, xMax.
             SetIn(o, "view", "xMin", QStringLiteral("-1e4932"));
             SetIn(o, "view", "xMax", QStringLiteral("1e4932"));
         },
         "view.xMax"},
        {"c missing im",
         [](O& o) {
             o[QStringLiteral("c")] = O{{QStringLiteral("re"), QStringLiteral("0")}};
         },
         "c.im"},
        {"view not an object", [](O& o) { o[QStringLiteral("view")] = QJsonArray(); }, "view"},
        {"navigation yMax missing",
         [](O& o) {
             O n = o[QStringLiteral("navigationView")].toObject();
             n.remove(QStringLiteral("yMax"));
             o[QStringLiteral("navigationView")] = n;
         },
         "navigationView.yMax"},
        {"palette short",
         [](O& o) {
             // One entry too few is a fault of the whole array, so the field carries no index.
             QJsonArray p = o[QStringLiteral("palette")].toArray();
             p.removeLast();
             o[QStringLiteral("palette")] = p;
         },
         "palette"},
        {"palette colour",
         [](O& o) {
             QJsonArray p = o[QStringLiteral("palette")].toArray();
             // The length and the leading # are right and only the last digit is not hexadecimal,
             // so a check of the length alone would let it pass.
             p[3] = QStringLiteral("#12345g");
             o[QStringLiteral("palette")] = p;
         },
         "palette[3]"},
    };
    const QJsonObject valid =
        QJsonDocument::fromJson(QByteArray::fromStdString(ViewFileText(SampleView()))).object();
    for (const TBadFileCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // A fresh copy for each case, so that changes do not add up and hide which one was
        // refused.
        QJsonObject changed = valid;
        c.Change(changed);
        try {
            ParseViewFile(QJsonDocument(changed).toJson().toStdString());
            // Reached only when the parser did not throw. ADD_FAILURE records that and lets the
            // remaining cases run.
            ADD_FAILURE() << "accepted";
        } catch (const EViewFileError& e) {
            EXPECT_EQ(e.Field(), c.Field);
            // The message itself must name the field in quotes followed by a colon, as in
            // "view.xMin": and stay on one line.
            EXPECT_NE(std::string(e.what()).find("\"" + c.Field + "\": "), std::string::npos)
                << e.what();
            EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos);
        }
    }
}

// The colouring is written only when it is not the bands, so other files stay as they were; a file
// without it is read as bands, and an unknown one is refused naming the field.
TEST(ViewFileTest, ColouringIsAnOptionalField) {
    TViewDescription view = SampleView();
    const std::string bands = ViewFileText(view);
    EXPECT_EQ(bands.find("colouring"), std::string::npos);
    EXPECT_EQ(ParseViewFile(bands).FColouring, TColouring::Bands);

    view.FColouring = TColouring::Histogram;
    const std::string histogram = ViewFileText(view);
    // The search text includes the single blank after the colon, so it also fixes how the writer
    // lays out a member.
    EXPECT_NE(histogram.find("\"colouring\": \"histogram\""), std::string::npos) << histogram;
    EXPECT_EQ(ParseViewFile(histogram).FColouring, TColouring::Histogram);

    QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(bands)).object();
    // The writer leaves "bands" out, but a file that states it must be accepted all the same.
    object[QStringLiteral("colouring")] = QStringLiteral("bands");
    EXPECT_EQ(ParseViewFile(QJsonDocument(object).toJson().toStdString()).FColouring,
              TColouring::Bands);
    // One value is a string with an unknown name, the other has the wrong JSON type; both must be
    // reported under the same field.
    for (const QJsonValue& bad : {QJsonValue(QStringLiteral("sepia")), QJsonValue(1)}) {
        object[QStringLiteral("colouring")] = bad;
        try {
            ParseViewFile(QJsonDocument(object).toJson().toStdString());
            ADD_FAILURE() << "accepted";
        } catch (const EViewFileError& e) {
            EXPECT_EQ(e.Field(), "colouring") << e.what();
        }
    }
}

// The deep reference point is written only when there is one, every digit of it, and read back
// exactly; a bad one is refused naming the field.
TEST(ViewFileTest, ReferencePointIsAnOptionalFieldKeptExactly) {
    TViewDescription view = SampleView();
    const std::string without = ViewFileText(view);
    EXPECT_EQ(without.find("reference"), std::string::npos);
    EXPECT_FALSE(ParseViewFile(without).FReference);

    // More digits than any double or 80-bit number holds.
    const char* re = "-0.74364388703715870475219150611477400000000000000000000000000000000000001";
    // Below the smallest positive double, about 4.9e-324, so passing through a double on the way
    // would turn it into zero.
    const char* im = "1.3e-400";
    view.FReference = TDeepPoint{ReadDeepNumber(re), ReadDeepNumber(im)};
    const TViewDescription read = ParseViewFile(ViewFileText(view));
    // An ASSERT, because the next lines dereference the optional.
    ASSERT_TRUE(read.FReference);
    // mpfr_equal_p compares the exact values whatever precision each side is held in, so the
    // reader is free to choose its own.
    EXPECT_TRUE(mpfr_equal_p(read.FReference->Re.Get(), view.FReference->Re.Get()));
    EXPECT_TRUE(mpfr_equal_p(read.FReference->Im.Get(), view.FReference->Im.Get()));
    // The text is that of the value, not of the precision holding it.
    TViewDescription wider = view;
    // Adding 1000 bits of precision is exact: the number stays the same and only its storage
    // grows.
    mpfr_prec_round(wider.FReference->Re.Get(), view.FReference->Re.Precision() + 1000, MPFR_RNDN);
    EXPECT_EQ(ViewFileText(wider), ViewFileText(view));
    // Beyond what a reader takes (200000 digits): left out, so that the file reads.
    TViewDescription endless = view;
    // mpfr_set_prec discards the old value, so the number is built anew: 2^-200000 first, then 0.5
    // added. The bits from 2^-1 down to 2^-200000 fit into 200010, so nothing is rounded away, and
    // the exact decimal has 200000 digits after the point.
    mpfr_set_prec(endless.FReference->Im.Get(), 200010);
    mpfr_set_ui_2exp(endless.FReference->Im.Get(), 1, -200000, MPFR_RNDN);
    mpfr_add_d(endless.FReference->Im.Get(), endless.FReference->Im.Get(), 0.5, MPFR_RNDN);
    const std::string endlessText = ViewFileText(endless);
    EXPECT_EQ(endlessText.find("reference"), std::string::npos);
    EXPECT_FALSE(ParseViewFile(endlessText).FReference);

    QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(without)).object();
    // In order: not an object at all, which names the whole field, then a missing part, trailing
    // garbage, a number not given as a string, and nan. The last four name the part at fault.
    const std::pair<QJsonValue, const char*> bad[] = {
        {QJsonValue(QStringLiteral("-0.7")), "reference"},
        {QJsonObject{{QStringLiteral("re"), QStringLiteral("0.1")}}, "reference.im"},
        {QJsonObject{{QStringLiteral("re"), QStringLiteral("0.1x")},
                     {QStringLiteral("im"), QStringLiteral("0")}},
         "reference.re"},
        {QJsonObject{{QStringLiteral("re"), QStringLiteral("0")}, {QStringLiteral("im"), 0.5}},
         "reference.im"},
        {QJsonObject{{QStringLiteral("re"), QStringLiteral("nan")},
                     {QStringLiteral("im"), QStringLiteral("0")}},
         "reference.re"},
    };
    for (const auto& [value, field] : bad) {
        object[QStringLiteral("reference")] = value;
        try {
            ParseViewFile(QJsonDocument(object).toJson().toStdString());
            ADD_FAILURE() << "accepted for " << field;
        } catch (const EViewFileError& e) {
            EXPECT_EQ(e.Field(), field) << e.what();
        }
    }
}

// A shaded colouring's settings are written with it (and only with it) and read back; a file
// without them reads the defaults, and a bad one is refused naming the field.
TEST(ViewFileTest, ShadingSettingsGoWithTheirColouring) {
    TViewDescription view = SampleView();
    // Differs from the defaults, while the colouring is still the bands: the settings must stay
    // out of the file even when they are set.
    view.FShading = {2.5, -30, 4, true};
    EXPECT_EQ(ViewFileText(view).find("distanceWidth"), std::string::npos);
    EXPECT_EQ(ViewFileText(view).find("light"), std::string::npos);
    for (const TColouring colouring : {TColouring::Distance, TColouring::Slope}) {
        view.FColouring = colouring;
        const TViewDescription read = ParseViewFile(ViewFileText(view));
        EXPECT_EQ(read.FColouring, colouring);
        TShading expected;
        // Only the settings of the chosen colouring survive the round trip. For Distance the width
        // 2.5 comes back while -30, 4 and true are dropped in favour of defaults; for Slope it is
        // the other way round, and the width returns to its default.
        if (colouring == TColouring::Distance)
            expected.DistanceWidth = 2.5;
        else
            expected = {expected.DistanceWidth, -30, 4, true};
        EXPECT_EQ(read.FShading, expected) << ColouringName(colouring);
    }

    // The loop ended with Slope, so this file has the slope settings and no distanceWidth. The
    // cases below add a bad one, which must be refused although this colouring does not use it.
    const QJsonObject object =
        QJsonDocument::fromJson(QByteArray::fromStdString(ViewFileText(view))).object();
    // Covers numbers out of range on either side, text where a number belongs, and for slopeBase
    // both an unsuitable name and a wrong type.
    const struct {
        const char* Field;
        QJsonValue Bad;
    } cases[] = {
        {"distanceWidth", 0},       {"distanceWidth", 1001},         {"distanceWidth", "2"},
        {"lightAngle", 400},        {"slopeStrength", -0.5},         {"slopeStrength", 101},
        {"slopeBase", "histogram"}, {"slopeBase", QJsonValue(true)},
    };
    for (const auto& c : cases) {
        QJsonObject bad = object;
        bad[QString::fromLatin1(c.Field)] = c.Bad;
        try {
            ParseViewFile(QJsonDocument(bad).toJson().toStdString());
            ADD_FAILURE() << c.Field << " accepted";
        } catch (const EViewFileError& e) {
            EXPECT_EQ(e.Field(), c.Field) << e.what();
        }
    }
}

TEST(ViewFileTest, FilesThatAreNoViewFileAreRefusedWhole) {
    TTempFolder folder;
    const std::string text = ViewFileText(SampleView());
    // Half of a valid text stands for a file cut short. The last case is valid JSON, as blanks may
    // follow the object, so nothing but its size can get it refused.
    const struct {
        std::string Bytes;
        std::string Problem;
    } cases[] = {
        {"", "not JSON"},
        {"format=vorelle-view\n", "not JSON"},
        {text.substr(0, text.size() / 2), "not JSON"},
        {"[1, 2]", "not a JSON object"},
        {text + std::string(kMaxViewFileBytes, ' '), "larger than"},
    };
    for (const auto& c : cases) {
        // Each round replaces the same file, and reading goes through ReadViewFile because the
        // size limit and a missing file are tested here as well.
        WriteWholeFile(folder / "view.json", c.Bytes);
        try {
            ReadViewFile(folder / "view.json");
            // Cut to 40 characters, since the last case is longer than kMaxViewFileBytes.
            ADD_FAILURE() << "accepted " << c.Bytes.substr(0, 40);
        } catch (const EViewFileError& e) {
            // Only the wording of the problem is checked, not Field(): here the file as a whole is
            // refused rather than one member.
            EXPECT_NE(std::string(e.what()).find(c.Problem), std::string::npos) << e.what();
        }
    }
    // A file that does not exist raises the same exception type as a bad one, so a caller needs a
    // single handler for both.
    EXPECT_THROW(ReadViewFile(folder / "absent.json"), EViewFileError);
}

} // namespace
