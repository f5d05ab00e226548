/*
 * Converts leaf values to and from QJsonValue, one ssJsonSaveImpl writer and one ssJsonLoadImpl
 * reader per type. QPoint, QColor and QDateTime become objects keyed by the constants below, and
 * their members go back through the leaf readers. Integer reading goes through
 * jsonToCheckedInteger, which accepts a near-integral number or a decimal text. Unsigned integers,
 * and long long values beyond int range, are written as text so JSON's doubles cannot round them.
 * Integer and bool readers throw integrity failures for the wrong kind of value and out-of-range
 * failures for numbers the target cannot hold.
 */
#include <serialisation/jsonvalues.h>

#include "timezoneid.h"

#include <QJsonObject>
#include <QRgba64>

#include <algorithm>
#include <cmath>
#include <limits>

namespace StructIO {

namespace {

const QLatin1String SpecKey("spec");
const QLatin1String TimeSpecKey("timeSpec");
const QLatin1String DateKey("date");
const QLatin1String TimeKey("time");
const QLatin1String OffsetKey("offset-from-UTC");
const QLatin1String ZoneKey("timezone");

// The number rounded as qRound64 does it, accepted when it is integral by
// qFuzzyCompare's measure. Numbers beyond the 64-bit range cannot be
// rounded without undefined behaviour, so they are out of range.
long long integralNumber(double number)
{
    // NaN counts as damaged data, not as a range failure.
    if (std::isnan(number))
        Internal::throwIntegrity();
    // 2^63 is exactly representable as a double, and the half-open test lets through only numbers
    // qRound64 can turn into a qint64.
    constexpr double Limit = 9223372036854775808.0; // 2^63
    if (!(number >= -Limit && number < Limit))
        Internal::throwOutOfRange();
    const qint64 rounded = qRound64(number);
    const double roundedAsDouble = double(rounded);
    // The rounding error times 1e12 must not exceed the smaller magnitude. 3.0000000000001 passes
    // as 3, since 1e-13 times 1e12 is 0.1, which is at most 3. 2.5 rounds to 3 and fails, since
    // 0.5e12 exceeds 2.5. A tiny 1e-13 rounds to 0 and also fails, because the smaller magnitude
    // is 0.
    if (!(std::abs(number - roundedAsDouble) * 1e12 <=
          std::min(std::abs(number), std::abs(roundedAsDouble))))
        Internal::throwIntegrity();
    return rounded;
}

int jsonToInt(const QJsonValue& json)
{
    // A number outside int's range throws out of range.
    return int(Internal::jsonToCheckedInteger(json, std::numeric_limits<int>::min(),
                                              std::numeric_limits<int>::max()));
}

quint16 jsonToUInt16(const QJsonValue& json)
{
    // Accepts 0 to 65535 as numbers; anything larger or negative throws out of range.
    return quint16(Internal::jsonToCheckedInteger(json, 0, std::numeric_limits<quint16>::max()));
}

long long textToLongLong(const QString& text)
{
    bool ok = false;
    const long long value = text.toLongLong(&ok, 10);
    // Text that is not a decimal integer, or that overflows long long, reads as 0 rather than
    // failing.
    return ok ? value : 0;
}

} // namespace

namespace Internal {

long long jsonToLongLong(const QJsonValue& json)
{
    // Every integral number fits, so the range check never fails.
    return jsonToCheckedInteger(json, std::numeric_limits<long long>::min(),
                                std::numeric_limits<long long>::max());
}

long long jsonToCheckedInteger(const QJsonValue& json, long long minimum, long long maximum)
{
    if (json.isDouble()) {
        const long long value = integralNumber(json.toDouble());
        // Only numbers are checked against the bounds.
        if (value < minimum || value > maximum)
            throwOutOfRange();
        return value;
    }
    // Text is parsed by textToLongLong, so unparsable text gives 0.
    if (json.isString())
        return textToLongLong(json.toString());
    // Bool, null, arrays, objects and a missing key are all integrity failures.
    throwIntegrity();
}

unsigned long long jsonToULongLong(const QJsonValue& json)
{
    if (json.isDouble())
        return static_cast<unsigned long long>(integralNumber(json.toDouble()));
    if (json.isString()) {
        // Parsed as unsigned, so that every text the writer produces reads back.
        bool ok = false;
        const unsigned long long value = json.toString().toULongLong(&ok, 10);
        return ok ? value : 0;
    }
    throwIntegrity();
}

std::optional<long long> jsonToEnumInteger(const QJsonValue& json, const QMetaEnum& metaEnum)
{
    if (json.isString()) {
        const QString text = json.toString();
        bool named = false;
        // The key is looked up by its Latin-1 bytes. Text that names no enumerator, such as "3",
        // is parsed as a decimal number instead.
        const int namedValue = metaEnum.keyToValue(text.toLatin1().constData(), &named);
        return named ? namedValue : textToLongLong(text);
    }
    if (json.isDouble())
        return jsonToLongLong(json);
    // Any other kind, including a missing key, gives no value, which lets callers tell "nothing
    // stored" apart from 0.
    return std::nullopt;
}

} // namespace Internal

QJsonValue ssJsonSaveImpl(bool value)
{
    return value;
}

void ssJsonLoadImpl(const QJsonValue& json, bool& value)
{
    // Only true, false and the numbers 0 and 1 are accepted; 2 or the text "true" is an integrity
    // failure.
    if (json.isBool()) {
        value = json.toBool();
        return;
    }
    if (json.isDouble()) {
        const double number = json.toDouble();
        if (number == 0.0) {
            value = false;
            return;
        }
        if (number == 1.0) {
            value = true;
            return;
        }
    }
    Internal::throwIntegrity();
}

QJsonValue ssJsonSaveImpl(int value)
{
    return value;
}

void ssJsonLoadImpl(const QJsonValue& json, int& value)
{
    value = jsonToInt(json);
}

QJsonValue ssJsonSaveImpl(unsigned int value)
{
    // Always written as text. The reader accepts text or a number from 0 to UINT_MAX.
    return QString::number(value);
}

void ssJsonLoadImpl(const QJsonValue& json, unsigned int& value)
{
    value = static_cast<unsigned int>(
        Internal::jsonToCheckedInteger(json, 0, std::numeric_limits<unsigned int>::max()));
}

QJsonValue ssJsonSaveImpl(long long value)
{
    // Values that fit an int stay numbers; 5000000000 is written as "5000000000". Both forms read
    // back through jsonToLongLong.
    if (value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max())
        return int(value);
    return QString::number(value);
}

void ssJsonLoadImpl(const QJsonValue& json, long long& value)
{
    value = Internal::jsonToLongLong(json);
}

QJsonValue ssJsonSaveImpl(unsigned long long value)
{
    return QString::number(value);
}

void ssJsonLoadImpl(const QJsonValue& json, unsigned long long& value)
{
    value = Internal::jsonToULongLong(json);
}

QJsonValue ssJsonSaveImpl(float value)
{
    // Widening float to double is exact, so the reader gets the same float back.
    return double(value);
}

void ssJsonLoadImpl(const QJsonValue& json, float& value)
{
    double number = 0;
    ssJsonLoadImpl(json, number);
    constexpr double Largest = std::numeric_limits<float>::max();
    // A double beyond float's largest finite value becomes an infinity of the same sign instead of
    // being converted, so 1e39 loads as +inf; smaller values are rounded by the conversion.
    if (number > Largest)
        value = std::numeric_limits<float>::infinity();
    else if (number < -Largest)
        value = -std::numeric_limits<float>::infinity();
    else
        value = float(number);
}

QJsonValue ssJsonSaveImpl(double value)
{
    return value;
}

void ssJsonLoadImpl(const QJsonValue& json, double& value)
{
    // Anything that is not a number, including a missing key, reads as 0.0 without failing.
    value = json.isDouble() ? json.toDouble() : 0.0;
}

QJsonValue ssJsonSaveImpl(QChar value)
{
    return QString(value);
}

void ssJsonLoadImpl(const QJsonValue& json, QChar& value)
{
    const QString text = json.toString();
    // Only the first UTF-16 unit is kept; empty text or a non-string gives a null QChar.
    value = text.isEmpty() ? QChar() : text.at(0);
}

QJsonValue ssJsonSaveImpl(const QString& value)
{
    return value;
}

void ssJsonLoadImpl(const QJsonValue& json, QString& value)
{
    value = json.toString();
}

QJsonValue ssJsonSaveImpl(const std::string& value)
{
    return QString::fromStdString(value);
}

void ssJsonLoadImpl(const QJsonValue& json, std::string& value)
{
    value = json.toString().toStdString();
}

QJsonValue ssJsonSaveImpl(const QByteArray& value)
{
    // An empty array gives empty text. Otherwise the text is "0x" plus lowercase hex, so the bytes
    // 01 ab become "0x01ab".
    if (value.isEmpty())
        return QString();
    return QString(QLatin1String("0x") + QLatin1String(value.toHex()));
}

void ssJsonLoadImpl(const QJsonValue& json, QByteArray& value)
{
    const QString text = json.toString();
    // The first two characters are the "0x" prefix; they are not checked.
    value = text.isEmpty() ? QByteArray("") : QByteArray::fromHex(text.mid(2).toLatin1());
}

QJsonValue ssJsonSaveImpl(const QPoint& value)
{
    return QJsonObject{{QLatin1String("x"), value.x()}, {QLatin1String("y"), value.y()}};
}

void ssJsonLoadImpl(const QJsonValue& json, QPoint& value)
{
    // A non-object gives an empty object, whose missing "x" makes jsonToInt throw an integrity
    // failure.
    const QJsonObject object = json.toObject();
    const int x = jsonToInt(object.value(QLatin1String("x")));
    const int y = jsonToInt(object.value(QLatin1String("y")));
    value = QPoint(x, y);
}

QJsonValue ssJsonSaveImpl(const QJsonValue& value)
{
    return value;
}

void ssJsonLoadImpl(const QJsonValue& json, QJsonValue& value)
{
    value = json;
}

QJsonValue ssJsonSaveImpl(const QTimeZone& value)
{
    return QString::fromLatin1(value.id());
}

void ssJsonLoadImpl(const QJsonValue& json, QTimeZone& value)
{
    // timeZoneFromId gives an invalid zone for empty ids and for ids that climb out of the zone
    // folder.
    value = Internal::timeZoneFromId(json.toString().toLatin1());
}

QJsonValue ssJsonSaveImpl(const QDate& value)
{
    // A null date is written as empty text, not as whatever toString would give for it.
    return value.isNull() ? QString() : value.toString(Qt::ISODate);
}

void ssJsonLoadImpl(const QJsonValue& json, QDate& value)
{
    value = QDate::fromString(json.toString(), Qt::ISODate);
}

QJsonValue ssJsonSaveImpl(const QTime& value)
{
    // Milliseconds are kept, and the reader parses the same format.
    return value.toString(Qt::ISODateWithMs);
}

void ssJsonLoadImpl(const QJsonValue& json, QTime& value)
{
    value = QTime::fromString(json.toString(), Qt::ISODateWithMs);
}

QJsonValue ssJsonSaveImpl(const QColor& value)
{
    QJsonObject object;
    // The spec is written through the long long writer, so it is stored as a number.
    object.insert(SpecKey, ssJsonSaveImpl(static_cast<long long>(value.spec())));
    const auto insert = [&object](const char* key, int component) {
        object.insert(QLatin1String(key), component);
    };
    // An invalid colour stores only its spec. The others store the integer components Qt reports
    // for that spec, and extended RGB stores the 16-bit words of rgba64.
    switch (value.spec()) {
    case QColor::Invalid:
        break;
    case QColor::Rgb:
        insert("r", value.red());
        insert("g", value.green());
        insert("b", value.blue());
        insert("a", value.alpha());
        break;
    case QColor::Hsv:
        insert("h", value.hsvHue());
        insert("s", value.hsvSaturation());
        insert("v", value.value());
        insert("a", value.alpha());
        break;
    case QColor::Cmyk:
        insert("c", value.cyan());
        insert("m", value.magenta());
        insert("y", value.yellow());
        insert("k", value.black());
        insert("a", value.alpha());
        break;
    case QColor::Hsl:
        insert("h", value.hslHue());
        insert("s", value.hslSaturation());
        insert("l", value.lightness());
        insert("a", value.alpha());
        break;
    case QColor::ExtendedRgb: {
        const QRgba64 rgba = value.rgba64();
        insert("r", rgba.red());
        insert("g", rgba.green());
        insert("b", rgba.blue());
        insert("a", rgba.alpha());
        break;
    }
    }
    return object;
}

void ssJsonLoadImpl(const QJsonValue& json, QColor& value)
{
    const QJsonObject object = json.toObject();
    // A missing or non-integral spec throws here, before any component is read.
    const long long spec = Internal::jsonToLongLong(object.value(SpecKey));
    // A spec Qt does not know gives an invalid colour rather than an
    // invalid enumeration value.
    if (spec < QColor::Invalid || spec > QColor::ExtendedRgb) {
        value = QColor();
        return;
    }
    const auto component = [&object](const char* key) {
        return jsonToInt(object.value(QLatin1String(key)));
    };
    // Each component is read into a local before the setter is called, so a missing or non-integer
    // key throws in a fixed order: r, g, b, then a. If they were read inside the argument list,
    // that order would be unspecified.
    QColor color{QColor::Spec(spec)};
    switch (QColor::Spec(spec)) {
    case QColor::Invalid:
        break;
    case QColor::Rgb: {
        const int r = component("r");
        const int g = component("g");
        const int b = component("b");
        color.setRgb(r, g, b, component("a"));
        break;
    }
    case QColor::Hsv: {
        const int h = component("h");
        const int s = component("s");
        const int v = component("v");
        color.setHsv(h, s, v, component("a"));
        break;
    }
    case QColor::Cmyk: {
        const int c = component("c");
        const int m = component("m");
        const int y = component("y");
        const int k = component("k");
        color.setCmyk(c, m, y, k, component("a"));
        break;
    }
    case QColor::Hsl: {
        const int h = component("h");
        const int s = component("s");
        const int l = component("l");
        color.setHsl(h, s, l, component("a"));
        break;
    }
    case QColor::ExtendedRgb: {
        const auto word = [&object](const char* key) {
            return jsonToUInt16(object.value(QLatin1String(key)));
        };
        const quint16 r = word("r");
        const quint16 g = word("g");
        const quint16 b = word("b");
        // Each word must lie in 0 to 65535, or jsonToUInt16 throws out of range.
        color.setRgba64(qRgba64(r, g, b, word("a")));
        break;
    }
    }
    value = color;
}

QJsonValue ssJsonSaveImpl(const QDateTime& value)
{
    QJsonObject object;
    const Qt::TimeSpec spec = value.timeSpec();
    // The reader below accepts this spec either as an enumerator name or as a number.
    object.insert(TimeSpecKey, ssJsonSaveImpl(spec));
    object.insert(DateKey, ssJsonSaveImpl(value.date()));
    object.insert(TimeKey, ssJsonSaveImpl(value.time()));
    // Only offset and zone date-times carry an extra field; local and UTC date-times need none.
    if (spec == Qt::OffsetFromUTC)
        object.insert(OffsetKey, value.offsetFromUtc());
    else if (spec == Qt::TimeZone)
        object.insert(ZoneKey, ssJsonSaveImpl(value.timeZone()));
    return object;
}

void ssJsonLoadImpl(const QJsonValue& json, QDateTime& value)
{
    const QJsonObject object = json.toObject();

    // The spec is kept as a plain integer: a stored number need not be one
    // of Qt::TimeSpec's values.
    const std::optional<long long> storedSpec =
        Internal::jsonToEnumInteger(object.value(TimeSpecKey), QMetaEnum::fromType<Qt::TimeSpec>());
    // No spec was stored, so there is nothing to build.
    if (!storedSpec)
        return;
    const long long spec = *storedSpec;

    QDate date;
    QTime time;
    // Date and time are read before the spec is examined; their readers never throw, so an unknown
    // spec still gets this far.
    ssJsonLoadImpl(object.value(DateKey), date);
    ssJsonLoadImpl(object.value(TimeKey), time);

    switch (spec) {
    case Qt::LocalTime:
    case Qt::UTC:
        value = QDateTime(date, time, Qt::TimeSpec(spec));
        break;
    case Qt::OffsetFromUTC:
        // The offset is in seconds and must fit an int; a missing offset is an integrity failure.
        value = QDateTime(date, time, Qt::OffsetFromUTC, jsonToInt(object.value(OffsetKey)));
        break;
    case Qt::TimeZone: {
        QTimeZone zone;
        ssJsonLoadImpl(object.value(ZoneKey), zone);
        // An unusable zone id gives an invalid zone, and hence a date-time in that invalid zone.
        value = QDateTime(date, time, zone);
        break;
    }
    default:
        // An unknown spec leaves the value as it was.
        break;
    }
}

} // namespace StructIO
