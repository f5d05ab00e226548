#pragma once

// What the lists of this library share in reading rows.

#include <L05-device-controller/statehandler.h>

#include <QAbstractItemModel>
#include <QByteArray>
#include <QVariant>

namespace ExtendedDevicesListsInternal {

// The number of the role named name, 0 when the model has none.
inline int roleNumber(const QAbstractItemModel& model, const QByteArray& name)
{
    return model.roleNames().key(name, 0);
}

// A state value as it is, a number as the state of that number; anything
// else counts as NotInitialized.
inline StateHandler::DeviceState toDeviceState(const QVariant& value)
{
    if (value.userType() == qMetaTypeId<StateHandler::DeviceState>())
        return value.value<StateHandler::DeviceState>();
    bool ok = false;
    const int number = value.toInt(&ok);
    return ok ? StateHandler::DeviceState(number) : StateHandler::NotInitialized;
}

} // namespace ExtendedDevicesListsInternal
