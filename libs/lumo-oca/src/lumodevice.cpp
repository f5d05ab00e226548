/*
 * Implements LumoDevice as a thin front over LumoDeviceImpl. Each property getter or setter
 * becomes one call<Descriptor, Result>() with an object_model descriptor, a reply handler from
 * replies and a retry context. Firmware tasks go to the impl's DFU agent, and the opened
 * field-update package is stored in the impl. Change signals are tied to remote subscriptions:
 * connectNotify and disconnectNotify queue one applySubscriptions pass on the device's thread,
 * which compares each signal's receivers with m_subscribed and adds or removes the matching
 * subscription. A package must be opened with fieldUpdateOpenFolder before the other fieldUpdate
 * methods report anything but NotInitialised or nullopt.
 */
#include <lumo-oca/lumodevice.h>

#include "replies_p.h"

#include <lumo-oca/lumodeviceimpl.h>
#include <lumo-oca/objectmodel.h>

#include <futures/promise.h>
#include <futures/readyfuture.h>

#include <QFutureWatcher>
#include <QMutexLocker>

namespace lumo_oca {

namespace om = object_model;
using oca_dfu_field_update::DeviceSeries;
using oca_dfu_field_update::FieldUpdate;
using oca_dfu_field_update::FieldUpdateResponse;

namespace {

using namespace std::chrono_literals;

// supersede is used by every single-value property, by the profile flag and by resetting all
// filters. independent is used by every call that names a filter index and by the three filter
// triggers.
const oca::RetryContext supersede{UnreliableTransportSession::Supersede, std::nullopt};
const oca::RetryContext independent{UnreliableTransportSession::Independent, std::nullopt};

const QString notInitialisedMessage =
    QStringLiteral("First open a field update via fieldUpdateOpenFolder().");
const QString wrongSeriesMessage = QStringLiteral("This is not an Velt Lumo update.");

// The subscription key a change signal stands for.
struct SubscriptionKey
{
    QMetaMethod signal;
    OcaONo objectNumber;
    std::optional<OcaPropertyID> property;
};

using KeyTable = std::array<SubscriptionKey, 20>;

// Built once on first use, as a function-local static. Position i pairs with m_subscribed[i], so
// the order must stay fixed, and the table holds exactly 20 entries: adding a change signal means
// raising the array size as well.
const KeyTable& subscriptionKeys()
{
    static const KeyTable keys{{
        {QMetaMethod::fromSignal(&LumoDevice::inputGainChanged), om::inputs::inputGain, {}},
        {QMetaMethod::fromSignal(&LumoDevice::selectedInputChanged), om::inputs::selectedInput, {}},
        {QMetaMethod::fromSignal(&LumoDevice::biquadsMetaChanged), om::dsp::biquads,
         om::dsp::biquadMetaProperty},
        {QMetaMethod::fromSignal(&LumoDevice::biquadsDirectChanged), om::dsp::biquads,
         om::dsp::biquadDirectProperty},
        {QMetaMethod::fromSignal(&LumoDevice::biquadsProfileFlagChanged), om::dsp::biquads,
         om::dsp::biquadProfileFlagProperty},
        {QMetaMethod::fromSignal(&LumoDevice::reverseIdentifyChanged),
         om::identify::reverseIdentify,
         {}},
        {QMetaMethod::fromSignal(&LumoDevice::voicingChanged), om::dsp::voicing, {}},
        {QMetaMethod::fromSignal(&LumoDevice::bassEqBandChanged), om::dsp::bassEqBand, {}},
        {QMetaMethod::fromSignal(&LumoDevice::deskEqBandChanged), om::dsp::deskEqBand, {}},
        {QMetaMethod::fromSignal(&LumoDevice::presenceEqBandChanged), om::dsp::presenceEqBand, {}},
        {QMetaMethod::fromSignal(&LumoDevice::trebleEqBandChanged), om::dsp::trebleEqBand, {}},
        {QMetaMethod::fromSignal(&LumoDevice::signalDelayChanged), om::dsp::signalDelay, {}},
        {QMetaMethod::fromSignal(&LumoDevice::outputModeChanged), om::outputs::outputMode, {}},
        {QMetaMethod::fromSignal(&LumoDevice::friendlyNameChanged), om::identify::friendlyName, {}},
        {QMetaMethod::fromSignal(&LumoDevice::pairedControllerChanged),
         om::identify::pairedControllerId,
         {}},
        {QMetaMethod::fromSignal(&LumoDevice::speakerGroupChanged), om::identify::speakerGroup, {}},
        {QMetaMethod::fromSignal(&LumoDevice::rearLedEnableChanged), om::config::rearLedEnable, {}},
        {QMetaMethod::fromSignal(&LumoDevice::frontLedBrightnessChanged),
         om::config::frontLedBrightness,
         {}},
        {QMetaMethod::fromSignal(&LumoDevice::frontLedModeChanged), om::config::frontLedMode, {}},
        {QMetaMethod::fromSignal(&LumoDevice::sleepStateChanged), om::config::sleep, {}},
    }};
    return keys;
}

// Linear scan of the table. Signals such as stateChanged are not in it, so connecting to them
// never touches subscriptions.
bool isChangeSignal(const QMetaMethod& signal)
{
    const KeyTable& keys = subscriptionKeys();
    return std::any_of(keys.cbegin(), keys.cend(),
                       [&signal](const SubscriptionKey& key) { return key.signal == signal; });
}

// Pairs a response code with its message for the field-update results below.
oca_dfu_field_update::FieldUpdateStatus statusOf(FieldUpdateResponse response,
                                                 const QString& message)
{
    return {response, message};
}

} // namespace

// The impl gets this device as its back-pointer but no Qt parent; it is owned only through m_impl
// and is destroyed with the device.
LumoDevice::LumoDevice(QObject* parent)
    : QObject(parent)
    , m_impl(std::make_unique<LumoDeviceImpl>(this))
{
    // Registered once per process. Queued connections that carry oca::DeviceState or State need
    // the types registered, and State is registered under its qualified name.
    static const int stateType = [] {
        qRegisterMetaType<oca::DeviceState>();
        return qRegisterMetaType<State>("lumo_oca::LumoDevice::State");
    }();
    Q_UNUSED(stateType);

    // Defaults for every new device: 4 s heartbeat, 1000 ms between keep-alive messages, 1500 ms
    // per command. Callers can change each of them later through the setters below.
    m_impl->setHeartbeatInterval(4s);
    m_impl->setIntervalBetweenKeepAliveMessages(1000ms);
    m_impl->setCommandTimeout(1500ms);

    // Queued, so stateChanged, allSubscriptionsDone and dfuProgressChanged reach receivers from
    // the device's event loop, after the impl's emitting code has returned.
    connect(m_impl.get(), &oca::OcaDeviceImpl::stateChanged, this, &LumoDevice::stateChanged,
            Qt::QueuedConnection);
    connect(m_impl.get(), &oca::OcaDeviceImpl::allSubscriptionsDone, this,
            &LumoDevice::allSubscriptionsDone, Qt::QueuedConnection);
    connect(m_impl->agent(), &oca_dfu::DfuAgent::progressChanged, this,
            &LumoDevice::dfuProgressChanged, Qt::QueuedConnection);
}

LumoDevice::~LumoDevice() = default;

oca_dfu::DfuAgent::Timings LumoDevice::dfuTimings() const
{
    return m_impl->agent()->timings();
}

void LumoDevice::setDfuTimings(const oca_dfu::DfuAgent::Timings& timings)
{
    m_impl->agent()->setTimings(timings);
}

// Holds nest: two holdQuiet calls need two releaseQuiet calls before isQuiet turns false. A
// release with no hold left is ignored, so the count never goes below zero.
void LumoDevice::holdQuiet()
{
    ++m_quietHolds;
}

void LumoDevice::releaseQuiet()
{
    if (m_quietHolds > 0)
        --m_quietHolds;
}

bool LumoDevice::isQuiet() const
{
    return m_quietHolds > 0;
}

void LumoDevice::setCommandTimeout(std::chrono::milliseconds timeout)
{
    m_impl->setCommandTimeout(timeout);
}

void LumoDevice::setCommandInterval(std::chrono::milliseconds interval)
{
    m_impl->setCommandInterval(interval);
}

void LumoDevice::setHeartbeatInterval(std::chrono::seconds interval)
{
    m_impl->setHeartbeatInterval(interval);
}

void LumoDevice::setIntervalBetweenKeepAliveMessages(std::chrono::milliseconds interval)
{
    m_impl->setIntervalBetweenKeepAliveMessages(interval);
}

LumoDevice::State LumoDevice::state() const
{
    return m_impl->state();
}

// Does nothing while the state is Connected. Otherwise the impl reconnects with the optional
// timeout.
void LumoDevice::connectToDevice(std::optional<std::chrono::milliseconds> timeout)
{
    if (m_impl->state() != State::Connected)
        m_impl->reconnect(timeout);
}

void LumoDevice::connectToDevice(const QHostAddress& address, quint16 port,
                                 std::optional<std::chrono::milliseconds> timeout)
{
    // While the DFU agent waits for the device to come back, the new address and port are only
    // recorded and no connection is started; the timeout is unused in that case.
    if (m_impl->agent()->isWaitingForReconnect()) {
        m_impl->updateDeviceAddress(address, port);
        return;
    }
    m_impl->connectToDevice(address, port, timeout);
}

void LumoDevice::disconnectFromDevice()
{
    m_impl->disconnectFromDevice();
}

void LumoDevice::updateDeviceAddress(const QHostAddress& address, quint16 port)
{
    m_impl->updateDeviceAddress(address, port);
}

QFuture<LumoDevice::Result<oca::DeviceName>> LumoDevice::getCanonicalName()
{
    return m_impl->getDeviceName();
}

QFuture<LumoDevice::Result<oca::ModelDescription>> LumoDevice::getModelDescription()
{
    return m_impl->getModelDescription();
}

QFuture<LumoDevice::Result<oca::DeviceSerialNumber>> LumoDevice::getDeviceSerialNumber()
{
    return m_impl->getDeviceSerialNumber();
}

QFuture<LumoDevice::Result<DeviceFriendlyName>> LumoDevice::getFriendlyName()
{
    // Typical getter: call<Descriptor, Result> decodes the descriptor's Returns tuple and hands it
    // to the reply handler, which produces the Result delivered through the future.
    return m_impl->call<om::identify::GetFriendlyName, DeviceFriendlyName>(&replies::friendlyName,
                                                                           supersede);
}

QFuture<LumoDevice::Empty> LumoDevice::setFriendlyName(const DeviceFriendlyName& name)
{
    // The name is wrapped in an OcaString, matching the descriptor's Parameters tuple.
    return m_impl->call<om::identify::SetFriendlyName>({OcaString(name)}, supersede);
}

QFuture<LumoDevice::Result<SpeakerGroup>> LumoDevice::getSpeakerGroup()
{
    return m_impl->call<om::identify::GetSpeakerGroup, SpeakerGroup>(&replies::speakerGroup,
                                                                     supersede);
}

QFuture<LumoDevice::Empty> LumoDevice::setSpeakerGroup(SpeakerGroup group)
{
    return m_impl->call<om::identify::SetSpeakerGroup>({group}, supersede);
}

QFuture<LumoDevice::Result<PairedControllerId>> LumoDevice::getPairedController()
{
    return m_impl->call<om::identify::GetPairedControllerId, PairedControllerId>(
        &replies::pairedController, supersede);
}

QFuture<LumoDevice::Empty> LumoDevice::setPairedController(const PairedControllerId& id)
{
    return m_impl->call<om::identify::SetPairedControllerId>({OcaString(id)}, supersede);
}

QFuture<LumoDevice::Empty> LumoDevice::triggerIdentify()
{
    // Always Identify::On.
    return m_impl->call<om::identify::SetIdentify>({Identify::On}, supersede);
}

QFuture<LumoDevice::Result<InputGain>> LumoDevice::getInputGain()
{
    return m_impl->call<om::inputs::GetInputGain, InputGain>(&replies::inputGain, supersede);
}

QFuture<LumoDevice::Empty> LumoDevice::setInputGain(InputGain gain)
{
    return m_impl->call<om::inputs::SetInputGain>({gain}, supersede);
}

QFuture<LumoDevice::Result<Input>> LumoDevice::getSelectedInput()
{
    return m_impl->call<om::inputs::GetSelectedInput, Input>(&replies::selectedInput, supersede);
}

QFuture<LumoDevice::Result<InputRange>> LumoDevice::getSelectableInputRange()
{
    // Same remote getter as getSelectedInput; only the reply handler differs, keeping the lowest
    // and highest values instead of the current one.
    return m_impl->call<om::inputs::GetSelectedInput, InputRange>(&replies::selectableInputRange,
                                                                  supersede);
}

QFuture<LumoDevice::Empty> LumoDevice::selectInput(Input input)
{
    return m_impl->call<om::inputs::SetSelectedInput>({input}, supersede);
}

QFuture<LumoDevice::Result<OutputMode>> LumoDevice::getOutputMode()
{
    return m_impl->call<om::outputs::GetOutputMode, OutputMode>(&replies::outputMode, supersede);
}

QFuture<LumoDevice::Empty> LumoDevice::setOutputMode(OutputMode mode)
{
    return m_impl->call<om::outputs::SetOutputMode>({mode}, supersede);
}

QFuture<LumoDevice::Result<SignalDelay>> LumoDevice::getSignalDelay()
{
    return m_impl->call<om::dsp::GetSignalDelay, SignalDelay>(&replies::signalDelay, supersede);
}

QFuture<LumoDevice::Empty> LumoDevice::setSignalDelay(SignalDelay delay)
{
    return m_impl->call<om::dsp::SetSignalDelay>({delay}, supersede);
}

QFuture<LumoDevice::Result<Voicing>> LumoDevice::getVoicing()
{
    return m_impl->call<om::dsp::GetVoicing, Voicing>(&replies::voicing, supersede);
}

QFuture<LumoDevice::Empty> LumoDevice::setVoicing(Voicing voicing)
{
    return m_impl->call<om::dsp::SetVoicing>({voicing}, supersede);
}

QFuture<LumoDevice::Result<BassEqBand>> LumoDevice::getBassEqBand()
{
    return m_impl->call<om::dsp::GetBassEqBand, BassEqBand>(&replies::bassEqBand, supersede);
}

QFuture<LumoDevice::Empty> LumoDevice::setBassEqBand(BassEqBand band)
{
    return m_impl->call<om::dsp::SetBassEqBand>({band}, supersede);
}

QFuture<LumoDevice::Result<DeskEqBand>> LumoDevice::getDeskEqBand()
{
    return m_impl->call<om::dsp::GetDeskEqBand, DeskEqBand>(&replies::deskEqBand, supersede);
}

QFuture<LumoDevice::Empty> LumoDevice::setDeskEqBand(DeskEqBand band)
{
    return m_impl->call<om::dsp::SetDeskEqBand>({band}, supersede);
}

QFuture<LumoDevice::Result<PresenceEqBand>> LumoDevice::getPresenceEqBand()
{
    return m_impl->call<om::dsp::GetPresenceEqBand, PresenceEqBand>(&replies::presenceEqBand,
                                                                    supersede);
}

QFuture<LumoDevice::Empty> LumoDevice::setPresenceEqBand(PresenceEqBand band)
{
    return m_impl->call<om::dsp::SetPresenceEqBand>({band}, supersede);
}

QFuture<LumoDevice::Result<TrebleEqBand>> LumoDevice::getTrebleEqBand()
{
    return m_impl->call<om::dsp::GetTrebleEqBand, TrebleEqBand>(&replies::trebleEqBand, supersede);
}

QFuture<LumoDevice::Empty> LumoDevice::setTrebleEqBand(TrebleEqBand band)
{
    return m_impl->call<om::dsp::SetTrebleEqBand>({band}, supersede);
}

QFuture<LumoDevice::Result<SleepState>> LumoDevice::getSleepState()
{
    return m_impl->call<om::config::GetSleep, SleepState>(&replies::sleepState, supersede);
}

QFuture<LumoDevice::Empty> LumoDevice::setSleepState(SleepState state)
{
    return m_impl->call<om::config::SetSleep>({state}, supersede);
}

QFuture<LumoDevice::Empty> LumoDevice::resetToFactoryDefaults()
{
    return m_impl->call<om::config::SetFactoryDefaults>({quint16(1)}, supersede);
}

QFuture<LumoDevice::Result<RearLedEnable>> LumoDevice::getRearLedEnabled()
{
    return m_impl->call<om::config::GetRearLedEnable, RearLedEnable>(&replies::rearLedEnable,
                                                                     supersede);
}

QFuture<LumoDevice::Empty> LumoDevice::setRearLedEnabled(RearLedEnable enable)
{
    return m_impl->call<om::config::SetRearLedEnable>({enable}, supersede);
}

QFuture<LumoDevice::Result<FrontLedBrightness>> LumoDevice::getFrontLedBrightness()
{
    return m_impl->call<om::config::GetFrontLedBrightness, FrontLedBrightness>(
        &replies::frontLedBrightness, supersede);
}

QFuture<LumoDevice::Empty> LumoDevice::setFrontLedBrightness(FrontLedBrightness brightness)
{
    // FrontLedBrightness is 8 bits, and it is widened here to the 16-bit parameter the descriptor
    // declares.
    return m_impl->call<om::config::SetFrontLedBrightness>({quint16(brightness)}, supersede);
}

QFuture<LumoDevice::Result<FrontLedMode>> LumoDevice::getFrontLedMode()
{
    return m_impl->call<om::config::GetFrontLedAltMode, FrontLedMode>(&replies::frontLedMode,
                                                                      supersede);
}

QFuture<LumoDevice::Empty> LumoDevice::setFrontLedMode(FrontLedMode mode)
{
    return m_impl->call<om::config::SetFrontLedAltMode>({mode}, supersede);
}

QFuture<LumoDevice::Result<BiquadMeta>> LumoDevice::getFilterMetaCoeffs(unsigned int index)
{
    return m_impl->call<om::dsp::BiquadsGetMetaCoeffs, BiquadMeta>(
        {quint32(index)}, &replies::filterMetaCoeffs, independent);
}

QFuture<LumoDevice::Empty> LumoDevice::setFilterMetaCoeffs(const BiquadMeta& biquad)
{
    // The checksum is computed from the record's own fields at send time; a stored or received
    // checksum is never reused. The type goes out as its raw qint32.
    return m_impl->call<om::dsp::BiquadsSetMetaCoeffs>({biquad.index, qint32(biquad.type),
                                                        biquad.frequency, biquad.q, biquad.gain,
                                                        checksumOf(biquad)},
                                                       independent);
}

QFuture<LumoDevice::Result<BiquadDirect>> LumoDevice::getFilterNormDirectCoeffs(unsigned int index)
{
    return m_impl->call<om::dsp::BiquadsGetNormDirectCoeffs, BiquadDirect>(
        {quint32(index)}, &replies::filterNormDirectCoeffs, independent);
}

QFuture<LumoDevice::Empty> LumoDevice::setFilterNormDirectCoeffs(const BiquadDirect& biquad)
{
    return m_impl->call<om::dsp::BiquadsSetNormDirectCoeffs>(
        {biquad.index, biquad.a1, biquad.a2, biquad.b0, biquad.b1, biquad.b2, checksumOf(biquad)},
        independent);
}

QFuture<LumoDevice::Result<SampleRate>> LumoDevice::getFilterSampleRate(unsigned int index)
{
    return m_impl->call<om::dsp::BiquadsGetSampleRate, SampleRate>(
        {quint32(index)}, &replies::filterSampleRate, independent);
}

QFuture<LumoDevice::Empty> LumoDevice::resetFilter(unsigned int index)
{
    // Resets one band, with independent, unlike the no-argument overload below, which resets every
    // band with supersede.
    return m_impl->call<om::dsp::BiquadsResetSingleFilter>({quint32(index)}, independent);
}

QFuture<LumoDevice::Empty> LumoDevice::resetFilter()
{
    return m_impl->call<om::dsp::BiquadsResetAllFilters>(supersede);
}

QFuture<LumoDevice::Result<FilterProfileFlag>> LumoDevice::getFilterProfileFlag()
{
    return m_impl->call<om::dsp::BiquadsGetProfileFlag, FilterProfileFlag>(
        &replies::filterProfileFlag, supersede);
}

QFuture<LumoDevice::Empty> LumoDevice::setFilterProfileFlag(FilterProfileFlag flag)
{
    return m_impl->call<om::dsp::BiquadsSetProfileFlag>({flag}, supersede);
}

QFuture<LumoDevice::Empty> LumoDevice::triggerFilterChangesDone(unsigned int value)
{
    return m_impl->call<om::dsp::BiquadsTriggerChangesDone>({quint32(value)}, independent);
}

QFuture<LumoDevice::Empty> LumoDevice::triggerFilterSave(unsigned int value)
{
    return m_impl->call<om::dsp::BiquadsTriggerSave>({quint32(value)}, independent);
}

QFuture<LumoDevice::Empty> LumoDevice::triggerFilterRestore(unsigned int value)
{
    return m_impl->call<om::dsp::BiquadsTriggerRestore>({quint32(value)}, independent);
}

LumoDevice::DfuTaskFuture LumoDevice::dfuFirmwareUpdate(const oca_dfu::DfuFile& file)
{
    // Each DFU method returns only the future of the task the agent creates; the task's other
    // members are dropped here.
    return m_impl->agent()->firmwareUpdate(file).future;
}

LumoDevice::DfuTaskFuture LumoDevice::dfuReboot(std::optional<std::chrono::milliseconds> delay)
{
    return m_impl->agent()->reboot(delay).future;
}

LumoDevice::DfuTaskFuture LumoDevice::dfuInstallBootloader()
{
    return m_impl->agent()->installBootloader().future;
}

LumoDevice::DfuTaskFuture LumoDevice::dfuEraseExternalFlash()
{
    // The two durations are handed to the agent unchanged.
    return m_impl->agent()->eraseExternalFlash(12000ms, 30000ms).future;
}

LumoDevice::DfuTaskFuture LumoDevice::dfuDelay(std::chrono::milliseconds duration)
{
    return m_impl->agent()->delay(duration).future;
}

LumoDevice::DfuTaskFuture LumoDevice::dfuReconnect(std::chrono::milliseconds first,
                                                   std::chrono::milliseconds second)
{
    return m_impl->agent()->waitForReconnect(first, second).future;
}

LumoDevice::DfuTaskFuture LumoDevice::dfuInvalidateAppVersion()
{
    return m_impl->agent()->invalidateAppVersion().future;
}

LumoDevice::DfuTaskFuture LumoDevice::dfuRevertToFactory()
{
    return m_impl->agent()->revertToFactory().future;
}

LumoDevice::DfuTaskFuture LumoDevice::dfuUpdateFactoryImage()
{
    return m_impl->agent()->updateFactoryImage().future;
}

LumoDevice::DfuTaskFuture LumoDevice::dfuGetInstalledVersion(oca_dfu::DfuFlashSegment segment)
{
    // The same agent call as dfuGetExternalVersion, differing only in the flag: false here, true
    // there.
    return m_impl->agent()->getInstalledVersion(segment, false).future;
}

LumoDevice::DfuTaskFuture LumoDevice::dfuGetExternalVersion(oca_dfu::DfuFlashSegment segment)
{
    return m_impl->agent()->getInstalledVersion(segment, true).future;
}

LumoDevice::DfuTaskFuture LumoDevice::dfuExportInternalImages()
{
    return m_impl->agent()->exportInternalImages(30000ms, 120000ms).future;
}

bool LumoDevice::dfuStartTasks()
{
    // Called with false.
    return m_impl->agent()->startTasks(false);
}

void LumoDevice::dfuCancelAllTasks()
{
    m_impl->agent()->cancelAllTasks();
}

bool LumoDevice::dfuIsWaitingForReconnect()
{
    return m_impl->agent()->isWaitingForReconnect();
}

QFuture<LumoDevice::FieldUpdateStatus> LumoDevice::fieldUpdateOpenFolder(const QDir& folder)
{
    using Read = std::variant<FieldUpdateStatus, FieldUpdate>;

    // Drops any package already open, so until the new read finishes, the other fieldUpdate
    // methods answer as if none were open.
    m_impl->setFieldUpdate(nullptr);
    QtTools::Promise<FieldUpdateStatus> promise;

    // The watcher belongs to the client: when the device goes first, the
    // watcher and its handler go with it and the promise ends canceled.
    LumoDeviceImpl* const impl = m_impl.get();
    auto* const watcher = new QFutureWatcher<Read>(impl);
    // Runs on the impl's thread, with impl as the context object. mutable is needed because finish
    // and cancel change the captured promise copy.
    connect(watcher, &QFutureWatcherBase::finished, impl, [impl, watcher, promise]() mutable {
        // Deleted later rather than at once, because the watcher is still emitting finished when
        // this runs.
        watcher->deleteLater();
        const QFuture<Read> read = watcher->future();
        // The read ended without a result, so the promise is canceled rather than left unfinished
        // for its waiters.
        if (read.resultCount() == 0) {
            promise.cancel();
            return;
        }
        Read result = read.result();
        // The read failed with a status. That status is passed on and nothing is stored, so
        // fieldUpdate() stays null.
        if (auto* status = std::get_if<FieldUpdateStatus>(&result)) {
            promise.finish(*status);
            return;
        }
        // The package is stored even when it is for another series; fieldUpdatePerformUpdate
        // checks the series again before updating.
        impl->setFieldUpdate(
            std::make_unique<FieldUpdate>(std::move(std::get<FieldUpdate>(result))));
        // A default-constructed status when the series matches, otherwise WrongSeries.
        promise.finish(impl->fieldUpdate()->testDeviceSeries(DeviceSeries::VeltLumo)
                           ? FieldUpdateStatus{}
                           : statusOf(FieldUpdateResponse::WrongSeries, wrongSeriesMessage));
    });
    // The read starts only after the handler is connected, so even a read that finishes at once
    // reaches the handler.
    watcher->setFuture(FieldUpdate::createFromFolder(folder));
    return promise.future();
}

QFuture<LumoDevice::FieldUpdateStatus> LumoDevice::fieldUpdateCreateProcedureList()
{
    FieldUpdate* const open = m_impl->fieldUpdate();
    if (!open)
        return QtTools::createReadyFuture(
            statusOf(FieldUpdateResponse::NotInitialised, notInitialisedMessage));
    // Unlike fieldUpdatePerformUpdate, no series check is made here; the package and the agent go
    // on as they are.
    return open->createProcedureList(m_impl->agent());
}

std::variant<oca_dfu_field_update::FieldUpdateTasks, LumoDevice::FieldUpdateStatus> LumoDevice::
    fieldUpdatePerformUpdate()
{
    FieldUpdate* const open = m_impl->fieldUpdate();
    if (!open)
        return statusOf(FieldUpdateResponse::NotInitialised, notInitialisedMessage);
    // The series is checked again because fieldUpdateOpenFolder keeps packages of any series.
    if (!open->testDeviceSeries(DeviceSeries::VeltLumo))
        return statusOf(FieldUpdateResponse::WrongSeries, wrongSeriesMessage);
    return open->performUpdate();
}

std::optional<bool> LumoDevice::fieldUpdateIsLumoUpdate()
{
    const FieldUpdate* const open = m_impl->fieldUpdate();
    if (!open)
        return std::nullopt;
    // nullopt means no package is open; false means the open package is for another series.
    return open->testDeviceSeries(DeviceSeries::VeltLumo);
}

std::optional<FieldUpdate::UpdateInfo> LumoDevice::fieldUpdateGetUpdateInfo()
{
    const FieldUpdate* const open = m_impl->fieldUpdate();
    // nullopt whenever no package is open. The same holds for the two eligibility queries below.
    return open ? std::make_optional(open->getUpdateInfo()) : std::nullopt;
}

std::optional<FieldUpdate::HwEligibilityInfo> LumoDevice::fieldUpdateGetHwEligibilityInfo()
{
    const FieldUpdate* const open = m_impl->fieldUpdate();
    return open ? std::make_optional(open->getHwEligibilityInfo()) : std::nullopt;
}

std::optional<QList<FieldUpdate::FwEligibilityInfo>> LumoDevice::fieldUpdateGetFwEligibilityInfo()
{
    const FieldUpdate* const open = m_impl->fieldUpdate();
    return open ? std::make_optional(open->getFwEligibilityInfo()) : std::nullopt;
}

void LumoDevice::connectNotify(const QMetaMethod& signal)
{
    // The lock guards m_subscriptionUpdateQueued against connects and disconnects on other
    // threads.
    QMutexLocker locker(&m_subscriptionLock);
    manageSignalConnection(Subscribe, signal);
}

void LumoDevice::disconnectNotify(const QMetaMethod& signal)
{
    QMutexLocker locker(&m_subscriptionLock);
    manageSignalConnection(Unsubscribe, signal);
}

// Called with the subscription lock held, possibly also with Qt's own
// connection locks, from any thread: it sends nothing and asks Qt nothing,
// it only queues a look at the receivers to the device's thread. An invalid
// signal (every connection to a receiver dropped at once) may concern any
// change signal.
void LumoDevice::manageSignalConnection(SubscriptionAction action, const QMetaMethod& signal)
{
    // Any other action is ignored.
    if (action != Subscribe && action != Unsubscribe)
        return;
    if (signal.isValid() && !isChangeSignal(signal))
        return;
    // Coalesces: a burst of connects and disconnects before the queued pass runs yields one
    // applySubscriptions.
    if (m_subscriptionUpdateQueued)
        return;
    m_subscriptionUpdateQueued = true;
    // Queued, so the pass runs on the device's thread after the current connect or disconnect has
    // finished.
    QMetaObject::invokeMethod(
        this, [this] { applySubscriptions(); }, Qt::QueuedConnection);
}

// A key is held while its signal has any receiver, so it goes only with the
// last one, whichever way that one went.
void LumoDevice::applySubscriptions()
{
    {
        QMutexLocker locker(&m_subscriptionLock);
        // Cleared before the scan, so a connect arriving during the loop queues another pass
        // instead of being lost.
        m_subscriptionUpdateQueued = false;
    }
    const KeyTable& keys = subscriptionKeys();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const SubscriptionKey& key = keys[i];
        // True while the signal has at least one receiver; a second receiver does not add a second
        // subscription.
        const bool wanted = isSignalConnected(key.signal);
        // Only a change of wanted state reaches the impl, so each key is added or removed once per
        // transition.
        if (wanted == m_subscribed[i])
            continue;
        // Recorded before the call. A later pass then compares with the new state, even if the
        // impl's add or remove has not completed.
        m_subscribed[i] = wanted;
        if (wanted)
            m_impl->addSubscription(key.objectNumber, key.property);
        else
            m_impl->removeSubscription(key.objectNumber, key.property);
    }
}

} // namespace lumo_oca
