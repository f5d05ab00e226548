/*
 * A hand-filled QStandardItemModel that stands in for the device list the system controller
 * watches. Tests add one row per loudspeaker with append and may change or remove rows afterwards.
 * The role names set in the constructor are the names those columns are found by. resetTo wraps an
 * edit so that observers see one model reset instead of per-row signals.
 */
#pragma once

// The list the system controller follows, filled by hand: for the tests
// and the benchmark.

#include <L08-extended-devices-lists/extendeddeviceslists.h>
#include <L05-device-controller/devicecontroller.h>
#include <L05-device-controller/statehandler.h>

#include <QStandardItemModel>

#include <functional>

namespace systemcontroller_test {

// A list with the eight roles the controller reads, filled by the tests.
class DeviceRows : public QStandardItemModel
{
public:
    enum Roles {
        UidRole = Qt::UserRole,
        StateRole,
        NeedsUpdateRole,
        NameRole,
        NameCacheRole,
        ControllerRole,
        SectionRole,
        CanonicalNameRole,
    };

    DeviceRows()
    {
        // Each role gets the name it is looked up by through roleNames(). A misspelt name here
        // would leave that role unreachable by name.
        setItemRoleNames({{UidRole, "uid"},
                          {StateRole, "deviceState"},
                          {NeedsUpdateRole, "needsFwUpdate"},
                          {NameRole, "displayName"},
                          {NameCacheRole, "displayNameCache"},
                          {ControllerRole, "devController"},
                          {SectionRole, "listSection"},
                          {CanonicalNameRole, "canonicalName"}});
    }

    // Fills every role of a new row. The three name roles all get canonicalName, the update flag
    // starts false and the section is always InSystem. The appendRow call makes the model own the
    // item. The pointer is returned so that a test can change a role later.
    QStandardItem* append(const DeviceControllerPtr& device, const QString& canonicalName,
                          int state = StateHandler::IsReady)
    {
        auto* row = new QStandardItem;
        row->setData(device->uid().toVariant(), UidRole);
        row->setData(state, StateRole);
        row->setData(false, NeedsUpdateRole);
        row->setData(canonicalName, NameRole);
        row->setData(canonicalName, NameCacheRole);
        row->setData(QVariant::fromValue(device), ControllerRole);
        row->setData(int(ExtendedDevicesLists::InSystem), SectionRole);
        row->setData(canonicalName, CanonicalNameRole);
        appendRow(row);
        return row;
    }

    // beginResetModel emits before the signals are blocked and endResetModel emits after they are
    // unblocked, so listeners get only the reset pair and none of the row signals that change()
    // causes.
    void resetTo(const std::function<void()>& change)
    {
        beginResetModel();
        blockSignals(true);
        change();
        blockSignals(false);
        endResetModel();
    }
};

} // namespace systemcontroller_test
