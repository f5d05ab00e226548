#pragma once

#include <L05-device-controller/devicecontroller.h>

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

class QAbstractItemModel;

namespace velt {

// Follows the loudspeakers that are online, in the system, ready and up to
// date, keeping each one's model name and selected input for the usage
// analytics. Sends "device_added" when one joins; main() turns the records
// into the usage summary at exit (sendUsageSummary()).
class DeviceTracking : public QObject
{
    Q_OBJECT

public:
    using UID = QString;

    struct TrackedDevice
    {
        QString modelName;
        // 1 is the RCA input; every other value counts as XLR.
        int input = 0;
    };

    // model must outlive the tracker.
    explicit DeviceTracking(QAbstractItemModel& model);
    ~DeviceTracking() override;

    void addDevicesInRange(const QAbstractItemModel& model, int first, int last);
    void addDevice(const UID& uid, const DeviceControllerPtr& controller);
    void removeDevice(const UID& uid);

    // In uid order.
    QList<TrackedDevice> devices() const;

Q_SIGNALS:
    // The uid's text, as UID; spelled QString so that queued connections
    // and QML carry it.
    void deviceAdded(QString uid);
    void deviceRemoved(QString uid);

private:
    void removeDevicesInRange(const QAbstractItemModel& model, int first, int last);

    QMap<UID, TrackedDevice> m_devices;
};

// Hands the summary of the system to the analytics: one user detail per
// tracked loudspeaker with its model, in sorted order, then the counts, the
// system mode and the models joined. systemDeviceCount counts every ready
// loudspeaker of the system, whatever its firmware.
void sendUsageSummary(const QList<DeviceTracking::TrackedDevice>& devices, int systemDeviceCount,
                      const QString& systemMode);

} // namespace velt
