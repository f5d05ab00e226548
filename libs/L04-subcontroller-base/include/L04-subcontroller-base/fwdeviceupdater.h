#pragma once

#include <L02-features-base/ideviceservices.h>

#include <QDate>
#include <QFuture>
#include <QJsonValue>
#include <QObject>
#include <QVariant>

#include <memory>

// One loudspeaker's firmware-update situation: whether its configuration
// asks for an update, and the state and progress of an update run by its
// device-services feature, which does all the work.
//
// Without a device-services feature the update stays pending at progress 0
// and cannot be started.
class FwDeviceUpdater : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariant needsFwUpdate READ needsFwUpdate CONSTANT)
    Q_PROPERTY(QVariant progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(QVariant state READ state NOTIFY stateChanged)
    Q_PROPERTY(QVariant fwDate READ fwDate NOTIFY fwDateChanged)

public:
    // The numbers of DeviceFeatures::IDeviceServices::FwUpdateState.
    enum State {
        UpdatePending = 0,
        UpdateInProgress = 1,
        UpdateSuccess = 2,
        UpdateFailed = 3,
    };
    Q_ENUM(State)

    // config: the loudspeaker's catalogue configuration; only a JSON bool
    // under "needsFwUpdate" counts, and only then are the feature's changes
    // relayed.
    FwDeviceUpdater(const QJsonValue& config,
                    const std::shared_ptr<DeviceFeatures::IDeviceServices>& services);
    ~FwDeviceUpdater() override;

    QVariant needsFwUpdate() const;
    // Read from the feature on every call.
    QVariant progress() const;
    QVariant state() const;
    QVariant fwDate() const;
    void setFwDate(const QDate& date);

    // Whether an update may start now: needed, and pending or failed.
    bool canUpdate() const;
    // The feature's update run; canceled at once without the feature.
    QFuture<bool> performUpdate();
    void reconnectToDevice();

Q_SIGNALS:
    void progressChanged(const QVariant& progress);
    void fwDateChanged(const QVariant& fwDate);
    void stateChanged(const QVariant& state);

private:
    class Private;
    const std::unique_ptr<Private> d;
};

Q_DECLARE_METATYPE(FwDeviceUpdater::State)
