/*
 * Value types for the device model and their encodings: constructors that clamp SignalDelay and
 * InputGain into range, equality operators, QDataStream readers and writers for the wire format,
 * JSON and StructIO storage for BiquadDirect, and QDebug printers. Readers build values through
 * the clamping constructors, so out-of-range input from a stream is clamped rather than kept.
 * Biquad records are written with a trailing Fletcher-32 checksum computed by checksumOf, and
 * replies_p.h recomputes the same checksum when a record is read. The SinglePrecision guard makes
 * the floats in biquad records go out as 32-bit values whatever precision the caller's stream
 * uses.
 */
#include <lumo-oca/lumotypes.h>

#include <oca-dfu/checksumutils.h>
#include <oca/ocatypes.h>
#include <serialisation/structio.h>

#include <QJsonObject>
#include <QMetaEnum>

#include <algorithm>
#include <cmath>
#include <limits>

namespace lumo_oca {

namespace {

// The stream's precision is left as the caller set it.
class SinglePrecision
{
public:
    // A scope guard: it switches the stream to single precision for the guard's lifetime. The
    // destructor restores the setting, so later floating-point values on the same stream use the
    // caller's precision.
    explicit SinglePrecision(QDataStream& stream)
        : m_stream(stream)
        , m_previous(stream.floatingPointPrecision())
    {
        m_stream.setFloatingPointPrecision(QDataStream::SinglePrecision);
    }
    ~SinglePrecision() { m_stream.setFloatingPointPrecision(m_previous); }

private:
    QDataStream& m_stream;
    const QDataStream::FloatingPointPrecision m_previous;
};

InputGain::HalfdB clampedHalfdB(int halfdB)
{
    // The comparison is done in int, so a value outside the range is clamped before it is narrowed
    // to HalfdB.
    return InputGain::HalfdB(std::clamp(halfdB, int(InputGain::Minimum), int(InputGain::Maximum)));
}

} // namespace

// A negative count becomes 0, and anything above Maximum becomes Maximum.
SignalDelay::SignalDelay(Duration duration)
    : m_duration(std::clamp(duration.count(), 0, Maximum))
{
}

QString SignalDelay::toString() const
{
    // The count is split into tens and units, so 25 prints as "2.5 ms". Because the constructor
    // rules out negative counts, the remainder is never negative.
    return QStringLiteral("%1.%2 ms").arg(m_duration.count() / 10).arg(m_duration.count() % 10);
}

// NaN maps to 0 half-dB, and anything below -60 dB goes straight to Minimum. Other values are
// capped at 12 dB, doubled and rounded. For example, 3.25 dB becomes 6.5 and rounds to 7, while
// -3.75 dB becomes -7.5 and rounds to -8.
InputGain::InputGain(float decibels)
{
    if (std::isnan(decibels)) {
        m_halfdB = 0;
        return;
    }
    if (decibels < -60.0f) {
        m_halfdB = Minimum;
        return;
    }
    // std::round rounds halves away from zero; the value is within
    // -120..24 here, so the byte conversion cannot wrap.
    m_halfdB = clampedHalfdB(int(std::round(std::min(decibels, 12.0f) * 2.0f)));
}

// This constructor also clamps, so a half-dB count read from the device or a stream cannot leave
// the Minimum..Maximum range.
InputGain::InputGain(HalfdB halfDecibels)
    : m_halfdB(clampedHalfdB(halfDecibels))
{
}

quint32 checksumOf(const BiquadMeta& biquad)
{
    // The checksum covers the fields in record order, with the type widened to int and a zero word
    // appended. This order must match what replies::biquadMeta compares against, or every record
    // will fail the check.
    return oca_dfu::ChecksumUtils::calcFletcher32(std::make_tuple(
        biquad.index, int(biquad.type), biquad.frequency, biquad.q, biquad.gain, 0u));
}

quint32 checksumOf(const BiquadDirect& biquad)
{
    // The checksum covers index and coefficients in record order, followed by a zero word.
    // replies::biquadDirect recomputes it the same way.
    return oca_dfu::ChecksumUtils::calcFletcher32(
        std::make_tuple(biquad.index, biquad.a1, biquad.a2, biquad.b0, biquad.b1, biquad.b2, 0u));
}

BiquadMeta invalidBiquadMeta()
{
    // Only the index marks the record invalid; the other fields keep their default values.
    BiquadMeta biquad;
    biquad.index = InvalidBiquadIndex;
    return biquad;
}

BiquadDirect invalidBiquadDirect()
{
    BiquadDirect biquad;
    biquad.index = InvalidBiquadIndex;
    return biquad;
}

bool operator==(const SignalDelay& a, const SignalDelay& b)
{
    return a.duration() == b.duration();
}

bool operator!=(const SignalDelay& a, const SignalDelay& b)
{
    return !(a == b);
}

bool operator==(const InputGain& a, const InputGain& b)
{
    // Gains are compared as half-dB steps. For example, 3.1 dB and 3.2 dB both round to 6 and
    // compare equal, while 3.4 dB rounds to 7.
    return InputGain::HalfdB(a) == InputGain::HalfdB(b);
}

bool operator!=(const InputGain& a, const InputGain& b)
{
    return !(a == b);
}

bool operator==(const InputRange& a, const InputRange& b)
{
    return a.lowest == b.lowest && a.highest == b.highest;
}

bool operator!=(const InputRange& a, const InputRange& b)
{
    return !(a == b);
}

bool operator==(const StringLength& a, const StringLength& b)
{
    return a.value == b.value;
}

bool operator!=(const StringLength& a, const StringLength& b)
{
    return !(a == b);
}

bool operator==(const BiquadMeta& a, const BiquadMeta& b)
{
    // Floats are compared exactly. The checksum is not stored in the record, so it plays no part
    // in the comparison.
    return a.index == b.index && a.type == b.type && a.frequency == b.frequency && a.q == b.q &&
        a.gain == b.gain;
}

bool operator!=(const BiquadMeta& a, const BiquadMeta& b)
{
    return !(a == b);
}

bool operator==(const BiquadDirect& a, const BiquadDirect& b)
{
    return a.index == b.index && a.a1 == b.a1 && a.a2 == b.a2 && a.b0 == b.b0 && a.b1 == b.b1 &&
        a.b2 == b.b2;
}

bool operator!=(const BiquadDirect& a, const BiquadDirect& b)
{
    return !(a == b);
}

QDataStream& operator<<(QDataStream& stream, Input input)
{
    // The enumerations have fixed wire widths: Input is written as 16 bits, and BiquadType and
    // FilterProfileFlag as 32 bits.
    return stream << quint16(input);
}

QDataStream& operator<<(QDataStream& stream, BiquadType type)
{
    return stream << qint32(type);
}

QDataStream& operator<<(QDataStream& stream, FilterProfileFlag flag)
{
    return stream << qint32(flag);
}

QDataStream& operator<<(QDataStream& stream, const SignalDelay& delay)
{
    // The delay is written as a single unsigned byte of steps.
    return stream << quint8(delay.duration().count());
}

QDataStream& operator>>(QDataStream& stream, SignalDelay& delay)
{
    quint8 steps = 0;
    stream >> steps;
    // Going through the constructor applies the 0..Maximum clamp to whatever byte was read.
    delay = SignalDelay(SignalDelay::Duration(steps));
    return stream;
}

QDataStream& operator<<(QDataStream& stream, const InputGain& gain)
{
    return stream << qint8(InputGain::HalfdB(gain));
}

QDataStream& operator>>(QDataStream& stream, InputGain& gain)
{
    qint8 halfdB = 0;
    stream >> halfdB;
    gain = InputGain(InputGain::HalfdB(halfdB));
    return stream;
}

QDataStream& operator<<(QDataStream& stream, const StringLength& length)
{
    return stream << length.value;
}

QDataStream& operator>>(QDataStream& stream, StringLength& length)
{
    length.value = 0;
    return stream >> length.value;
}

QDataStream& operator<<(QDataStream& stream, const DeviceFriendlyName& text)
{
    // The text wrappers are all written as OcaString.
    return stream << OcaString(text);
}

QDataStream& operator<<(QDataStream& stream, const PairedControllerId& text)
{
    return stream << OcaString(text);
}

QDataStream& operator<<(QDataStream& stream, const ARMSerialNumber& text)
{
    return stream << OcaString(text);
}

QDataStream& operator<<(QDataStream& stream, const DeviceMACAddress& text)
{
    return stream << OcaString(text);
}

QDataStream& operator<<(QDataStream& stream, const BiquadMeta& biquad)
{
    // The guard is declared before the write chain, so the floats go out single precision and the
    // checksum follows the fields. The caller's precision returns when the function exits.
    const SinglePrecision precision(stream);
    return stream << biquad.index << biquad.type << biquad.frequency << biquad.q << biquad.gain
                  << checksumOf(biquad);
}

QDataStream& operator<<(QDataStream& stream, const BiquadDirect& biquad)
{
    const SinglePrecision precision(stream);
    return stream << biquad.index << biquad.a1 << biquad.a2 << biquad.b0 << biquad.b1 << biquad.b2
                  << checksumOf(biquad);
}

namespace {

// The coefficients as stored after the index, in stored order.
template <typename Record, typename Visit>
void forEachStoredField(Record& biquad, Visit visit)
{
    // The same template serves the const record when saving and the mutable record when loading.
    // StructIO save and load both depend on this order, a1, a2, b0, b1, b2.
    visit("a1", biquad.a1);
    visit("a2", biquad.a2);
    visit("b0", biquad.b0);
    visit("b1", biquad.b1);
    visit("b2", biquad.b2);
}

// A stored number narrowed without overflowing the float.
float storedCoefficient(const QJsonValue& json)
{
    // Values beyond the float range become infinity of the same sign instead of going through an
    // out-of-range conversion; for example, 1e39 becomes +inf. A missing key reads as 0.
    constexpr double Largest = std::numeric_limits<float>::max();
    const double number = json.toDouble();
    if (number > Largest)
        return std::numeric_limits<float>::infinity();
    if (number < -Largest)
        return -std::numeric_limits<float>::infinity();
    return float(number);
}

} // namespace

QJsonValue ssJsonSaveImpl(const BiquadDirect& biquad)
{
    QJsonObject object;
    // The index is stored as qint32. No checksum is kept in the JSON form.
    object.insert(QLatin1String("index"), StructIO::ssJsonSave(qint32(biquad.index), false));
    forEachStoredField(biquad, [&object](const char* name, float value) {
        object.insert(QLatin1String(name), StructIO::ssJsonSave(value, false));
    });
    return object;
}

void ssJsonLoadImpl(const QJsonValue& json, BiquadDirect& biquad)
{
    const QJsonObject object = json.toObject();
    // A missing index reads as 0. The signed number is reinterpreted as unsigned.
    biquad.index = quint32(object.value(QLatin1String("index")).toInt());
    biquad.a1 = storedCoefficient(object.value(QLatin1String("a1")));
    biquad.a2 = storedCoefficient(object.value(QLatin1String("a2")));
    biquad.b0 = storedCoefficient(object.value(QLatin1String("b0")));
    biquad.b1 = storedCoefficient(object.value(QLatin1String("b1")));
    biquad.b2 = storedCoefficient(object.value(QLatin1String("b2")));
}

StructIO::Buffer ssSaveImpl(const BiquadDirect& biquad)
{
    // The index comes first as qint32, then the five floats. Unlike the wire form, no checksum is
    // written.
    StructIO::Buffer buffer = StructIO::ssSave(qint32(biquad.index), false);
    forEachStoredField(
        biquad, [&buffer](const char*, float value) { buffer += StructIO::ssSave(value, false); });
    return buffer;
}

void ssLoadImpl(StructIO::BufferReader& reader, BiquadDirect& biquad)
{
    qint32 index = 0;
    StructIO::ssLoad(reader, index, false);
    biquad.index = quint32(index);
    forEachStoredField(
        biquad, [&reader](const char*, float& value) { StructIO::ssLoad(reader, value, false); });
}

QDebug operator<<(QDebug debug, const InputGain& gain)
{
    return debug << float(gain);
}

QDebug operator<<(QDebug debug, Input input)
{
    // valueToKey returns null for a value that is not a key of Input, and then the raw number is
    // printed as Input(n). The saver restores the quote and space settings when the function
    // returns.
    const char* key = QMetaEnum::fromType<Input>().valueToKey(int(input));
    QDebugStateSaver saver(debug);
    if (key)
        debug.noquote() << key;
    else
        debug.nospace() << "Input(" << int(input) << ')';
    return debug;
}

QDebug operator<<(QDebug debug, const DeviceFriendlyName& text)
{
    // Prints the underlying QString.
    return debug << static_cast<const QString&>(text);
}

QDebug operator<<(QDebug debug, const PairedControllerId& text)
{
    return debug << static_cast<const QString&>(text);
}

QDebug operator<<(QDebug debug, const ARMSerialNumber& text)
{
    return debug << static_cast<const QString&>(text);
}

QDebug operator<<(QDebug debug, const DeviceMACAddress& text)
{
    return debug << static_cast<const QString&>(text);
}

} // namespace lumo_oca
