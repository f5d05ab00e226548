/*
 * Wraps a device's firmware update service behind QVariant properties: whether an update is
 * wanted, its progress and state, and a firmware date set from outside. Whether an update is
 * needed comes only from the "needsFwUpdate" boolean in the config. The services pointer supplies
 * progress, state and the update and reconnect commands.
 */
#include <L04-subcontroller-base/fwdeviceupdater.h>

#include <futures/readyfuture.h>
#include <logging/log.h>

#include <QJsonObject>

LOG_MODULE("FwDeviceUpdater")

namespace {

QVariant stateVariant(qint32 state)
{
    // Converts by number, so IDeviceServices::FwUpdateState and State must keep the same values.
    return QVariant::fromValue(FwDeviceUpdater::State(state));
}

} // namespace

class FwDeviceUpdater::Private
{
public:
    std::shared_ptr<DeviceFeatures::IDeviceServices> services;
    bool needsFwUpdate = false;
    QDate fwDate;
};

FwDeviceUpdater::FwDeviceUpdater(const QJsonValue& config,
                                 const std::shared_ptr<DeviceFeatures::IDeviceServices>& services)
    : d(new Private{services, false, QDate()})
{
    // Registered so the enum can travel in QVariant and queued signals.
    qRegisterMetaType<FwDeviceUpdater::State>("FwDeviceUpdater::State");
    if (!config.isObject())
        return;
    const QJsonObject object = config.toObject();
    const auto found = object.constFind(QLatin1String("needsFwUpdate"));
    // A missing or non-bool key leaves needsFwUpdate false and connects no service signals.
    if (found == object.constEnd() || !found.value().isBool())
        return;
    d->needsFwUpdate = found.value().toBool();
    if (!services)
        return;
    connect(services.get(), &DeviceFeatures::IDeviceServices::fwUpdateProgressChanged, this,
            [this](double progress) { Q_EMIT progressChanged(QVariant(progress)); });
    connect(services.get(), &DeviceFeatures::IDeviceServices::fwUpdateStateChanged, this,
            [this](DeviceFeatures::IDeviceServices::FwUpdateState state) {
                Q_EMIT stateChanged(stateVariant(state));
            });
}

FwDeviceUpdater::~FwDeviceUpdater() = default;

QVariant FwDeviceUpdater::needsFwUpdate() const
{
    return QVariant(d->needsFwUpdate);
}

QVariant FwDeviceUpdater::progress() const
{
    return QVariant(d->services ? d->services->fwUpdateProgress() : 0.0);
}

QVariant FwDeviceUpdater::state() const
{
    // Without services the state reads as pending and progress as 0.0.
    return stateVariant(d->services ? d->services->fwUpdateState()
                                    : DeviceFeatures::IDeviceServices::UpdatePending);
}

QVariant FwDeviceUpdater::fwDate() const
{
    return QVariant(d->fwDate);
}

void FwDeviceUpdater::setFwDate(const QDate& date)
{
    if (QVariant(d->fwDate) == QVariant(date))
        return;
    d->fwDate = date;
    Q_EMIT fwDateChanged(QVariant(date));
}

bool FwDeviceUpdater::canUpdate() const
{
    if (!d->needsFwUpdate || !d->services)
        return false;
    // Compared by number against this class's enum: only a pending or failed update may start, and
    // every other state returns false.
    switch (qint32(d->services->fwUpdateState())) {
    case UpdatePending:
    case UpdateFailed:
        return true;
    default:
        return false;
    }
}

QFuture<bool> FwDeviceUpdater::performUpdate()
{
    if (!d->services)
        return QtTools::createCanceledFuture<bool>();
    return d->services->performFwUpdate();
}

void FwDeviceUpdater::reconnectToDevice()
{
    if (d->services)
        d->services->reconnectToDevice();
}
