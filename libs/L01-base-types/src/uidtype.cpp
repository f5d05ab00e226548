/*
 * Converts uids between their text, variant, stream and hash forms, and registers the type with
 * Qt's meta-type system before main runs. Text is two fixed-width hexadecimal halves, high half
 * first; streaming and ordering also take the high half before the low. The synthetic flag is part
 * of the variant, stream, hash and comparisons, but not of the text or log forms.
 */
#include <L01-base-types/uidtype.h>

#include <QLatin1Char>

#include <tuple>

namespace {

constexpr int HalfDigits = 16;
constexpr int TextDigits = 2 * HalfDigits;

QString halfText(quint64 half, int width)
{
    // Base 16 writes lowercase digits padded with zeros to width. Width 0 pads nothing, so a half
    // of 0 prints as "0".
    return QStringLiteral("%1").arg(half, width, 16, QLatin1Char('0'));
}

quint64 readHalf(const QString& text, int from)
{
    bool ok = false;
    // A half that fails to parse becomes 0, not an error; "ok" decides this.
    const quint64 half = text.midRef(from, HalfDigits).toULongLong(&ok, 16);
    return ok ? half : 0;
}

// Variants stream, compare and order uids from program start on.
void registerUidType()
{
    qRegisterMetaType<UidType>("UidType");
    qRegisterMetaTypeStreamOperators<UidType>("UidType");
    // Lets QVariant comparisons of uids use the operator== and operator< defined below.
    QMetaType::registerComparators<UidType>();
}
Q_CONSTRUCTOR_FUNCTION(registerUidType)

} // namespace

QString UidType::toString() const
{
    return halfText(highValue, HalfDigits) + halfText(lowValue, HalfDigits);
}

QString UidType::toStrippedString() const
{
    // A uid with high half 0 and low half 0xabc gives "0abc", which is why this form is not read
    // back.
    return halfText(highValue, 0) + halfText(lowValue, 0);
}

UidType UidType::fromString(const QString& text)
{
    QString digits = text;
    // Worked example: "abc" is padded with 29 zeros. The high half reads "0000000000000000",
    // giving 0, and the low half "0000000000000abc", giving 0xabc. Characters past the 32nd are
    // never read.
    digits.replace(QLatin1Char('G'), QLatin1Char('C'));
    if (digits.size() < TextDigits)
        digits.prepend(QString(TextDigits - digits.size(), QLatin1Char('0')));

    UidType uid;
    uid.highValue = readHalf(digits, 0);
    uid.lowValue = readHalf(digits, HalfDigits);
    return uid;
}

QVariant UidType::toVariant() const
{
    return QVariant::fromValue(*this);
}

UidType UidType::fromVariant(const QVariant& variant)
{
    // An exact type is copied out. Otherwise Qt's registered conversions are tried, and a failure
    // gives the empty uid with the flag false.
    const int type = qMetaTypeId<UidType>();
    if (variant.userType() == type)
        return *static_cast<const UidType*>(variant.constData());
    QVariant converted = variant;
    if (converted.convert(type))
        return *static_cast<const UidType*>(converted.constData());
    return {};
}

bool operator==(const UidType& a, const UidType& b)
{
    return a.lowValue == b.lowValue && a.highValue == b.highValue &&
        a.isSyntheticId == b.isSyntheticId;
}

bool operator!=(const UidType& a, const UidType& b)
{
    return !(a == b);
}

bool operator<(const UidType& a, const UidType& b)
{
    return std::tie(a.highValue, a.lowValue, a.isSyntheticId) <
        std::tie(b.highValue, b.lowValue, b.isSyntheticId);
}

uint qHash(const UidType& uid, uint seed) noexcept
{
    // Folds the high half, the low half and the flag into the seed in that order; equal uids, flag
    // included, give equal hashes.
    const auto combine = [](uint seed, uint value) {
        return seed ^ (value + 0x9e3779b9U + (seed << 6) + (seed >> 2));
    };
    seed = combine(seed, ::qHash(uid.highValue));
    seed = combine(seed, ::qHash(uid.lowValue));
    return combine(seed, ::qHash(uid.isSyntheticId));
}

QDataStream& operator<<(QDataStream& stream, const UidType& uid)
{
    // operator>> reads the same order back, so the two must change together.
    return stream << uid.highValue << uid.lowValue << uid.isSyntheticId;
}

QDataStream& operator>>(QDataStream& stream, UidType& uid)
{
    return stream >> uid.highValue >> uid.lowValue >> uid.isSyntheticId;
}

namespace Logging {

Record&& operator<<(Record&& record, const UidType& uid)
{
    const QByteArray text = uid.toString().toLatin1();
    record.appendRaw("UidType(", 8);
    record.appendRaw(text.constData(), std::size_t(text.size()));
    record.appendRaw(")", 1);
    return std::move(record);
}

} // namespace Logging

std::size_t std::hash<UidType>::operator()(const UidType& uid) const noexcept
{
    // Uses qHash with seed 0, widened to size_t.
    return qHash(uid);
}
