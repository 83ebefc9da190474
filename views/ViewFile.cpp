/*
 * Turns a view description into JSON text and back, and stores it in a file. Writing runs from
 * ViewFileText, through BoundsObject and WrittenText, into a TOutputSet. Reading runs from
 * ReadFilePrefix, by way of the text chunk when the bytes are a PNG, into ParseViewFile, which
 * throws EViewFileError at the first field that does not hold what it must. Plane numbers are
 * written as strings, because a JSON number read as a double would lose digits of the 80-bit
 * value. In memory such a number has a value and possibly its text, and the deep-view functions
 * take the text first for full precision.
 */
#include "ViewFile.h"

#include "Gradient.h"
#include "NumberFormat.h"
#include "OutputSet.h"
#include "PictureFile.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int32_t kIntMax = std::numeric_limits<int32_t>::max();

QString Key(const char* name) { return QString::fromLatin1(name); }

// Being noreturn, it lets a value-returning function such as DeepNumber end in a call to it
// without a return statement.
[[noreturn]] void Fail(const std::string& field, const std::string& problem) {
    throw EViewFileError(field, problem);
}

// Compares representations, not numbers: +0 and -0 differ here although == calls them equal, so a
// sign of zero survives the checks built on this.
bool SameBits(long double a, long double b) {
    // The 80-bit value only: not the padding bytes of the object.
    return std::memcmp(&a, &b, 10) == 0;
}

// Red comes first and each channel gives two lower-case digits, high half first: 200 is 12 * 16 +
// 8 and becomes "c8". ReadPalette takes the digits in the same order.
std::string HexColor(TColorTriple color) {
    static const char digits[] = "0123456789abcdef";
    std::string text = "#";
    for (uint8_t channel : {color.Red, color.Green, color.Blue}) {
        text += digits[channel >> 4];
        text += digits[channel & 15];
    }
    return text;
}

// The value 0 to 15 of a digit in either case, or -1 for any other character, which ReadPalette
// carries on as a bad channel.
int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The two ranges are written only when the bounds hold them; Bounds reads a missing one back as
// none.
QJsonObject BoundsObject(const TPlaneBounds& bounds) {
    QJsonObject o;
    o[Key("xMin")] = QString::fromStdString(WrittenText(bounds.FXMin));
    o[Key("yMin")] = QString::fromStdString(WrittenText(bounds.FYMin));
    o[Key("xMax")] = QString::fromStdString(WrittenText(bounds.FXMax));
    o[Key("yMax")] = QString::fromStdString(WrittenText(bounds.FYMax));
    if (bounds.FXRange)
        o[Key("xRange")] = QString::fromStdString(WrittenText(*bounds.FXRange));
    if (bounds.FYRange)
        o[Key("yRange")] = QString::fromStdString(WrittenText(*bounds.FYRange));
    return o;
}

// A range is worth storing only when the rounded maximum no longer yields it. With min -2 and
// range 4 the maximum is 2, and 2 - (-2) gives 4 again, so nothing is returned. With min 1 and
// range 1e-30 the sum rounds to 1 and the difference to 0, so the range itself is kept.
std::optional<TPlaneNumber> RangeIfNeeded(long double min, long double range) {
    if (SameBits((min + range) - min, range))
        return std::nullopt;
    return TPlaneNumber::Of(range);
}

// Reads the fields of one JSON object; `path` prefixes the field names in errors.
class TFieldReader {
public:
    TFieldReader(const QJsonObject& object, std::string path)
        : FObject(object), FPath(std::move(path)) {}

    // The full name for error messages: key "xMin" under path "view" is "view.xMin", while an
    // empty path leaves the key bare.
    std::string Name(const char* key) const { return FPath.empty() ? key : FPath + "." + key; }

    // Only an absent key counts as missing. A JSON null is returned as a value and then fails the
    // type check of the caller.
    QJsonValue Get(const char* key) const {
        const QJsonValue value = FObject.value(Key(key));
        if (value.isUndefined())
            Fail(Name(key), "missing");
        return value;
    }

    // Both limits are inclusive. JSON has one number type, so 1000.0 and 1e3 pass as 1000 and 3.5
    // fails because its floor is 3.
    int32_t Integer(const char* key, int32_t minimum, int32_t maximum) const {
        const QJsonValue value = Get(key);
        const double number = value.toDouble();
        if (!value.isDouble() || std::floor(number) != number || number < minimum ||
            number > maximum)
            Fail(Name(key), "not an integer from " + std::to_string(minimum) + " to " +
                                std::to_string(maximum));
        return static_cast<int32_t>(number);
    }

    // A number from `minimum` to `maximum` (above `minimum` when `aboveMinimum`), or `absent`.
    double OptionalNumber(const char* key, double minimum, double maximum, bool aboveMinimum,
                          double absent) const {
        // Only a key that is absent takes the default; one that is present with a wrong type or
        // value is an error, not a silent default.
        if (!FObject.contains(Key(key)))
            return absent;
        const QJsonValue value = Get(key);
        const double number = value.toDouble();
        if (!value.isDouble() || number < minimum || (aboveMinimum && number == minimum) ||
            number > maximum)
            Fail(Name(key), std::string("not a number ") + (aboveMinimum ? "above " : "from ") +
                                QString::number(minimum).toStdString() +
                                (aboveMinimum ? " and at most " : " to ") +
                                QString::number(maximum).toStdString());
        return number;
    }

    bool OptionalBoolean(const char* key, bool absent) const {
        return FObject.contains(Key(key)) ? Boolean(key) : absent;
    }

    bool Boolean(const char* key) const {
        const QJsonValue value = Get(key);
        if (!value.isBool())
            Fail(Name(key), "not true or false");
        return value.toBool();
    }

    std::string String(const char* key) const {
        const QJsonValue value = Get(key);
        if (!value.isString())
            Fail(Name(key), "not a string");
        return value.toString().toStdString();
    }

    QJsonObject Object(const char* key) const {
        const QJsonValue value = Get(key);
        if (!value.isObject())
            Fail(Name(key), "not an object");
        return value.toObject();
    }

    // The text of a number held in a string, at most kMaxPlaneDigits long.
    std::string NumberText(const char* key) const {
        const QJsonValue value = Get(key);
        if (!value.isString())
            Fail(Name(key), "not a decimal number in a string");
        std::string text = value.toString().toStdString();
        // Checked before the text is parsed, so the length also bounds the work of a
        // full-precision conversion. ViewFileText measures a reference point against the same
        // limit.
        if (text.size() > kMaxPlaneDigits)
            Fail(Name(key), "longer than " + std::to_string(kMaxPlaneDigits) + " characters");
        return text;
    }

    // Keeps the digits as they stand in the file beside the 80-bit value. WrittenText can then
    // write the same digits again, and ExactNumber can read more of them than the value holds.
    TPlaneNumber PlaneNumber(const char* key) const {
        TPlaneNumber number;
        number.FText = NumberText(key);
        // StrToFloat would also take surrounding blanks; the file holds the bare number.
        if (number.FText.empty() || number.FText.front() == ' ' || number.FText.back() == ' ' ||
            number.FText.front() == '\t' || number.FText.back() == '\t')
            Fail(Name(key), "not a finite decimal number");
        try {
            // The separator is given explicitly, since the program's own one follows the user's
            // locale while the file uses a point everywhere.
            number.FValue = StrToFloat(number.FText, '.');
        } catch (const EConvertError&) {
            Fail(Name(key), "not a finite decimal number");
        }
        return number;
    }

    // A decimal number at full precision.
    TMpReal DeepNumber(const char* key) const {
        const std::string text = NumberText(key);
        try {
            return ReadDeepNumber(text);
        } catch (const EDeepNumberError&) {
            Fail(Name(key), "not a finite decimal number");
        }
    }

    // Nothing when the key is absent; a key that is present must hold a valid number, as in
    // PlaneNumber.
    std::optional<TPlaneNumber> OptionalPlaneNumber(const char* key) const {
        if (FObject.value(Key(key)).isUndefined())
            return std::nullopt;
        return PlaneNumber(key);
    }

    // Reads the four edges and the optional ranges of a nested object. The inner reader carries
    // the outer name, so errors read "view.xMax" or "navigationView.xMax".
    TPlaneBounds Bounds(const char* key) const {
        const TFieldReader inner(Object(key), Name(key));
        TPlaneBounds bounds{
            inner.PlaneNumber("xMin"),           inner.PlaneNumber("yMin"),
            inner.PlaneNumber("xMax"),           inner.PlaneNumber("yMax"),
            inner.OptionalPlaneNumber("xRange"), inner.OptionalPlaneNumber("yRange")};
        // Two finite edges can still lie too far apart: from -1e4932 to 1e4932 the difference
        // exceeds the largest 80-bit number and becomes infinite.
        if (!std::isfinite(bounds.FXMax.FValue - bounds.FXMin.FValue))
            Fail(inner.Name("xMax"), "the range from xMin is too large");
        if (!std::isfinite(bounds.FYMax.FValue - bounds.FYMin.FValue))
            Fail(inner.Name("yMax"), "the range from yMin is too large");
        return bounds;
    }

private:
    QJsonObject FObject;
    std::string FPath;
};

// The list must have exactly kViewPaletteSize entries. A bad entry is named with its index from 0,
// such as "palette[3]".
TViewPalette ReadPalette(const QJsonValue& value) {
    if (!value.isArray() || value.toArray().size() != kViewPaletteSize)
        Fail("palette", "not a list of " + std::to_string(kViewPaletteSize) + " colours");
    const QJsonArray list = value.toArray();
    TViewPalette palette;
    for (int32_t i = 0; i < kViewPaletteSize; ++i) {
        const std::string field = "palette[" + std::to_string(i) + "]";
        const QJsonValue entry = list.at(i);
        const std::string text = entry.isString() ? entry.toString().toStdString() : "";
        // -1 marks a channel not read, so a wrong length, a missing '#' and a bad digit all end in
        // the one test after the loop.
        int channels[3] = {-1, -1, -1};
        if (text.size() == 7 && text[0] == '#')
            for (size_t p = 0; p < 3; ++p) {
                // Channel p has its digits at 1 + 2p and 2 + 2p: in "#ff8000" green (p = 1) takes
                // positions 3 and 4, "80", which is 8 * 16 + 0 = 128.
                const int high = HexDigit(text[1 + 2 * p]);
                const int low = HexDigit(text[2 + 2 * p]);
                channels[p] = high < 0 || low < 0 ? -1 : high * 16 + low;
            }
        if (channels[0] < 0 || channels[1] < 0 || channels[2] < 0)
            Fail(field, "not a colour \"#rrggbb\"");
        palette[static_cast<size_t>(i)] = {static_cast<uint8_t>(channels[0]),
                                           static_cast<uint8_t>(channels[1]),
                                           static_cast<uint8_t>(channels[2])};
    }
    return palette;
}

// Opened without waiting (a FIFO nobody writes to would block the reader for ever) and read only
// when it is a regular file.
std::string ReadFilePrefix(const std::string& path, size_t limit) {
    // Closes the descriptor on every way out, including the exceptions Fail throws below; a failed
    // open leaves -1, which is not closed.
    struct TDescriptor {
        int Fd;
        ~TDescriptor() {
            if (Fd >= 0)
                close(Fd);
        }
    } file{open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    const int fd = file.Fd;
    if (fd < 0)
        Fail("", std::string("cannot open the file (") + std::strerror(errno) + ")");
    struct stat info {};
    // Asks about the open descriptor, not the path, so the file examined is the one read even if
    // the name is meanwhile given to another.
    if (fstat(fd, &info) != 0)
        Fail("", std::string("cannot read the file (") + std::strerror(errno) + ")");
    if (S_ISDIR(info.st_mode))
        Fail("", "cannot read the file (it is a folder)");
    if (!S_ISREG(info.st_mode))
        Fail("", "cannot read the file (it is not a regular file)");
    // The buffer has the full limit from the start and is cut to the bytes read at the end. A file
    // longer than the limit is cut without an error, which the caller must detect.
    std::string bytes(limit, '\0');
    size_t done = 0;
    while (done < limit) {
        const ssize_t got = read(fd, bytes.data() + done, limit - done);
        // A signal that interrupts the read is no failure; the same part is asked for again. A
        // short read is not the end either: only 0 bytes is.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            Fail("", std::string("cannot read the file (") + std::strerror(errno) + ")");
        if (got == 0)
            break;
        done += static_cast<size_t>(got);
    }
    bytes.resize(done);
    return bytes;
}

} // namespace

// With a field the message reads like: view file: "maxIt": missing. Without one the quoted part is
// left out. The field is also kept separately in FField.
EViewFileError::EViewFileError(const std::string& field, const std::string& problem)
    : std::runtime_error(field.empty() ? "view file: " + problem
                                       : "view file: \"" + field + "\": " + problem),
      FField(field) {}

// The maxima are rounded sums, so in a view far smaller than its distance from zero they can lose
// the range. RangeIfNeeded keeps it beside them in that case.
TPlaneBounds TPlaneBounds::OfRanges(long double xMin, long double yMin, long double xRange,
                                    long double yRange) {
    TPlaneBounds bounds = Of(xMin, yMin, xMin + xRange, yMin + yRange);
    bounds.FXRange = RangeIfNeeded(xMin, xRange);
    bounds.FYRange = RangeIfNeeded(yMin, yRange);
    return bounds;
}

TViewPalette TViewDescription::DefaultViewPalette() {
    TViewPalette palette;
    for (size_t i = 0; i < palette.size(); ++i)
        palette[i] = ColorToTriple(DefaultPaletteColors()[i]);
    return palette;
}

std::string PlaneNumberText(long double value) {
    // The shortest form of an 80-bit number has at most about 21 digits plus sign, point and
    // exponent, well within 64 characters. to_chars writes no terminating zero, so the length
    // comes from result.ptr.
    char buffer[64];
    // Shortest round trip, independent of the locale.
    const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

namespace {

// Prefers the text, which may name more digits than the 80-bit value holds; without a text the
// deep reader takes, the value itself is converted exactly.
TMpReal ExactNumber(const TPlaneNumber& number) {
    if (!number.FText.empty()) {
        try {
            return ReadDeepNumber(number.FText);
        } catch (const EDeepNumberError&) {
            // Accepted by the extended reader in a form the deep reader does not take.
        }
    }
    return ExactValue(number.FValue);
}

} // namespace

// Uses the four edges only; a range stored in the bounds plays no part.
TDeepView ExactViewOf(const TPlaneBounds& bounds) {
    return {ExactNumber(bounds.FXMin), ExactNumber(bounds.FYMin), ExactNumber(bounds.FXMax),
            ExactNumber(bounds.FYMax)};
}

// Needs a text for every edge, because a bare 80-bit value names nothing finer than itself. Also
// returns nothing when the view at this size is still within reach of the 80-bit numbers, so a
// result means a deep view is needed.
std::optional<TDeepView> DeepViewNamedBy(const TPlaneBounds& bounds, int32_t width,
                                         int32_t height) {
    for (const TPlaneNumber* number : {&bounds.FXMin, &bounds.FYMin, &bounds.FXMax, &bounds.FYMax})
        if (number->FText.empty())
            return std::nullopt;
    TDeepView view = ExactViewOf(bounds);
    if (!IsBeyondExtended(view, width, height))
        return std::nullopt;
    return view;
}

namespace {

// The value is rounded to 80 bits while the text keeps all digits, so ExactNumber can get the full
// number back from the text.
TPlaneNumber ExactNumberOf(const TMpReal& value) {
    TPlaneNumber number = TPlaneNumber::Of(ExtendedValue(value));
    number.FText = ExactDecimalText(value);
    return number;
}

} // namespace

// No ranges are set, since the exact texts of the edges already determine them.
TPlaneBounds ExactBoundsOf(const TDeepView& view) {
    return {ExactNumberOf(view.XMin),
            ExactNumberOf(view.YMin),
            ExactNumberOf(view.XMax),
            ExactNumberOf(view.YMax),
            std::nullopt,
            std::nullopt};
}

// The text is used only while it still reads as the value. A number read as "0.10" is written as
// "0.10" again, but once FValue has been changed the old text no longer matches and the shortest
// digits of the value are written.
std::string WrittenText(const TPlaneNumber& number) {
    if (!number.FText.empty()) {
        try {
            if (SameBits(StrToFloat(number.FText, '.'), number.FValue))
                return number.FText;
        } catch (const EConvertError&) {
        }
    }
    return PlaneNumberText(number.FValue);
}

// QJsonObject keeps its keys sorted, so the order of the assignments here does not show in the
// file. A key added here needs its counterpart in ParseViewFile, which ignores keys it does not
// know.
std::string ViewFileText(const TViewDescription& view) {
    QJsonObject o;
    o[Key("format")] = Key(kViewFormatName);
    o[Key("version")] = kViewFormatVersion;
    o[Key("mode")] = Key(view.FMode == TViewMode::Julia ? "julia" : "mandelbrot");
    o[Key("view")] = BoundsObject(view.FView);
    QJsonObject c;
    c[Key("re")] = QString::fromStdString(WrittenText(view.FCReal));
    c[Key("im")] = QString::fromStdString(WrittenText(view.FCImag));
    o[Key("c")] = c;
    o[Key("maxIt")] = view.FMaxIt;
    o[Key("colored")] = view.FColored;
    o[Key("itersPerColor")] = view.FItersPerColor;
    QJsonArray palette;
    for (const TColorTriple& color : view.FColors)
        palette.append(QString::fromStdString(HexColor(color)));
    o[Key("palette")] = palette;
    o[Key("width")] = view.FWidth;
    o[Key("height")] = view.FHeight;
    o[Key("navigationView")] = BoundsObject(view.FNavigation);
    // Written only when on, so that every other view is written as before.
    if (view.FSquarePixels)
        o[Key("squarePixels")] = true;
    if (view.FColouring != TColouring::Bands)
        o[Key("colouring")] = QString::fromLatin1(ColouringName(view.FColouring));
    // A shaded colouring's settings go with it.
    if (view.FColouring == TColouring::Distance)
        o[Key("distanceWidth")] = view.FShading.DistanceWidth;
    if (view.FColouring == TColouring::Slope) {
        o[Key("lightAngle")] = view.FShading.LightAngle;
        o[Key("slopeStrength")] = view.FShading.SlopeStrength;
        o[Key("slopeBase")] = Key(view.FShading.SlopeOverBands ? "bands" : "smooth");
    }
    if (view.FReference) {
        // Every digit of the value, whatever precision holds it.
        const auto digits = [](const TMpReal& value) {
            // Copies the value into the fewest bits that hold it, so the rounding mode has nothing
            // to round: 0.75 held in 200 bits needs only 2. mpfr_min_prec gives 0 for zero, which
            // is no valid precision, hence the lower bound.
            TMpReal least(std::max<mpfr_prec_t>(mpfr_min_prec(value.Get()), MPFR_PREC_MIN));
            mpfr_set(least.Get(), value.Get(), MPFR_RNDN);
            return QString::fromStdString(ExactDecimalText(least));
        };
        QJsonObject reference;
        reference[Key("re")] = digits(view.FReference->Re);
        reference[Key("im")] = digits(view.FReference->Im);
        // A point with more digits than a reader takes is left out: the file stays readable,
        // and its picture is the view's own.
        const auto readable = [&reference](const char* key) {
            return static_cast<size_t>(reference[Key(key)].toString().size()) <= kMaxPlaneDigits;
        };
        // Both parts must fit, since DeepNumber would reject the whole file for one part that is
        // too long.
        if (readable("re") && readable("im"))
            o[Key("reference")] = reference;
    }
    return QJsonDocument(o).toJson(QJsonDocument::Indented).toStdString();
}

// Throws at the first problem found, so a description is returned only when every field read was
// valid.
TViewDescription ParseViewFile(std::string_view text) {
    if (text.size() > kMaxViewFileBytes)
        Fail("", "larger than " + std::to_string(kMaxViewFileBytes) + " bytes");
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(
        QByteArray(text.data(), static_cast<qsizetype>(text.size())), &error);
    if (document.isNull())
        Fail("", "not JSON (" + error.errorString().toStdString() + " at byte " +
                     std::to_string(error.offset) + ")");
    if (!document.isObject())
        Fail("", "not a JSON object");
    const QJsonObject object = document.object();
    const TFieldReader fields(object, "");
    // The format is checked first, so some other JSON file is reported as such and not as a view
    // with missing fields.
    if (fields.String("format") != kViewFormatName)
        Fail("format", std::string("not \"") + kViewFormatName + "\"");
    // The upper limit is open so that a later version gets its own message below and not one about
    // a wrong integer. It is checked before the other fields, whose meaning may depend on it.
    const int32_t version = fields.Integer("version", 1, kIntMax);
    if (version > kViewFormatVersion)
        Fail("version", std::to_string(version) + " is newer than this program reads (" +
                            std::to_string(kViewFormatVersion) + ")");

    TViewDescription view;
    const std::string mode = fields.String("mode");
    if (mode == "julia")
        view.FMode = TViewMode::Julia;
    else if (mode != "mandelbrot")
        Fail("mode", "not \"mandelbrot\" or \"julia\"");
    view.FView = fields.Bounds("view");
    const TFieldReader c(fields.Object("c"), "c");
    view.FCReal = c.PlaneNumber("re");
    view.FCImag = c.PlaneNumber("im");
    view.FMaxIt = fields.Integer("maxIt", 0, kIntMax);
    view.FColored = fields.Boolean("colored");
    view.FItersPerColor = fields.Integer("itersPerColor", 0, kIntMax);
    view.FColors = ReadPalette(fields.Get("palette"));
    view.FWidth = fields.Integer("width", 1, kIntMax);
    view.FHeight = fields.Integer("height", 1, kIntMax);
    view.FNavigation = fields.Bounds("navigationView");
    // The default matches ViewFileText, which leaves the key out when the setting is off.
    view.FSquarePixels = fields.OptionalBoolean("squarePixels", false);
    // A missing point leaves FReference empty, but one that is present must have both parts.
    if (object.contains(Key("reference"))) {
        const TFieldReader reference(fields.Object("reference"), "reference");
        view.FReference = TDeepPoint{reference.DeepNumber("re"), reference.DeepNumber("im")};
    }
    if (object.contains(Key("colouring"))) {
        const std::optional<TColouring> colouring = ColouringNamed(fields.String("colouring"));
        if (!colouring)
            Fail("colouring",
                 "not \"bands\", \"histogram\", \"smooth\", \"distance\" or \"slope\"");
        view.FColouring = *colouring;
    }
    // The shading fields are read whatever the colouring is, each falling back to the default of
    // TShading, because ViewFileText writes only those of the colouring in use.
    const TShading defaults;
    // A width must be above 0, whereas the light angle and slope strength below may equal their
    // lower limits.
    view.FShading.DistanceWidth =
        fields.OptionalNumber("distanceWidth", 0, kMaxDistanceWidth, true, defaults.DistanceWidth);
    view.FShading.LightAngle =
        fields.OptionalNumber("lightAngle", -360, 360, false, defaults.LightAngle);
    view.FShading.SlopeStrength =
        fields.OptionalNumber("slopeStrength", 0, kMaxSlopeStrength, false, defaults.SlopeStrength);
    if (object.contains(Key("slopeBase"))) {
        const std::string base = fields.String("slopeBase");
        if (base != "smooth" && base != "bands")
            Fail("slopeBase", "not \"smooth\" or \"bands\"");
        view.FShading.SlopeOverBands = base == "bands";
    }
    return view;
}

TViewDescription ReadViewFile(const std::string& path) {
    // Reads one byte more than a view may have, so that ParseViewFile sees a larger file as too
    // large instead of parsing a cut one. For a PNG this prefix only serves to recognise the
    // signature; its text is read from the path, so the picture may be far larger than the limit.
    const std::string bytes = ReadFilePrefix(path, kMaxViewFileBytes + 1);
    if (LooksLikePng(bytes)) {
        // One byte over the limit tells a view too large from one that fits.
        const std::string text = ReadPngViewText(path, kMaxViewFileBytes + 1);
        if (text.empty())
            Fail("", std::string("the PNG holds no view (no \"") + kViewTextKey + "\" text)");
        return ParseViewFile(text);
    }
    return ParseViewFile(bytes);
}

// The text is handed over before Commit, and the TOutputSet replaces the file whole or not at all,
// so a failure does not leave half a view under the name.
void WriteViewFile(const std::string& path, const TViewDescription& view) {
    TOutputSet outputs;
    outputs.SetText(outputs.Add(path, "the view file"), ViewFileText(view));
    outputs.Commit();
}
