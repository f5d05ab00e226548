#pragma once

#include <lumo-oca/lumotypes.h>

#include <oca-dfu/dfuagent.h>
#include <oca-dfu/dfufile.h>
#include <oca-dfu/dfutypes.h>
#include <oca-dfu/fieldupdate/fieldupdate.h>
#include <oca-dfu/fieldupdate/fieldupdatestatus.h>
#include <oca/devicevalues.h>
#include <oca/ocadeviceimpl.h>
#include <oca/requesterror.h>

#include <QDir>
#include <QFuture>
#include <QHostAddress>
#include <QMetaMethod>
#include <QMutex>
#include <QObject>
#include <QString>

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <variant>

namespace lumo_oca {

class LumoDeviceImpl;

// One Lumo loudspeaker: a typed, future-returning operation per value, a
// change signal per value, its connection and its firmware update.
//
// Connecting a receiver to a change signal makes the loudspeaker report that
// value: the value's object is subscribed while any receiver of one of its
// signals remains. Every operation's future finishes exactly once, with the
// value or an oca::RequestError (NotConnected at once when not connected).
//
// Everything but connecting and disconnecting signals belongs to the thread
// that owns the device.
class LumoDevice : public QObject
{
    Q_OBJECT

public:
    using State = oca::DeviceState;
    enum SubscriptionAction {
        Subscribe = 0,
        Unsubscribe = 1,
    };

    template <typename T>
    using Result = oca::Response<T, oca::RequestError>;
    using Empty = Result<std::monostate>;
    using DfuTaskFuture = QFuture<oca_dfu::DfuTaskResponse>;
    using FieldUpdateStatus = oca_dfu_field_update::FieldUpdateStatus;

    explicit LumoDevice(QObject* parent = nullptr);
    ~LumoDevice() override;

    // Passed to the OCA client as they are.
    void setCommandTimeout(std::chrono::milliseconds timeout);
    void setCommandInterval(std::chrono::milliseconds interval);
    void setHeartbeatInterval(std::chrono::seconds interval);
    void setIntervalBetweenKeepAliveMessages(std::chrono::milliseconds interval);
    // Passed to the firmware-update agent as they are; tests shorten them.
    oca_dfu::DfuAgent::Timings dfuTimings() const;
    void setDfuTimings(const oca_dfu::DfuAgent::Timings& timings);

    // While any holder keeps it quiet, what the logged calls to this
    // loudspeaker would write above Debug goes at Debug: reads tried again
    // and again that keep failing must not fill the log. Each
    // holdQuiet() is ended by one releaseQuiet(). The device's thread only.
    void holdQuiet();
    void releaseQuiet();
    bool isQuiet() const;

    State state() const;
    // Reconnects to the address already known, unless connected.
    void connectToDevice(std::optional<std::chrono::milliseconds> timeout = std::nullopt);
    // While the firmware update waits for the loudspeaker to come back, only
    // records the address, which the update follows.
    void connectToDevice(const QHostAddress& address, quint16 port,
                         std::optional<std::chrono::milliseconds> timeout = std::nullopt);
    void disconnectFromDevice();
    void updateDeviceAddress(const QHostAddress& address, quint16 port);

    // The device manager.
    QFuture<Result<oca::DeviceName>> getCanonicalName();
    QFuture<Result<oca::ModelDescription>> getModelDescription();
    QFuture<Result<oca::DeviceSerialNumber>> getDeviceSerialNumber();

    // Single values. A newer call to the same method supersedes one still
    // pending, which then ends with Superseded. Received values outside
    // their enumeration give InvalidReturnParameter.
    QFuture<Result<DeviceFriendlyName>> getFriendlyName();
    QFuture<Empty> setFriendlyName(const DeviceFriendlyName& name);
    QFuture<Result<SpeakerGroup>> getSpeakerGroup();
    QFuture<Empty> setSpeakerGroup(SpeakerGroup group);
    QFuture<Result<PairedControllerId>> getPairedController();
    QFuture<Empty> setPairedController(const PairedControllerId& id);
    QFuture<Empty> triggerIdentify();
    QFuture<Result<InputGain>> getInputGain();
    QFuture<Empty> setInputGain(InputGain gain);
    QFuture<Result<Input>> getSelectedInput();
    // Shares its method with getSelectedInput(), so each supersedes the other.
    QFuture<Result<InputRange>> getSelectableInputRange();
    QFuture<Empty> selectInput(Input input);
    QFuture<Result<OutputMode>> getOutputMode();
    QFuture<Empty> setOutputMode(OutputMode mode);
    QFuture<Result<SignalDelay>> getSignalDelay();
    QFuture<Empty> setSignalDelay(SignalDelay delay);
    QFuture<Result<Voicing>> getVoicing();
    QFuture<Empty> setVoicing(Voicing voicing);
    QFuture<Result<BassEqBand>> getBassEqBand();
    QFuture<Empty> setBassEqBand(BassEqBand band);
    QFuture<Result<DeskEqBand>> getDeskEqBand();
    QFuture<Empty> setDeskEqBand(DeskEqBand band);
    QFuture<Result<PresenceEqBand>> getPresenceEqBand();
    QFuture<Empty> setPresenceEqBand(PresenceEqBand band);
    QFuture<Result<TrebleEqBand>> getTrebleEqBand();
    QFuture<Empty> setTrebleEqBand(TrebleEqBand band);
    QFuture<Result<SleepState>> getSleepState();
    QFuture<Empty> setSleepState(SleepState state);
    QFuture<Empty> resetToFactoryDefaults();
    QFuture<Result<RearLedEnable>> getRearLedEnabled();
    QFuture<Empty> setRearLedEnabled(RearLedEnable enable);
    QFuture<Result<FrontLedBrightness>> getFrontLedBrightness();
    QFuture<Empty> setFrontLedBrightness(FrontLedBrightness brightness);
    QFuture<Result<FrontLedMode>> getFrontLedMode();
    QFuture<Empty> setFrontLedMode(FrontLedMode mode);

    // The biquad filter bank. Per-filter calls never supersede one another.
    // A record whose checksum does not match arrives as a value with index
    // InvalidBiquadIndex and all else zero.
    QFuture<Result<BiquadMeta>> getFilterMetaCoeffs(unsigned int index);
    QFuture<Empty> setFilterMetaCoeffs(const BiquadMeta& biquad);
    QFuture<Result<BiquadDirect>> getFilterNormDirectCoeffs(unsigned int index);
    QFuture<Empty> setFilterNormDirectCoeffs(const BiquadDirect& biquad);
    QFuture<Result<SampleRate>> getFilterSampleRate(unsigned int index);
    QFuture<Empty> resetFilter(unsigned int index);
    // All filters; supersedes a pending reset of all.
    QFuture<Empty> resetFilter();
    QFuture<Result<FilterProfileFlag>> getFilterProfileFlag();
    QFuture<Empty> setFilterProfileFlag(FilterProfileFlag flag);
    QFuture<Empty> triggerFilterChangesDone(unsigned int value);
    QFuture<Empty> triggerFilterSave(unsigned int value);
    QFuture<Empty> triggerFilterRestore(unsigned int value);

    // Firmware update: tasks queued on the loudspeaker's DFU agent, run by
    // dfuStartTasks().
    DfuTaskFuture dfuFirmwareUpdate(const oca_dfu::DfuFile& file);
    DfuTaskFuture dfuReboot(std::optional<std::chrono::milliseconds> delay);
    DfuTaskFuture dfuInstallBootloader();
    DfuTaskFuture dfuEraseExternalFlash();
    DfuTaskFuture dfuDelay(std::chrono::milliseconds duration);
    DfuTaskFuture dfuReconnect(std::chrono::milliseconds first, std::chrono::milliseconds second);
    DfuTaskFuture dfuInvalidateAppVersion();
    DfuTaskFuture dfuRevertToFactory();
    DfuTaskFuture dfuUpdateFactoryImage();
    DfuTaskFuture dfuGetInstalledVersion(oca_dfu::DfuFlashSegment segment);
    DfuTaskFuture dfuGetExternalVersion(oca_dfu::DfuFlashSegment segment);
    DfuTaskFuture dfuExportInternalImages();
    bool dfuStartTasks();
    void dfuCancelAllTasks();
    bool dfuIsWaitingForReconnect();

    // Field update: a package folder, opened on the global thread pool; at
    // most one is open. The future of an opening ends canceled when the
    // device goes before the folder has been read.
    QFuture<FieldUpdateStatus> fieldUpdateOpenFolder(const QDir& folder);
    QFuture<FieldUpdateStatus> fieldUpdateCreateProcedureList();
    std::variant<oca_dfu_field_update::FieldUpdateTasks, FieldUpdateStatus>
    fieldUpdatePerformUpdate();
    // Empty while no package is open (also while one is being read).
    std::optional<bool> fieldUpdateIsLumoUpdate();
    std::optional<oca_dfu_field_update::FieldUpdate::UpdateInfo> fieldUpdateGetUpdateInfo();
    std::optional<oca_dfu_field_update::FieldUpdate::HwEligibilityInfo>
    fieldUpdateGetHwEligibilityInfo();
    std::optional<QList<oca_dfu_field_update::FieldUpdate::FwEligibilityInfo>>
    fieldUpdateGetFwEligibilityInfo();

Q_SIGNALS:
    // One event-loop turn after the client's; state() may have moved on.
    void stateChanged(lumo_oca::LumoDevice::State state);
    void allSubscriptionsDone();
    void dfuProgressChanged(uint taskId, float progress, QString actionDescription);

    // Raised by the notification decoder, values not checked against their
    // enumerations.
    void inputGainChanged(lumo_oca::InputGain inputGain);
    void selectedInputChanged(lumo_oca::Input input);
    void biquadsMetaChanged(lumo_oca::BiquadMeta biquad);
    void biquadsDirectChanged(lumo_oca::BiquadDirect biquad);
    void biquadsProfileFlagChanged(lumo_oca::FilterProfileFlag profileFlag);
    void reverseIdentifyChanged(lumo_oca::Identify identify);
    void voicingChanged(lumo_oca::Voicing voicing);
    void bassEqBandChanged(lumo_oca::BassEqBand eqBand);
    void deskEqBandChanged(lumo_oca::DeskEqBand eqBand);
    void presenceEqBandChanged(lumo_oca::PresenceEqBand eqBand);
    void trebleEqBandChanged(lumo_oca::TrebleEqBand eqBand);
    void signalDelayChanged(lumo_oca::SignalDelay delay);
    void outputModeChanged(lumo_oca::OutputMode outputMode);
    void friendlyNameChanged(lumo_oca::DeviceFriendlyName friendlyName);
    void pairedControllerChanged(lumo_oca::PairedControllerId pairedControllerId);
    void speakerGroupChanged(lumo_oca::SpeakerGroup speakerGroup);
    void rearLedEnableChanged(lumo_oca::RearLedEnable mode);
    void frontLedBrightnessChanged(lumo_oca::FrontLedBrightness brightness);
    void frontLedModeChanged(lumo_oca::FrontLedMode mode);
    void sleepStateChanged(lumo_oca::SleepState state);

protected:
    // Safe from any thread: they only note the change under the subscription
    // lock and leave the subscription to the device's thread.
    void connectNotify(const QMetaMethod& signal) override;
    void disconnectNotify(const QMetaMethod& signal) override;
    void manageSignalConnection(SubscriptionAction action, const QMetaMethod& signal);

private:
    void applySubscriptions();

    const std::unique_ptr<LumoDeviceImpl> m_impl;
    QMutex m_subscriptionLock;
    // Guarded by the lock.
    bool m_subscriptionUpdateQueued = false;
    // Which change signals' keys the client holds, in the order of the key
    // table; the device's thread only.
    std::array<bool, 20> m_subscribed{};
    int m_quietHolds = 0;
};

} // namespace lumo_oca
