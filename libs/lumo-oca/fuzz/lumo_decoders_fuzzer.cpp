// Feeds arbitrary bytes to the notification decoder and to the decoder of
// every getter: no input may crash, hang or read out of bounds.

#include "replies_p.h"

#include <lumo-oca/lumodevice.h>
#include <lumo-oca/lumodeviceimpl.h>
#include <lumo-oca/objectmodel.h>

#include <QCoreApplication>
#include <QtEndian>

#include <array>
#include <cstddef>
#include <cstdint>

namespace {

namespace om = lumo_oca::object_model;
namespace replies = lumo_oca::replies;

// Decodes the bytes as Method's return values, then passes them to that reply's converter. The
// result is dropped: only a crash, hang or out-of-bounds read matters.
template <typename Method, typename Convert>
void decode(const Ocp1::Parameters& parameters, Convert convert)
{
    const auto result = convert(oca::decodeReturns<typename Method::Returns>(parameters));
    (void)result;
}

// The same bytes go through every getter's decoder, each with its own return type and converter.
void decodeEveryGetter(const Ocp1::Parameters& p)
{
    decode<om::identify::GetFriendlyName>(p, &replies::friendlyName);
    decode<om::identify::GetSpeakerGroup>(p, &replies::speakerGroup);
    decode<om::identify::GetPairedControllerId>(p, &replies::pairedController);
    decode<om::inputs::GetInputGain>(p, &replies::inputGain);
    decode<om::inputs::GetSelectedInput>(p, &replies::selectedInput);
    // getSelectableInputRange shares GetSelectedInput's method, so the same return values also go
    // through the range converter.
    decode<om::inputs::GetSelectedInput>(p, &replies::selectableInputRange);
    decode<om::outputs::GetOutputMode>(p, &replies::outputMode);
    decode<om::dsp::GetSignalDelay>(p, &replies::signalDelay);
    decode<om::dsp::GetVoicing>(p, &replies::voicing);
    decode<om::dsp::GetBassEqBand>(p, &replies::bassEqBand);
    decode<om::dsp::GetDeskEqBand>(p, &replies::deskEqBand);
    decode<om::dsp::GetPresenceEqBand>(p, &replies::presenceEqBand);
    decode<om::dsp::GetTrebleEqBand>(p, &replies::trebleEqBand);
    decode<om::config::GetSleep>(p, &replies::sleepState);
    decode<om::dsp::BiquadsGetMetaCoeffs>(p, &replies::filterMetaCoeffs);
    decode<om::dsp::BiquadsGetNormDirectCoeffs>(p, &replies::filterNormDirectCoeffs);
    decode<om::dsp::BiquadsGetSampleRate>(p, &replies::filterSampleRate);
    decode<om::dsp::BiquadsGetProfileFlag>(p, &replies::filterProfileFlag);
    decode<om::config::GetRearLedEnable>(p, &replies::rearLedEnable);
    decode<om::config::GetFrontLedBrightness>(p, &replies::frontLedBrightness);
    decode<om::config::GetFrontLedAltMode>(p, &replies::frontLedMode);
}

// The emitters the decoder knows, so that the fuzzer need not guess them.
constexpr std::array<OcaONo, 21> emitters{om::inputs::inputGain,
                                          om::inputs::selectedInput,
                                          om::outputs::outputMode,
                                          om::dsp::signalDelay,
                                          om::dsp::bassEqBand,
                                          om::dsp::deskEqBand,
                                          om::dsp::presenceEqBand,
                                          om::dsp::trebleEqBand,
                                          om::dsp::voicing,
                                          om::dsp::biquads,
                                          om::config::sleep,
                                          om::config::factoryDefaults,
                                          om::config::frontLedBrightness,
                                          om::config::rearLedEnable,
                                          om::config::frontLedMode,
                                          om::identify::identifyTrigger,
                                          om::identify::reverseIdentify,
                                          om::identify::friendlyName,
                                          om::identify::speakerGroup,
                                          om::identify::pairedControllerId,
                                          0x03050023};

} // namespace

// Runs once before any input. The application is static, so it lasts the whole run; it keeps a
// reference to *argc, which must outlive it.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication application(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    // Every input, even an empty one, reaches the getter decoders before the size check below.
    decodeEveryGetter(Ocp1::Parameters{0, bytes});

    // First byte: the emitter; the event data follows, its property id read
    // from its first four bytes as the OCP.1 layer does.
    if (size < 1)
        return 0;
    // Static: one device and decoder are built on the first input and serve every later one, so
    // their state carries over between inputs.
    static lumo_oca::LumoDevice device;
    static lumo_oca::LumoDeviceImpl decoder(&device);
    OcaNotification notification;
    // Any first byte maps onto one of the 21 emitters. For example, 23 % 21 = 2 selects
    // om::outputs::outputMode.
    notification.emitterONo = emitters[data[0] % emitters.size()];
    // Drops the emitter byte. A one-byte input leaves the data empty.
    notification.data = bytes.mid(1);
    // With fewer than four bytes the property id keeps its default, and the short data still
    // reaches the decoder.
    if (notification.data.size() >= 4) {
        // Both 16-bit halves are read big-endian: defLevel from bytes 0–1, propertyIndex from
        // bytes 2–3.
        notification.propertyId.defLevel = qFromBigEndian<quint16>(notification.data.constData());
        notification.propertyId.propertyIndex =
            qFromBigEndian<quint16>(notification.data.constData() + 2);
    }
    decoder.onNotificationReceived(notification);
    return 0;
}
