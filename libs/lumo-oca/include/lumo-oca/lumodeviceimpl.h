#pragma once

#include <oca-dfu/fieldupdate/fieldupdate.h>
#include <oca-dfu/ocadevicewithdfuimpl.h>
#include <oca/ocp1.h>

#include <QObject>

#include <memory>

namespace lumo_oca {

class LumoDevice;

// The loudspeaker's OCA client: carries every typed call of its LumoDevice,
// turns the loudspeaker's property-change notifications into the device's
// change signals, and holds the open field-update package.
class LumoDeviceImpl : public oca_dfu::OcaDeviceWithDfuImpl
{
    Q_OBJECT

public:
    // device is not owned; it owns this object and must outlive it.
    LumoDeviceImpl(LumoDevice* device, QObject* parent = nullptr);
    ~LumoDeviceImpl() override;

    // The open field-update package; null when none is.
    oca_dfu_field_update::FieldUpdate* fieldUpdate() const;
    void setFieldUpdate(std::unique_ptr<oca_dfu_field_update::FieldUpdate> fieldUpdate);

public Q_SLOTS:
    // Emits at most one change signal of the device, synchronously.
    // Notifications of other objects or properties are dropped; values are
    // not checked against their enumerations, and missing bytes read as 0.
    void onNotificationReceived(const OcaNotification& notification);

private:
    std::unique_ptr<oca_dfu_field_update::FieldUpdate> m_fieldUpdate;
    LumoDevice* const m_device;
};

} // namespace lumo_oca
