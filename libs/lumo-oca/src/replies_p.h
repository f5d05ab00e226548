/*
 * Helpers that turn the decoded return tuples of the device's getter methods into Result values
 * for callers. Enumerated results go through enumerated, which rejects numbers that are not keys
 * of the Qt meta-enum with InvalidReturnParameter. Numeric types are wrapped directly and rely on
 * their own constructors for clamping. Biquad records are rebuilt from their tuples and checked
 * against the trailing checksum. A mismatch yields the invalid record as a successful result
 * rather than an error.
 */
#pragma once

#include <lumo-oca/objectmodel.h>

#include <oca/requesterror.h>

#include <QMetaEnum>

#include <variant>

// What each getter makes of the values its method returns: the value it
// picks, checked against its enumeration where the getter requires one.
namespace lumo_oca::replies {

// Alternative 0 holds the value and alternative 1 holds the error, which is why results are built
// with std::in_place_index.
template <typename T>
using Result = oca::Response<T, oca::RequestError>;

namespace om = lumo_oca::object_model;

// The value as an E when it is a key of E's enumeration.
template <typename E, typename Number>
Result<E> enumerated(Number value)
{
    // The number is cast to int for the lookup. Any value that has no key in E's enumeration
    // becomes an error rather than an out-of-range enumerator.
    if (!QMetaEnum::fromType<E>().valueToKey(int(value)))
        return Result<E>(std::in_place_index<1>, oca::RequestError::InvalidReturnParameter);
    return Result<E>(std::in_place_index<0>, E(value));
}

inline Result<DeviceFriendlyName> friendlyName(const om::identify::GetFriendlyName::Returns& r)
{
    return DeviceFriendlyName(std::get<0>(r).value);
}

inline Result<SpeakerGroup> speakerGroup(const om::identify::GetSpeakerGroup::Returns& r)
{
    return SpeakerGroup(std::get<0>(r));
}

inline Result<PairedControllerId> pairedController(
    const om::identify::GetPairedControllerId::Returns& r)
{
    return PairedControllerId(std::get<0>(r).value);
}

inline Result<InputGain> inputGain(const om::inputs::GetInputGain::Returns& r)
{
    // An out-of-range byte is clamped by InputGain rather than reported as an error.
    return InputGain(InputGain::HalfdB(std::get<0>(r)));
}

inline Result<Input> selectedInput(const om::inputs::GetSelectedInput::Returns& r)
{
    return enumerated<Input>(std::get<0>(r));
}

inline Result<InputRange> selectableInputRange(const om::inputs::GetSelectedInput::Returns& r)
{
    // Fields 1 and 2 of the selected-input reply are the bounds. If either one is not a valid
    // Input, the whole range becomes an error.
    const Result<Input> lowest = enumerated<Input>(std::get<1>(r));
    const Result<Input> highest = enumerated<Input>(std::get<2>(r));
    if (lowest.index() != 0 || highest.index() != 0)
        return Result<InputRange>(std::in_place_index<1>,
                                  oca::RequestError::InvalidReturnParameter);
    return InputRange{std::get<0>(lowest), std::get<0>(highest)};
}

inline Result<OutputMode> outputMode(const om::outputs::GetOutputMode::Returns& r)
{
    return enumerated<OutputMode>(std::get<0>(r));
}

inline Result<SignalDelay> signalDelay(const om::dsp::GetSignalDelay::Returns& r)
{
    // SignalDelay clamps the count, so this getter never reports an error.
    return SignalDelay(SignalDelay::Duration(std::get<0>(r)));
}

inline Result<Voicing> voicing(const om::dsp::GetVoicing::Returns& r)
{
    return enumerated<Voicing>(std::get<0>(r));
}

inline Result<BassEqBand> bassEqBand(const om::dsp::GetBassEqBand::Returns& r)
{
    return enumerated<BassEqBand>(std::get<0>(r));
}

inline Result<DeskEqBand> deskEqBand(const om::dsp::GetDeskEqBand::Returns& r)
{
    return enumerated<DeskEqBand>(std::get<0>(r));
}

inline Result<PresenceEqBand> presenceEqBand(const om::dsp::GetPresenceEqBand::Returns& r)
{
    return enumerated<PresenceEqBand>(std::get<0>(r));
}

inline Result<TrebleEqBand> trebleEqBand(const om::dsp::GetTrebleEqBand::Returns& r)
{
    return enumerated<TrebleEqBand>(std::get<0>(r));
}

inline Result<SleepState> sleepState(const om::config::GetSleep::Returns& r)
{
    return enumerated<SleepState>(std::get<0>(r));
}

// The record, or the invalid one when its checksum does not match.
inline BiquadMeta biquadMeta(const om::dsp::BiquadMetaRecord& r)
{
    const BiquadMeta biquad{std::get<0>(r), BiquadType(std::get<1>(r)), std::get<2>(r),
                            std::get<3>(r), std::get<4>(r)};
    // On a mismatch the caller still gets a value, so it must check the index against
    // InvalidBiquadIndex to detect it.
    return checksumOf(biquad) == std::get<5>(r) ? biquad : invalidBiquadMeta();
}

inline BiquadDirect biquadDirect(const om::dsp::BiquadDirectRecord& r)
{
    const BiquadDirect biquad{std::get<0>(r), std::get<1>(r), std::get<2>(r),
                              std::get<3>(r), std::get<4>(r), std::get<5>(r)};
    return checksumOf(biquad) == std::get<6>(r) ? biquad : invalidBiquadDirect();
}

inline Result<BiquadMeta> filterMetaCoeffs(const om::dsp::BiquadsGetMetaCoeffs::Returns& r)
{
    return biquadMeta(r);
}

inline Result<BiquadDirect> filterNormDirectCoeffs(
    const om::dsp::BiquadsGetNormDirectCoeffs::Returns& r)
{
    return biquadDirect(r);
}

inline Result<SampleRate> filterSampleRate(const om::dsp::BiquadsGetSampleRate::Returns& r)
{
    return SampleRate(std::get<0>(r));
}

inline Result<FilterProfileFlag> filterProfileFlag(const om::dsp::BiquadsGetProfileFlag::Returns& r)
{
    return enumerated<FilterProfileFlag>(std::get<0>(r));
}

inline Result<RearLedEnable> rearLedEnable(const om::config::GetRearLedEnable::Returns& r)
{
    // The number is wrapped without checking it against an enumeration.
    return RearLedEnable(std::get<0>(r));
}

inline Result<FrontLedBrightness> frontLedBrightness(
    const om::config::GetFrontLedBrightness::Returns& r)
{
    // Only the low byte is kept, matching the notification path in LumoDeviceImpl.
    return FrontLedBrightness(quint8(std::get<0>(r) & 0xFF));
}

inline Result<FrontLedMode> frontLedMode(const om::config::GetFrontLedAltMode::Returns& r)
{
    return FrontLedMode(std::get<0>(r));
}

} // namespace lumo_oca::replies
