/*
 * Describes each remote call on the loudspeaker as a type with a static OcaMethod (object number
 * plus method id) and tuple types named Parameters and Returns. LumoDevice passes these types to
 * its impl's call template, which encodes the Parameters tuple and decodes the Returns tuple
 * through the reply handler it is given. Getters of single values return raw integers in a
 * ValueRange triple, while setters take the typed value whose stream operator gives its wire form.
 * Filter-bank calls send or receive a whole record that ends with its checksum.
 */
#pragma once

#include <lumo-oca/lumotypes.h>

#include <oca/objectmodel.h>
#include <oca/ocatypes.h>

#include <tuple>

// The Lumo loudspeaker's objects and the methods the application calls on
// them, as descriptors for oca::OcaDeviceImpl::call(). A getter of a single
// value returns the value, then the lowest and the highest the loudspeaker
// accepts.
namespace lumo_oca::object_model {

// Method and property ids share the form {definition level, index}; for
// every object with a getter the property its notifications name is the
// getter's method id.
constexpr OcaMethodID getValue4{4, 1};
constexpr OcaMethodID setValue4{4, 2};
// Level 5 pairs serve the identify objects, input gain, signal delay and the four EQ bands; level
// 4 pairs serve the selected input, output mode, voicing and every config object. Swapping the
// level addresses a different method on the same object.
constexpr OcaMethodID getValue5{5, 1};
constexpr OcaMethodID setValue5{5, 2};

// Value, lowest accepted, highest accepted. getSelectableInputRange reads the same
// GetSelectedInput triple as getSelectedInput but passes a different reply handler, one that
// produces an InputRange.
template <typename T>
using ValueRange = std::tuple<T, T, T>;

namespace identify {

// identifyTrigger has only a setter here, and reverseIdentify has no method at all: LumoDevice
// only subscribes to its notifications.
constexpr OcaONo identifyTrigger = 0x0304000C;
constexpr OcaONo reverseIdentify = 0x0304000D;
constexpr OcaONo friendlyName = 0x03040033;
constexpr OcaONo speakerGroup = 0x0304006B;
constexpr OcaONo pairedControllerId = 0x03040077;

struct GetFriendlyName
{
    // Text travels as OcaString both ways; LumoDevice wraps the reply in DeviceFriendlyName
    // through its reply handler.
    static constexpr OcaMethod method{friendlyName, getValue5};
    using Returns = std::tuple<OcaString>;
};

struct SetFriendlyName
{
    static constexpr OcaMethod method{friendlyName, setValue5};
    using Parameters = std::tuple<OcaString>;
};

struct GetSpeakerGroup
{
    // Returned as a plain quint8; the setter below takes SpeakerGroup, which has the same width,
    // so any number read back can be sent again.
    static constexpr OcaMethod method{speakerGroup, getValue5};
    using Returns = ValueRange<quint8>;
};

struct SetSpeakerGroup
{
    static constexpr OcaMethod method{speakerGroup, setValue5};
    using Parameters = std::tuple<SpeakerGroup>;
};

struct GetPairedControllerId
{
    static constexpr OcaMethod method{pairedControllerId, getValue5};
    using Returns = std::tuple<OcaString>;
};

struct SetPairedControllerId
{
    static constexpr OcaMethod method{pairedControllerId, setValue5};
    using Parameters = std::tuple<OcaString>;
};

struct SetIdentify
{
    // LumoDevice only ever sends Identify::On, so nothing here turns identification off.
    static constexpr OcaMethod method{identifyTrigger, setValue5};
    using Parameters = std::tuple<Identify>;
};

} // namespace identify

namespace inputs {

constexpr OcaONo inputGain = 0x01010002;
constexpr OcaONo selectedInput = 0x0101000B;

struct GetInputGain
{
    // The three values are in half-decibel steps, e.g. -7 stands for -3.5 dB. SetInputGain sends
    // an InputGain as one signed byte in the same unit.
    static constexpr OcaMethod method{inputGain, getValue5};
    using Returns = ValueRange<qint8>;
};

struct SetInputGain
{
    static constexpr OcaMethod method{inputGain, setValue5};
    using Parameters = std::tuple<InputGain>;
};

struct GetSelectedInput
{
    // Input is 16 bits wide, matching the quint16 triple returned here.
    static constexpr OcaMethod method{selectedInput, getValue4};
    using Returns = ValueRange<quint16>;
};

struct SetSelectedInput
{
    static constexpr OcaMethod method{selectedInput, setValue4};
    using Parameters = std::tuple<Input>;
};

} // namespace inputs

namespace outputs {

constexpr OcaONo outputMode = 0x02010015;

struct GetOutputMode
{
    // OutputMode values start at 1, so a reply of 0 names no OutputMode key.
    static constexpr OcaMethod method{outputMode, getValue4};
    using Returns = ValueRange<quint16>;
};

struct SetOutputMode
{
    static constexpr OcaMethod method{outputMode, setValue4};
    using Parameters = std::tuple<OutputMode>;
};

} // namespace outputs

namespace dsp {

constexpr OcaONo signalDelay = 0x03010063;
constexpr OcaONo bassEqBand = 0x03010065;
constexpr OcaONo deskEqBand = 0x03010066;
constexpr OcaONo presenceEqBand = 0x03010067;
constexpr OcaONo trebleEqBand = 0x03010068;
constexpr OcaONo voicing = 0x03010069;
constexpr OcaONo biquads = 0x0301006C;

// Properties of the filter bank's notifications.
constexpr OcaPropertyID biquadMetaProperty{5, 1};
// Each property id equals the method id of its getter below: {5, 1} of BiquadsGetMetaCoeffs, {5,
// 3} of BiquadsGetNormDirectCoeffs, {5, 9} of BiquadsGetProfileFlag. LumoDevice subscribes to the
// filter bank once per property.
constexpr OcaPropertyID biquadDirectProperty{5, 3};
constexpr OcaPropertyID biquadProfileFlagProperty{5, 9};

// index, type, frequency, q, gain, checksum
using BiquadMetaRecord = std::tuple<quint32, qint32, float, float, float, quint32>;
// index, a1, a2, b0, b1, b2, checksum
using BiquadDirectRecord = std::tuple<quint32, float, float, float, float, float, quint32>;

struct GetSignalDelay
{
    // Steps of 0.1 ms, so a reply of 25 means 2.5 ms. SignalDelay is sent as one byte, up to
    // Maximum (100).
    static constexpr OcaMethod method{signalDelay, getValue5};
    using Returns = ValueRange<quint8>;
};

struct SetSignalDelay
{
    static constexpr OcaMethod method{signalDelay, setValue5};
    using Parameters = std::tuple<SignalDelay>;
};

struct GetBassEqBand
{
    // The four EQ getters return signed bytes because their bands run below Flat (0); e.g.
    // BassEqBand::Down2 is -2.
    static constexpr OcaMethod method{bassEqBand, getValue5};
    using Returns = ValueRange<qint8>;
};

struct SetBassEqBand
{
    static constexpr OcaMethod method{bassEqBand, setValue5};
    using Parameters = std::tuple<BassEqBand>;
};

struct GetDeskEqBand
{
    static constexpr OcaMethod method{deskEqBand, getValue5};
    using Returns = ValueRange<qint8>;
};

struct SetDeskEqBand
{
    static constexpr OcaMethod method{deskEqBand, setValue5};
    using Parameters = std::tuple<DeskEqBand>;
};

struct GetPresenceEqBand
{
    static constexpr OcaMethod method{presenceEqBand, getValue5};
    using Returns = ValueRange<qint8>;
};

struct SetPresenceEqBand
{
    static constexpr OcaMethod method{presenceEqBand, setValue5};
    using Parameters = std::tuple<PresenceEqBand>;
};

struct GetTrebleEqBand
{
    static constexpr OcaMethod method{trebleEqBand, getValue5};
    using Returns = ValueRange<qint8>;
};

struct SetTrebleEqBand
{
    static constexpr OcaMethod method{trebleEqBand, setValue5};
    using Parameters = std::tuple<TrebleEqBand>;
};

struct GetVoicing
{
    // Voicing is on level 4 even though the EQ bands of the same dsp group use level 5.
    static constexpr OcaMethod method{voicing, getValue4};
    using Returns = ValueRange<quint16>;
};

struct SetVoicing
{
    static constexpr OcaMethod method{voicing, setValue4};
    using Parameters = std::tuple<Voicing>;
};

struct BiquadsGetMetaCoeffs
{
    // The parameter is the band index. The reply is a full BiquadMetaRecord whose trailing
    // checksum the reply handler is given to judge.
    static constexpr OcaMethod method{biquads, {5, 1}};
    using Parameters = std::tuple<quint32>;
    using Returns = BiquadMetaRecord;
};

struct BiquadsSetMetaCoeffs
{
    // LumoDevice fills the last member with checksumOf(biquad), so callers never supply a
    // checksum.
    static constexpr OcaMethod method{biquads, {5, 2}};
    using Parameters = BiquadMetaRecord;
};

struct BiquadsGetNormDirectCoeffs
{
    // Same index-in, record-out form as BiquadsGetMetaCoeffs, but with normalised direct
    // coefficients.
    static constexpr OcaMethod method{biquads, {5, 3}};
    using Parameters = std::tuple<quint32>;
    using Returns = BiquadDirectRecord;
};

struct BiquadsSetNormDirectCoeffs
{
    static constexpr OcaMethod method{biquads, {5, 4}};
    using Parameters = BiquadDirectRecord;
};

struct BiquadsGetSampleRate
{
    // Asked per band index; the qint32 is passed on unnamed as SampleRate.
    static constexpr OcaMethod method{biquads, {5, 5}};
    using Parameters = std::tuple<quint32>;
    using Returns = std::tuple<qint32>;
};

struct BiquadsResetSingleFilter
{
    // Resets the one band named by the index; BiquadsResetAllFilters below takes no parameters, so
    // its call passes only a retry context.
    static constexpr OcaMethod method{biquads, {5, 7}};
    using Parameters = std::tuple<quint32>;
};

struct BiquadsResetAllFilters
{
    static constexpr OcaMethod method{biquads, {5, 8}};
};

struct BiquadsGetProfileFlag
{
    // The flag is read back as a raw qint32 but written as FilterProfileFlag.
    static constexpr OcaMethod method{biquads, {5, 9}};
    using Returns = std::tuple<qint32>;
};

struct BiquadsSetProfileFlag
{
    static constexpr OcaMethod method{biquads, {5, 10}};
    using Parameters = std::tuple<FilterProfileFlag>;
};

struct BiquadsTriggerChangesDone
{
    // The three trigger methods each take one quint32 that LumoDevice passes through unchanged
    // from its caller.
    static constexpr OcaMethod method{biquads, {5, 12}};
    using Parameters = std::tuple<quint32>;
};

struct BiquadsTriggerSave
{
    static constexpr OcaMethod method{biquads, {5, 13}};
    using Parameters = std::tuple<quint32>;
};

struct BiquadsTriggerRestore
{
    static constexpr OcaMethod method{biquads, {5, 14}};
    using Parameters = std::tuple<quint32>;
};

} // namespace dsp

namespace config {

constexpr OcaONo sleep = 0x0303006C;
constexpr OcaONo factoryDefaults = 0x03030077;
constexpr OcaONo frontLedBrightness = 0x03030079;
constexpr OcaONo rearLedEnable = 0x0303007A;
constexpr OcaONo frontLedMode = 0x0303007B;

struct GetSleep
{
    static constexpr OcaMethod method{sleep, getValue4};
    using Returns = ValueRange<quint16>;
};

struct SetSleep
{
    static constexpr OcaMethod method{sleep, setValue4};
    using Parameters = std::tuple<SleepState>;
};

// Always sent with 1.
struct SetFactoryDefaults
{
    static constexpr OcaMethod method{factoryDefaults, setValue4};
    using Parameters = std::tuple<quint16>;
};

struct GetFrontLedBrightness
{
    // Brightness is read and written as 16 bits, although FrontLedBrightness holds 0..255;
    // LumoDevice widens it with quint16(brightness), e.g. High (255) is sent as 255.
    static constexpr OcaMethod method{frontLedBrightness, getValue4};
    using Returns = ValueRange<quint16>;
};

struct SetFrontLedBrightness
{
    static constexpr OcaMethod method{frontLedBrightness, setValue4};
    using Parameters = std::tuple<quint16>;
};

struct GetRearLedEnable
{
    static constexpr OcaMethod method{rearLedEnable, getValue4};
    using Returns = ValueRange<quint16>;
};

struct SetRearLedEnable
{
    static constexpr OcaMethod method{rearLedEnable, setValue4};
    using Parameters = std::tuple<RearLedEnable>;
};

struct GetFrontLedAltMode
{
    // Carries the object frontLedMode; LumoDevice's getFrontLedMode and setFrontLedMode use this
    // pair.
    static constexpr OcaMethod method{frontLedMode, getValue4};
    using Returns = ValueRange<quint16>;
};

struct SetFrontLedAltMode
{
    static constexpr OcaMethod method{frontLedMode, setValue4};
    using Parameters = std::tuple<FrontLedMode>;
};

} // namespace config

} // namespace lumo_oca::object_model
