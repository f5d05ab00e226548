#pragma once

#include <serialisation/buffer.h>

#include <QDataStream>
#include <QDebug>
#include <QJsonValue>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <chrono>
#include <ratio>

// The values of a Lumo loudspeaker, with their ranges and wire encodings.
// Every enumeration lives in this one namespace meta-object, so that a
// received number can be checked against its keys and logged by key.
namespace lumo_oca {
Q_NAMESPACE

// Delay of the loudspeaker's output, in steps of 0.1 ms, kept within 0..10 ms.
class SignalDelay
{
public:
    using Duration = std::chrono::duration<int, std::ratio<1, 10000>>;
    static constexpr int Maximum = 100;

    SignalDelay() = default;
    // Clamped to 0..Maximum steps.
    SignalDelay(Duration duration);

    Duration duration() const { return m_duration; }
    // "2.5 ms"
    QString toString() const;

private:
    Duration m_duration{0};
};

// Input gain in half-decibel steps, kept within -60 dB .. +12 dB.
class InputGain
{
public:
    using HalfdB = qint8;
    static constexpr HalfdB Minimum = -120;
    static constexpr HalfdB Maximum = 24;

    InputGain() = default;
    // From decibels: below -60 dB gives -60 dB, above +12 dB gives +12 dB,
    // in between rounded to the nearest half decibel (halves away from zero).
    // Not a number gives 0 dB.
    InputGain(float decibels);
    // Clamped to Minimum..Maximum.
    InputGain(HalfdB halfDecibels);

    operator HalfdB() const { return m_halfdB; }
    // Decibels.
    operator float() const { return float(m_halfdB) * 0.5f; }

private:
    HalfdB m_halfdB = Minimum;
};

// Texts of the loudspeaker; on the wire each is an OcaString.
struct DeviceFriendlyName : QString
{
    DeviceFriendlyName() = default;
    DeviceFriendlyName(const QString& text)
        : QString(text)
    {
    }
};

struct PairedControllerId : QString
{
    PairedControllerId() = default;
    PairedControllerId(const QString& text)
        : QString(text)
    {
    }
};

struct ARMSerialNumber : QString
{
    ARMSerialNumber() = default;
    ARMSerialNumber(const QString& text)
        : QString(text)
    {
    }
};

struct DeviceMACAddress : QString
{
    DeviceMACAddress() = default;
    DeviceMACAddress(const QString& text)
        : QString(text)
    {
    }
};

// Any number is a group; none is named.
enum class SpeakerGroup : quint8 {};
Q_ENUM_NS(SpeakerGroup)

enum class Identify : qint8 {
    Off = 0,
    On = 1,
};
Q_ENUM_NS(Identify)

enum class Input : quint16 {
    AnalogueRCA = 0,
    AnalogueXLR = 1,
    AES3Left = 2,
    AES3Right = 3,
    AES3Sum = 4,
};
Q_ENUM_NS(Input)

// The inputs the loudspeaker offers, lowest and highest.
struct InputRange
{
    Input lowest = Input::AnalogueRCA;
    Input highest = Input::AnalogueRCA;
};

enum class OutputMode : quint16 {
    Normal = 1,
    Solo = 2,
    Dim = 3,
    MuteWhileDimmed = 4,
    Mute = 5,
};
Q_ENUM_NS(OutputMode)

enum class Voicing : quint16 {
    Pure = 0,
    ZEL = 1,
    Ext = 2,
};
Q_ENUM_NS(Voicing)

// The back-panel tone bands.
enum class BassEqBand : qint8 {
    Down2 = -2,
    Down1 = -1,
    Flat = 0,
    Up1 = 1,
};
Q_ENUM_NS(BassEqBand)

enum class DeskEqBand : qint8 {
    Down2 = -2,
    Down1 = -1,
    Flat = 0,
};
Q_ENUM_NS(DeskEqBand)

enum class PresenceEqBand : qint8 {
    Down1 = -1,
    Flat = 0,
    Up1 = 1,
};
Q_ENUM_NS(PresenceEqBand)

enum class TrebleEqBand : qint8 {
    Down1 = -1,
    Flat = 0,
    Up1 = 1,
};
Q_ENUM_NS(TrebleEqBand)

enum class SleepState : quint16 {
    NormalOperation = 0,
    Sleeping = 1,
};
Q_ENUM_NS(SleepState)

enum class RearLedEnable : quint16 {
    Off = 0,
    On = 1,
};
Q_ENUM_NS(RearLedEnable)

// Any brightness 0..255; the named levels are FrontLedBrightnessPreset.
// Sent as 16 bits, of which the loudspeaker's low 8 count on receipt.
enum class FrontLedBrightness : quint8 {};
Q_ENUM_NS(FrontLedBrightness)

enum class FrontLedBrightnessPreset : quint8 {
    Off = 0,
    Low = 64,
    Normal = 128,
    High = 255,
};
Q_ENUM_NS(FrontLedBrightnessPreset)

enum class FrontLedMode : quint16 {
    Normal = 0,
    AccessibilityMode = 1,
};
Q_ENUM_NS(FrontLedMode)

enum class BiquadType : qint32 {
    NoUpdate = -2,
    DefinedByDirectCoefficients = -1,
    Bypass = 0,
    LowShelf = 1,
    HighShelf = 2,
    LowPass = 3,
    HighPass = 4,
    BandPass = 5,
    Notch = 6,
    Peaking = 7,
    AllPass = 8,
    FilterTypesCount = 9,
};
Q_ENUM_NS(BiquadType)

enum class FilterProfileFlag : qint32 {
    User = 0,
    SonarworksPure = 1,
    SonarworksZEL = 2,
};
Q_ENUM_NS(FilterProfileFlag)

// Passed on as the loudspeaker reports it; no value is named.
enum class SampleRate : qint32 {};
Q_ENUM_NS(SampleRate)

// Bit 24 set, then 8-bit red, green and blue.
enum class LedTestColour : quint32 {
    NormalOperation = 0,
    Black = 0x01000000,
    Red = 0x01FF0000,
    Green = 0x0100FF00,
    Blue = 0x010000FF,
    White = 0x01FFFFFF,
    Cyan = 0x0100FFFF,
    Violet = 0x01FF00FF,
    Yellow = 0x01FFFF00,
};
Q_ENUM_NS(LedTestColour)

// Band index marking a record whose checksum did not match.
constexpr quint32 InvalidBiquadIndex = 0xFFFFFFFF;

// One biquad described by its parameters.
struct BiquadMeta
{
    quint32 index = 0;
    BiquadType type = BiquadType::Bypass;
    float frequency = 0.0f; // Hz
    float q = 0.0f;
    float gain = 0.0f; // dB
};

// One biquad in normalised direct form (a0 is 1 and not carried).
struct BiquadDirect
{
    quint32 index = 0;
    float a1 = 0.0f;
    float a2 = 0.0f;
    float b0 = 0.0f;
    float b1 = 0.0f;
    float b2 = 0.0f;
};

// Carried by no method.
struct StringLength
{
    quint16 value = 0;
};

// Per-driver gain calibration in dB, kept within -20..20; carried by no method.
template <typename Tag>
class GainCalibration
{
public:
    static constexpr signed char Minimum = -20;
    static constexpr signed char Maximum = 20;

    GainCalibration() = default;
    GainCalibration(signed char value)
        : m_value(value < Minimum ? Minimum : (value > Maximum ? Maximum : value))
    {
    }

    operator signed char() const { return m_value; }

private:
    signed char m_value = Minimum;
};

using WooferGainCal = GainCalibration<struct WooferTag>;
using MidrangeGainCal = GainCalibration<struct MidrangeTag>;
using TweeterGainCal = GainCalibration<struct TweeterTag>;

// The checksum the loudspeaker expects behind a biquad record.
quint32 checksumOf(const BiquadMeta& biquad);
quint32 checksumOf(const BiquadDirect& biquad);
// The record standing for one whose checksum did not match.
BiquadMeta invalidBiquadMeta();
BiquadDirect invalidBiquadDirect();

bool operator==(const SignalDelay& a, const SignalDelay& b);
bool operator!=(const SignalDelay& a, const SignalDelay& b);
bool operator==(const InputGain& a, const InputGain& b);
bool operator!=(const InputGain& a, const InputGain& b);
bool operator==(const InputRange& a, const InputRange& b);
bool operator!=(const InputRange& a, const InputRange& b);
bool operator==(const StringLength& a, const StringLength& b);
bool operator!=(const StringLength& a, const StringLength& b);
// Member by member, floats with == (so a NaN member never compares equal).
bool operator==(const BiquadMeta& a, const BiquadMeta& b);
bool operator!=(const BiquadMeta& a, const BiquadMeta& b);
bool operator==(const BiquadDirect& a, const BiquadDirect& b);
bool operator!=(const BiquadDirect& a, const BiquadDirect& b);
template <typename Tag>
bool operator==(const GainCalibration<Tag>& a, const GainCalibration<Tag>& b)
{
    return static_cast<signed char>(a) == static_cast<signed char>(b);
}
template <typename Tag>
bool operator!=(const GainCalibration<Tag>& a, const GainCalibration<Tag>& b)
{
    return !(a == b);
}

// Wire encodings, big-endian as every OCP.1 value.
QDataStream& operator<<(QDataStream& stream, Input input);
QDataStream& operator<<(QDataStream& stream, BiquadType type);
QDataStream& operator<<(QDataStream& stream, FilterProfileFlag flag);
// One byte: the count of steps.
QDataStream& operator<<(QDataStream& stream, const SignalDelay& delay);
// One unsigned byte, above Maximum read as Maximum.
QDataStream& operator>>(QDataStream& stream, SignalDelay& delay);
// One signed byte.
QDataStream& operator<<(QDataStream& stream, const InputGain& gain);
// One signed byte, clamped.
QDataStream& operator>>(QDataStream& stream, InputGain& gain);
QDataStream& operator<<(QDataStream& stream, const StringLength& length);
QDataStream& operator>>(QDataStream& stream, StringLength& length);
// The texts as OcaString.
QDataStream& operator<<(QDataStream& stream, const DeviceFriendlyName& text);
QDataStream& operator<<(QDataStream& stream, const PairedControllerId& text);
QDataStream& operator<<(QDataStream& stream, const ARMSerialNumber& text);
QDataStream& operator<<(QDataStream& stream, const DeviceMACAddress& text);
// The record's members in single precision, then its checksum.
QDataStream& operator<<(QDataStream& stream, const BiquadMeta& biquad);
QDataStream& operator<<(QDataStream& stream, const BiquadDirect& biquad);
template <typename Tag>
QDataStream& operator<<(QDataStream& stream, const GainCalibration<Tag>& gain)
{
    return stream << qint8(static_cast<signed char>(gain));
}

// The stored record of a direct filter (version 0), kept by snapshots, SoundID
// profiles and the emulated filter bank: JSON {"index", "a1", "a2", "b0",
// "b1", "b2"} with the index as a signed integer, binary the same six values
// in four bytes each. The JSON reader never fails: a member that is absent or
// no number reads as 0, a coefficient beyond single precision as an
// infinity. Found by StructIO through argument-dependent lookup.
QJsonValue ssJsonSaveImpl(const BiquadDirect& biquad);
void ssJsonLoadImpl(const QJsonValue& json, BiquadDirect& biquad);
StructIO::Buffer ssSaveImpl(const BiquadDirect& biquad);
void ssLoadImpl(StructIO::BufferReader& reader, BiquadDirect& biquad);

QDebug operator<<(QDebug debug, const InputGain& gain);
QDebug operator<<(QDebug debug, Input input);
QDebug operator<<(QDebug debug, const DeviceFriendlyName& text);
QDebug operator<<(QDebug debug, const PairedControllerId& text);
QDebug operator<<(QDebug debug, const ARMSerialNumber& text);
QDebug operator<<(QDebug debug, const DeviceMACAddress& text);
template <typename Tag>
QDebug operator<<(QDebug debug, const GainCalibration<Tag>& gain)
{
    return debug << int(static_cast<signed char>(gain));
}

} // namespace lumo_oca

Q_DECLARE_METATYPE(lumo_oca::SignalDelay)
Q_DECLARE_METATYPE(lumo_oca::InputGain)
Q_DECLARE_METATYPE(lumo_oca::DeviceFriendlyName)
Q_DECLARE_METATYPE(lumo_oca::PairedControllerId)
Q_DECLARE_METATYPE(lumo_oca::ARMSerialNumber)
Q_DECLARE_METATYPE(lumo_oca::DeviceMACAddress)
Q_DECLARE_METATYPE(lumo_oca::InputRange)
Q_DECLARE_METATYPE(lumo_oca::BiquadMeta)
Q_DECLARE_METATYPE(lumo_oca::BiquadDirect)
Q_DECLARE_METATYPE(lumo_oca::StringLength)
Q_DECLARE_METATYPE(lumo_oca::WooferGainCal)
Q_DECLARE_METATYPE(lumo_oca::MidrangeGainCal)
Q_DECLARE_METATYPE(lumo_oca::TweeterGainCal)
