/*
 * Turns property-change notifications arriving on the device's OCA session into typed Qt signals
 * on the owning LumoDevice. The constructor connects each newly started session's transport to
 * onNotificationReceived, so nothing arrives before a session exists. onNotificationReceived picks
 * the case by emitter object number, accepts only the property that carries that object's value,
 * and decodes the payload through valuesOf or valueOf before emitting. The class also owns an
 * optional field-update object that is set from outside and handed out as a plain pointer.
 */
#include <lumo-oca/lumodeviceimpl.h>

#include "replies_p.h"

#include <lumo-oca/lumodevice.h>
#include <lumo-oca/objectmodel.h>

#include <oca/session.h>

#include <QDataStream>

namespace lumo_oca {

namespace om = object_model;

namespace {

// The values of the tuple read in order after the property id; the change
// type and anything behind it are not read.
template <typename Tuple>
Tuple valuesOf(const QByteArray& data)
{
    QDataStream stream(data);
    Ocp1::configureStream(stream);
    OcaPropertyID property;
    // The property id is read only to step past it. The caller has already compared
    // notification.propertyId.
    stream >> property;
    Tuple values{};
    // The fold reads the tuple's members left to right with the stream's own operators. For
    // example, a BiquadMetaRecord is read field by field in declaration order.
    std::apply([&stream](auto&... value) { (stream >> ... >> value); }, values);
    return values;
}

template <typename W>
W valueOf(const QByteArray& data)
{
    // Shortcut for a payload holding one value: it is read as a one-member tuple.
    return std::get<0>(valuesOf<std::tuple<W>>(data));
}

// Lets a notification's property id be compared with the object model's method ids. They are equal
// when both the definition level and the index match.
bool operator==(const OcaPropertyID& a, const OcaMethodID& b)
{
    return a.defLevel == b.defLevel && a.propertyIndex == b.methodIndex;
}

} // namespace

LumoDeviceImpl::LumoDeviceImpl(LumoDevice* device, QObject* parent)
    : OcaDeviceWithDfuImpl(parent)
    , m_device(device)
{
    // Runs again for every new session, so each session's transport gets its own connection. If
    // session() is null at that point, nothing is connected.
    connect(this, &oca::OcaDeviceImpl::newSessionStarted, this, [this] {
        if (oca::Session* current = session())
            connect(current->session(), &UnreliableTransportSession::notificationReceived, this,
                    &LumoDeviceImpl::onNotificationReceived);
    });
}

LumoDeviceImpl::~LumoDeviceImpl()
{
    m_fieldUpdate.reset();
}

// Non-owning; null until setFieldUpdate has been called.
oca_dfu_field_update::FieldUpdate* LumoDeviceImpl::fieldUpdate() const
{
    return m_fieldUpdate.get();
}

// Takes ownership. Any previous field update is destroyed here.
void LumoDeviceImpl::setFieldUpdate(std::unique_ptr<oca_dfu_field_update::FieldUpdate> fieldUpdate)
{
    m_fieldUpdate = std::move(fieldUpdate);
}

void LumoDeviceImpl::onNotificationReceived(const OcaNotification& notification)
{
    const QByteArray& data = notification.data;
    const OcaPropertyID& property = notification.propertyId;
    LumoDevice* const device = m_device;

    // Notifications from objects not listed here, or carrying any other property of a listed
    // object, are dropped without a signal.
    switch (notification.emitterONo) {
    case om::inputs::inputGain:
        if (property == om::getValue5)
            Q_EMIT device->inputGainChanged(valueOf<InputGain>(data));
        break;
    case om::inputs::selectedInput:
        if (property == om::getValue4)
            Q_EMIT device->selectedInputChanged(Input(valueOf<quint16>(data)));
        break;
    case om::outputs::outputMode:
        if (property == om::getValue4)
            Q_EMIT device->outputModeChanged(OutputMode(valueOf<quint16>(data)));
        break;
    case om::dsp::signalDelay:
        if (property == om::getValue5)
            Q_EMIT device->signalDelayChanged(valueOf<SignalDelay>(data));
        break;
    case om::dsp::bassEqBand:
        if (property == om::getValue5)
            Q_EMIT device->bassEqBandChanged(BassEqBand(valueOf<qint8>(data)));
        break;
    case om::dsp::deskEqBand:
        if (property == om::getValue5)
            Q_EMIT device->deskEqBandChanged(DeskEqBand(valueOf<qint8>(data)));
        break;
    case om::dsp::presenceEqBand:
        if (property == om::getValue5)
            Q_EMIT device->presenceEqBandChanged(PresenceEqBand(valueOf<qint8>(data)));
        break;
    case om::dsp::trebleEqBand:
        if (property == om::getValue5)
            Q_EMIT device->trebleEqBandChanged(TrebleEqBand(valueOf<qint8>(data)));
        break;
    case om::dsp::voicing:
        if (property == om::getValue4)
            Q_EMIT device->voicingChanged(Voicing(valueOf<quint16>(data)));
        break;
    // The biquads object is the one case that carries three properties. Meta and direct records
    // pass through the replies checksum check, so a corrupted record is emitted as the invalid
    // record rather than skipped.
    case om::dsp::biquads:
        if (property == om::dsp::biquadMetaProperty)
            Q_EMIT device->biquadsMetaChanged(
                replies::biquadMeta(valuesOf<om::dsp::BiquadMetaRecord>(data)));
        else if (property == om::dsp::biquadDirectProperty)
            Q_EMIT device->biquadsDirectChanged(
                replies::biquadDirect(valuesOf<om::dsp::BiquadDirectRecord>(data)));
        else if (property == om::dsp::biquadProfileFlagProperty)
            Q_EMIT device->biquadsProfileFlagChanged(FilterProfileFlag(valueOf<qint32>(data)));
        break;
    case om::config::sleep:
        if (property == om::getValue4)
            Q_EMIT device->sleepStateChanged(SleepState(valueOf<quint16>(data)));
        break;
    case om::config::frontLedBrightness:
        if (property == om::getValue4)
            Q_EMIT device->frontLedBrightnessChanged(
                FrontLedBrightness(quint8(valueOf<quint16>(data) & 0xFF)));
        break;
    case om::config::rearLedEnable:
        if (property == om::getValue4)
            Q_EMIT device->rearLedEnableChanged(RearLedEnable(valueOf<quint16>(data)));
        break;
    case om::config::frontLedMode:
        if (property == om::getValue4)
            Q_EMIT device->frontLedModeChanged(FrontLedMode(valueOf<quint16>(data)));
        break;
    case om::identify::reverseIdentify:
        if (property == om::getValue5)
            Q_EMIT device->reverseIdentifyChanged(Identify(valueOf<qint8>(data)));
        break;
    case om::identify::friendlyName:
        // The payload is an OcaString, and its value member is what gets wrapped.
        if (property == om::getValue5)
            Q_EMIT device->friendlyNameChanged(DeviceFriendlyName(valueOf<OcaString>(data).value));
        break;
    case om::identify::speakerGroup:
        if (property == om::getValue5)
            Q_EMIT device->speakerGroupChanged(SpeakerGroup(valueOf<quint8>(data)));
        break;
    case om::identify::pairedControllerId:
        if (property == om::getValue5)
            Q_EMIT device->pairedControllerChanged(
                PairedControllerId(valueOf<OcaString>(data).value));
        break;
    default:
        break;
    }
}

} // namespace lumo_oca
