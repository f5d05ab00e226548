// Decoding the loudspeaker's notifications, as a busy filter bank or a
// turning knob sends them, and the round of one biquad record: encoded with
// its checksum, then decoded and checked again.

#include "replies_p.h"

#include <lumo-oca/lumodevice.h>
#include <lumo-oca/lumodeviceimpl.h>
#include <lumo-oca/objectmodel.h>

#include <benchmark/benchmark.h>

namespace {

namespace om = lumo_oca::object_model;
using namespace lumo_oca;

// Builds a notification's data: the property ID in OCP.1 stream form, then the value bytes, then a
// fixed two-byte trailer.
OcaNotification notificationOf(OcaONo emitter, OcaPropertyID property, const QByteArray& value)
{
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    Ocp1::configureStream(out);
    out << property;
    data += value;
    data += QByteArray::fromHex("0001");
    return OcaNotification{emitter, property, data};
}

// Serialises a biquad record in OCP.1 stream form, to be used as a notification value or a reply.
QByteArray encoded(const BiquadMeta& biquad)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    Ocp1::configureStream(out);
    out << biquad;
    return bytes;
}

void BM_DecodeBiquadNotification(benchmark::State& state)
{
    LumoDevice device;
    LumoDeviceImpl decoder(&device);
    int received = 0;
    // Counts each decoded biquad change; without this connection the signal's delivery would not
    // be measured.
    QObject::connect(&device, &LumoDevice::biquadsMetaChanged,
                     [&received](const BiquadMeta&) { ++received; });
    const OcaNotification notification =
        notificationOf(om::dsp::biquads, om::dsp::biquadMetaProperty,
                       encoded({3, BiquadType::Peaking, 1200.0f, 2.0f, -4.5f}));
    // Each iteration decodes the same notification, built once before the loop.
    for (auto _ : state)
        decoder.onNotificationReceived(notification);
    // Keeps the counter, and so the decoding it reflects, observable after the loop.
    benchmark::DoNotOptimize(received);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeBiquadNotification);

void BM_DecodeInputGainNotification(benchmark::State& state)
{
    LumoDevice device;
    LumoDeviceImpl decoder(&device);
    int received = 0;
    QObject::connect(&device, &LumoDevice::inputGainChanged,
                     [&received](InputGain) { ++received; });
    // A one-byte value, carried under property {5, 1} of the input gain object.
    const OcaNotification notification =
        notificationOf(om::inputs::inputGain, {5, 1}, QByteArray(1, '\xF9'));
    for (auto _ : state)
        decoder.onNotificationReceived(notification);
    benchmark::DoNotOptimize(received);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeInputGainNotification);

// Notifications nobody decodes cost only the look at emitter and property.
void BM_IgnoreUnknownNotification(benchmark::State& state)
{
    LumoDevice device;
    LumoDeviceImpl decoder(&device);
    // An emitter that the decoder does not match, with eight zero bytes as the value.
    const OcaNotification notification = notificationOf(0x12345678, {5, 1}, QByteArray(8, '\0'));
    for (auto _ : state)
        decoder.onNotificationReceived(notification);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IgnoreUnknownNotification);

void BM_BiquadRecordRoundTrip(benchmark::State& state)
{
    const BiquadMeta biquad{3, BiquadType::Peaking, 1200.0f, 2.0f, -4.5f};
    // Encoding is timed too: each iteration writes the record and then decodes it back through the
    // reply path.
    for (auto _ : state) {
        const QByteArray bytes = encoded(biquad);
        const BiquadMeta back =
            replies::biquadMeta(oca::decodeReturns<om::dsp::BiquadMetaRecord>({6, bytes}));
        benchmark::DoNotOptimize(back);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BiquadRecordRoundTrip);

void BM_BiquadDirectRoundTrip(benchmark::State& state)
{
    const BiquadDirect biquad{3, -1.8f, 0.81f, 1.02f, -1.79f, 0.8f};
    for (auto _ : state) {
        // The same round for a direct biquad, written through a fresh stream each iteration.
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        Ocp1::configureStream(out);
        out << biquad;
        const BiquadDirect back =
            replies::biquadDirect(oca::decodeReturns<om::dsp::BiquadDirectRecord>({7, bytes}));
        benchmark::DoNotOptimize(back);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BiquadDirectRoundTrip);

} // namespace
