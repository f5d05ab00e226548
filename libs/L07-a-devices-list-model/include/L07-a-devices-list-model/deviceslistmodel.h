#pragma once

#include <L05-device-controller/devicecontroller.h>

#include <common/singleton.h>

#include <QAbstractListModel>
#include <QHash>
#include <QVariant>

#include <memory>

// All device controllers that exist now, one row each, in the order the
// device list announced them: the roles by which the user interface and
// every derived list read a loudspeaker.
//
// While a loudspeaker initialises (or failed to connect) the roles read
// from the device answer placeholders. A row follows its controller's state
// from its insertion, and its other change signals from each entry of the
// state into IsReady on, reporting all roles changed at that entry. The
// controllers' signals are followed through queued connections, so a row
// reflects a change one event-loop pass after it.
class DevicesListModel : public QAbstractListModel, public Singleton<DevicesListModel>
{
    Q_OBJECT

public:
    enum Roles {
        DisplayName = Qt::UserRole,
        DevController,
        UID,
        SerialNumber,
        IP,
        DeviceModel,
        FwDate,
        ShowInfo,
        DeviceState,
        IsIdentification,
        IsBusy,
        CanonicalName,
        NeedsFwUpdate,
        FwUpdateState,
    };
    Q_ENUM(Roles)

    // Loads the controllers of the device list (which must exist) and
    // follows it from then on.
    DevicesListModel();
    ~DevicesListModel() override;

    // The metatype "Roles" and the QML enumeration holder "DeviceState".
    static void registerTypes(const char* uri);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // Only DisplayName, ShowInfo and IsIdentification are writable; a write
    // to another of the roles above is a programming error and ends the
    // program.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QHash<int, QByteArray> roleNames() const override;

private:
    void onLoadAllDevices();
    void onDeviceAdded(const DeviceControllerPtr& controller);
    void onDeviceRemoved(const DeviceControllerPtr& controller);
    void onStateChanged(const DeviceControllerWPtr& controller);
    // Reports roles changed for the controller's row, when it still has one.
    void reportChanged(const DeviceControllerWPtr& controller, const QVector<int>& roles);
    int getIndex(const DeviceController* controller);
    void connectFeatures(DeviceController* controller);
    void disconnectFeatures(DeviceController* controller);

    class Private;
    const std::unique_ptr<Private> d;
};
