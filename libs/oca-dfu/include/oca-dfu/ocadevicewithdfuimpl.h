#pragma once

#include <oca-dfu/dfuagent.h>
#include <oca-dfu/dfutypes.h>

#include <oca/ocadeviceimpl.h>

#include <QObject>

namespace oca_dfu {

// The OCA device client with the loudspeaker's firmware update: it owns the
// device's DFU agent, picks the DFU object's status notifications out of
// everything the device sends and hands them to the agent, and tells the
// agent whenever the connection is torn down.
class OcaDeviceWithDfuImpl : public oca::OcaDeviceImpl
{
    Q_OBJECT

public:
    explicit OcaDeviceWithDfuImpl(QObject* parent = nullptr);
    // Cancels every queued task; pending calls end with ConnectionLost.
    ~OcaDeviceWithDfuImpl() override;

    DfuAgent* agent();
    const DfuAgent* agent() const;

public Q_SLOTS:
    void disconnectFromDevice() override;
    // The DFU decoder: emits dfuNotificationReceived() for the DFU object's
    // notifications and ignores all others.
    void onNotificationReceivedHandleDfu(const OcaNotification& notification);

Q_SIGNALS:
    void dfuNotificationReceived(ushort property, oca_dfu::DfuReason reason, uint val, uint aux);

private:
    DfuAgent m_agent;
};

} // namespace oca_dfu
