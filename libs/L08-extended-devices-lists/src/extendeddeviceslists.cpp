/*
 * Joins the online loudspeakers and the system's loudspeakers into one list on "uid", adds two
 * calculated roles, and builds a tree of filtering and sorting lists on the result. An augmented
 * list computes "listSection" from each row's source, state and update need, and "timestamp" from
 * a map of uid to the time of the last section change. A handler on the augmented list's
 * dataChanged updates that map when sections change and then re-announces the timestamp role for
 * the same rows. The constructor's order matters: first the roles and the handler, then the source
 * and the first stamps, and the derived lists last.
 */
#include <L08-extended-devices-lists/extendeddeviceslists.h>

#include "roles_p.h"

#include <L08-extended-devices-lists/deviceslistproxies.h>

#include <L05-device-controller/devicecontroller.h>
#include <L05-device-controller/statehandler.h>

#include <common/qmlsingletonprovider.h>

#include <L01-base-types/uidtype.h>

#include <qml-helpers/augmentedmodel.h>
#include <qml-helpers/mergedlistmodel.h>

#include <logging/log.h>

#include <QDateTime>
#include <QMap>
#include <QMetaEnum>
#include <QQmlEngine>

#include <map>

LOG_MODULE("ExtendedDevicesLists")

using ExtendedDevicesListsInternal::roleNumber;
using ExtendedDevicesListsInternal::toDeviceState;

namespace ExtendedDevicesListsSectionsNS {
Q_NAMESPACE
// Declared only so that the holder's meta-object lists ExtendedDevicesLists
// as its related meta-object, whose enumerations QML then shows under the
// holder.
Q_ENUMS(ExtendedDevicesLists::DevicesListSections)
} // namespace ExtendedDevicesListsSectionsNS

namespace {

// The section rule; inputs "source", "deviceState", "needsFwUpdate".
QVariant sectionOf(const QList<QVariant>& inputs)
{
    // The inputs come in the order the role declares them: source, deviceState, needsFwUpdate.
    const int source = inputs.at(0).toInt();
    const QVariant& stateValue = inputs.at(1);
    // A row without a device has no state: it cannot be ready.
    const StateHandler::DeviceState state =
        stateValue.isValid() ? toDeviceState(stateValue) : StateHandler::ConnectingError;
    const bool needsUpdate = inputs.at(2).toBool();

    ExtendedDevicesLists::DevicesListSections section = ExtendedDevicesLists::NotShown;
    // The cases are tried in order. For example, source 3, IsReady and needsUpdate true reach the
    // last branch and give FwUpdateScheduled (0), while source 1 with no state reads as
    // ConnectingError and gives Available. A source other than 1, 2 or 3 reaches LOG_FATAL.
    if (source == 1 && state == StateHandler::Initializing)
        section = ExtendedDevicesLists::NotShown;
    else if (source == 2)
        section = ExtendedDevicesLists::Missing;
    else if (source == 3 && state != StateHandler::IsReady)
        section = ExtendedDevicesLists::Missing;
    else if (source == 1)
        section = ExtendedDevicesLists::Available;
    else if (source == 3)
        section =
            needsUpdate ? ExtendedDevicesLists::FwUpdateScheduled : ExtendedDevicesLists::InSystem;
    else
        LOG_FATAL << "Unexpected case!";
    // Returned as a plain int, whose text is the number the filter patterns look for.
    return int(section);
}

} // namespace

class ExtendedDevicesLists::Private
{
public:
    // Without a clock, the wall time in milliseconds is used.
    explicit Private(Clock clock)
        : clock(clock ? std::move(clock) : Clock(&QDateTime::currentMSecsSinceEpoch))
    {
    }

    const Clock clock;
    // Devices are model 1 and panels are model 2, joined on uid.
    MergedListModel merged;
    // The joined list plus the calculated roles; model() hands out this list.
    AugmentedModel augmented;
    // When each loudspeaker's section last changed.
    std::map<UidType, qint64> sectionChanges;
    // Returned by addCalculatedRole for "timestamp". Calling it with a range of rows re-announces
    // their timestamps after the map has changed.
    AugmentedModel::Updater timestampChanged;

    // Each list is declared before the lists that read it. Members are destroyed in reverse order,
    // so every list goes before the one it reads.
    std::unique_ptr<WithoutInitializingDevicesModel> withoutInitializing;
    std::unique_ptr<SortedExtendedDevicesListModel> sorted;
    std::unique_ptr<InSystemDevicesModel> inSystem;
    std::unique_ptr<OnlineDevicesModel> onlineInSystem;
    std::unique_ptr<OfflineDevicesModel> offlineInSystem;
    std::unique_ptr<ReadyDevicesModel> onlineInSystemReady;
    std::unique_ptr<UpToDateFwDevicesModel> onlineInSystemReadyAndUpToDateFw;
};

ExtendedDevicesLists::ExtendedDevicesLists(QAbstractListModel& devices, QAbstractListModel& panels,
                                           Clock clock)
    : d(std::make_unique<Private>(std::move(clock)))
{
    // Both sides join on their "uid" role, so a loudspeaker known to both sides lands in one row.
    d->merged.setJoinRole1(QStringLiteral("uid"));
    d->merged.setJoinRole2(QStringLiteral("uid"));
    d->merged.setModel1(&devices);
    d->merged.setModel2(&panels);
    // A row whose loudspeaker went offline must not keep its controller
    // alive.
    d->merged.registerCustomResetter(
        QStringLiteral("devController"),
        [](int, const QLatin1String&, int, const QVariant& value) -> QVariant {
            // Anything other than a strong controller pointer is cleared; a strong pointer is kept
            // only as a weak one.
            if (value.userType() != qMetaTypeId<DeviceControllerPtr>())
                return QVariant();
            return QVariant::fromValue(DeviceControllerWPtr(value.value<DeviceControllerPtr>()));
        });
    // The calculated roles and the section handler go in before the source is set.
    addReadOnlyRoles();
    d->augmented.setSourceModel(&d->merged);
    // Every row present at start counts as changed now, so that no initial row sorts as never
    // changed.
    resetTimestamp();
    dumpRoles();
    // Every reset of the joined list, once the roles after it are known.
    connect(&d->augmented, &QAbstractItemModel::modelReset, this, [this] { dumpRoles(); });
    // Built last, so that each derived list finds the calculated roles when it looks up its role
    // numbers.
    createSortedAndFilteredModels();
}

ExtendedDevicesLists::~ExtendedDevicesLists() = default;

void ExtendedDevicesLists::registerTypes(const char* uri)
{
    qmlRegisterSingletonType<ExtendedDevicesLists>(uri, 1, 0, "ExtendedDevicesLists",
                                                   &qmlSingletonProvider<ExtendedDevicesLists>);
    qRegisterMetaType<ExtendedDevicesLists::DevicesListSections>("DevicesListSections");
    qmlRegisterUncreatableMetaObject(
        ExtendedDevicesListsSectionsNS::staticMetaObject, uri, 1, 0, "DevicesListSections",
        QStringLiteral("Used only to register ExtendedDeviceSections enum"));
}

QAbstractItemModel* ExtendedDevicesLists::model() const
{
    // The list every derived list is built on, with the calculated roles included.
    return &d->augmented;
}

QAbstractItemModel* ExtendedDevicesLists::sorted() const
{
    return d->sorted.get();
}

QAbstractItemModel* ExtendedDevicesLists::inSystem() const
{
    return d->inSystem.get();
}

QAbstractItemModel* ExtendedDevicesLists::onlineInSystem() const
{
    return d->onlineInSystem.get();
}

QAbstractItemModel* ExtendedDevicesLists::offlineInSystem() const
{
    return d->offlineInSystem.get();
}

QAbstractItemModel* ExtendedDevicesLists::onlineInSystemReady() const
{
    return d->onlineInSystemReady.get();
}

QAbstractItemModel* ExtendedDevicesLists::onlineInSystemReadyAndUpToDateFw() const
{
    return d->onlineInSystemReadyAndUpToDateFw.get();
}

void ExtendedDevicesLists::addReadOnlyRoles()
{
    // listSection is recomputed from these three roles whenever one of them changes.
    d->augmented.addCalculatedRole(
        QStringLiteral("listSection"),
        {QStringLiteral("source"), QStringLiteral("deviceState"), QStringLiteral("needsFwUpdate")},
        &sectionOf);
    d->timestampChanged = d->augmented.addCalculatedRole(
        QStringLiteral("timestamp"), {QStringLiteral("uid")},
        [this](const QList<QVariant>& inputs) -> QVariant {
            // Rows that share a uid share one entry. A uid that was never stamped reads 0 and
            // sorts last in its section.
            const auto found = d->sectionChanges.find(UidType::fromVariant(inputs.at(0)));
            return found != d->sectionChanges.end() ? found->second : qint64(0);
        });
    // Connected before the derived lists exist, so that a row they re-test
    // after a section change already carries its new time.
    connect(&d->augmented, &QAbstractItemModel::dataChanged, this,
            &ExtendedDevicesLists::onSectionsChanged);
}

void ExtendedDevicesLists::onSectionsChanged(const QModelIndex& topLeft,
                                             const QModelIndex& bottomRight,
                                             const QVector<int>& roles)
{
    // Looked up again on each call instead of being kept, so it follows the roles the list has
    // now.
    const int sectionRole = roleNumber(d->augmented, QByteArrayLiteral("listSection"));
    // An empty list (all roles) stamps nothing; neither does the report of
    // "timestamp" that stamping makes.
    if (!roles.contains(sectionRole))
        return;
    const int uidRole = roleNumber(d->augmented, QByteArrayLiteral("uid"));
    // One time serves the whole range: if rows 2 to 4 change section together at 1700, each of
    // their uids gets 1700.
    const qint64 now = d->clock();
    for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
        const QVariant uid = d->augmented.data(d->augmented.index(row, 0), uidRole);
        d->sectionChanges[UidType::fromVariant(uid)] = now;
    }
    // Re-announces "timestamp" for the same rows, so the sorted list places them again by their
    // new time.
    d->timestampChanged(topLeft, bottomRight);
}

void ExtendedDevicesLists::resetTimestamp()
{
    // Old stamps are dropped, and only the rows present now are stamped.
    d->sectionChanges.clear();
    const qint64 now = d->clock();
    const int uidRole = roleNumber(d->augmented, QByteArrayLiteral("uid"));
    for (int row = 0; row < d->augmented.rowCount(); ++row) {
        const QVariant uid = d->augmented.data(d->augmented.index(row, 0), uidRole);
        d->sectionChanges[UidType::fromVariant(uid)] = now;
    }
}

void ExtendedDevicesLists::dumpRoles() const
{
    const QHash<int, QByteArray> names = d->augmented.roleNames();
    // By number, so that every dump reads alike.
    QMap<int, QByteArray> ordered;
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        ordered.insert(it.key(), it.value());
    LOG_DEBUG << "Dumping ExtendedDevicesLists roles:";
    for (auto it = ordered.cbegin(); it != ordered.cend(); ++it)
        LOG_DEBUG << "   " << it.key() << "  " << it.value().constData();
    LOG_DEBUG;
}

void ExtendedDevicesLists::createSortedAndFilteredModels()
{
    // The chain runs augmented → without NotShown → sorted; augmented → in system → online or
    // offline; online → ready → ready with up-to-date firmware. No list has a parent; Private owns
    // each of them.
    d->withoutInitializing =
        std::make_unique<WithoutInitializingDevicesModel>(&d->augmented, nullptr);
    d->sorted =
        std::make_unique<SortedExtendedDevicesListModel>(d->withoutInitializing.get(), nullptr);
    d->inSystem = std::make_unique<InSystemDevicesModel>(&d->augmented, nullptr);
    d->onlineInSystem = std::make_unique<OnlineDevicesModel>(d->inSystem.get(), nullptr);
    d->offlineInSystem = std::make_unique<OfflineDevicesModel>(d->inSystem.get(), nullptr);
    d->onlineInSystemReady = std::make_unique<ReadyDevicesModel>(d->onlineInSystem.get(), nullptr);
    d->onlineInSystemReadyAndUpToDateFw =
        std::make_unique<UpToDateFwDevicesModel>(d->onlineInSystemReady.get(), nullptr);
}

namespace Logging {

Record&& operator<<(Record&& record, ExtendedDevicesLists::DevicesListSections section)
{
    const char* key =
        QMetaEnum::fromType<ExtendedDevicesLists::DevicesListSections>().valueToKey(int(section));
    return std::move(record) << (key ? key : "");
}

} // namespace Logging

#include "extendeddeviceslists.moc"
