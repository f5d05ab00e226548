#pragma once

#include <L04-subcontroller-base/subcontrollerbase.h>

#include <QString>
#include <QVariant>

#include <chrono>

// What identifies one loudspeaker and acts on all of it: its name (which
// the user can change), serial number, model name and identification, read
// through its device-information feature; its address and canonical name,
// which the device controller sets; factory reset and reboot through its
// device-services feature. Nothing of it goes into snapshots.
//
// Identification is a command without an off form: a confirmed identify
// shows the state true, and it falls back by itself a while after the last
// confirmed identify.
class DeviceCommonSettingsSubcontroller : public SubcontrollerBase
{
    Q_OBJECT
    // The four below are invalid without the device-information feature.
    Q_PROPERTY(QVariant deviceName READ deviceName WRITE setDeviceName NOTIFY deviceNameChanged)
    Q_PROPERTY(QVariant serialNumber READ serialNumber NOTIFY serialNumberChanged)
    Q_PROPERTY(QVariant ip READ ip NOTIFY ipChanged)
    Q_PROPERTY(QVariant canonicalName READ canonicalName NOTIFY canonicalNameChanged)
    Q_PROPERTY(QVariant modelName READ modelName NOTIFY modelNameChanged)
    Q_PROPERTY(QVariant triggerIdentifyState READ triggerIdentifyState WRITE setTriggerIdentifyState
                   NOTIFY triggerIdentifyStateChanged)

public:
    DeviceCommonSettingsSubcontroller(const QJsonValue& config,
                                      const std::shared_ptr<TransportFeaturePool>& pool);
    ~DeviceCommonSettingsSubcontroller() override;

    static void registerTypes(const char* uri);

    QVariant deviceName() const;
    QVariant serialNumber() const;
    QVariant ip() const;
    QVariant canonicalName() const;
    QVariant modelName() const;
    QVariant triggerIdentifyState() const;

    // Sent as it is; shown once the loudspeaker confirmed it.
    void setDeviceName(const QVariant& value);
    // Sends the identify command when the value differs from the state.
    void setTriggerIdentifyState(const QVariant& value);
    void setIp(const QString& ip);
    void setCanonicalName(const QString& canonicalName);
    // For emulated loudspeakers only; refused with a warning otherwise.
    void setSerialNumber(const QString& serialNumber);
    void setModelName(const QString& modelName);

    // How long identification shows after the last confirmed identify
    // (5000 ms); tests shorten it.
    std::chrono::milliseconds identifyTimeout() const;
    void setIdentifyTimeout(std::chrono::milliseconds timeout);

    // The feature's own futures; canceled at once without the
    // device-services feature.
    Q_INVOKABLE QFuture<bool> factoryReset();
    Q_INVOKABLE QFuture<bool> deviceReboot();

    QJsonValue pack() override;
    QFuture<QStringList> unpack(const QJsonValue& json) override;
    void applyLastSettings(const QJsonValue& json) override;
    void initialaizeProperty(bool fetch) override;

public Q_SLOTS:
    // Values the loudspeaker reported: stored, and signalled on change.
    void setDeviceName_internal(const QString& deviceName);
    void setSerialNumber_internal(const QString& serialNumber);
    void setModelName_internal(const QString& modelName);
    void setTriggerIdentifyState_internal(bool state);

Q_SIGNALS:
    void deviceNameChanged();
    void serialNumberChanged();
    void ipChanged();
    void canonicalNameChanged();
    void modelNameChanged();
    void triggerIdentifyStateChanged();
    void factoryResetWasSuccessful();

private:
    class Private;
    const std::unique_ptr<Private> d;
};
