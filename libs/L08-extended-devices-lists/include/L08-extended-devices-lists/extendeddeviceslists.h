#pragma once

#include <common/singleton.h>

#include <logging/record.h>

#include <QAbstractItemModel>
#include <QAbstractListModel>
#include <QObject>

#include <functional>
#include <memory>

// The one list of loudspeakers the user interface and the system
// controllers work from: the devices model (every loudspeaker online) and
// the panels model (every loudspeaker of the system) joined on "uid", so
// that each loudspeaker is one row whichever side knows it. Each row gets
// its section of the network pane ("listSection") and the time its section
// last changed ("timestamp"); the derived lists filter and sort the rows.
//
// Rows carry the roles of both models and "source": 1 online only, 2 in the
// system only, 3 both. A row whose loudspeaker went offline holds a weak
// "devController", so that the list never keeps a disconnected controller
// alive; read it with DeviceController::lockFromQVariant().
class ExtendedDevicesLists : public QObject, public Singleton<ExtendedDevicesLists>
{
    Q_OBJECT
    Q_PROPERTY(QAbstractItemModel* model READ model CONSTANT)
    Q_PROPERTY(QAbstractItemModel* sorted READ sorted CONSTANT)
    Q_PROPERTY(QAbstractItemModel* onlineInSystem READ onlineInSystem CONSTANT)
    Q_PROPERTY(QAbstractItemModel* offlineInSystem READ offlineInSystem CONSTANT)
    Q_PROPERTY(QAbstractItemModel* inSystem READ inSystem CONSTANT)

public:
    // In the order the network pane shows them.
    enum DevicesListSections {
        // Online, in the system, ready, needing a firmware update.
        FwUpdateScheduled = 0,
        // In the system but offline, or online and not ready.
        Missing = 1,
        // Online, in the system, ready, firmware up to date.
        InSystem = 2,
        // Online, not in the system.
        Available = 3,
        // Online, not in the system, still initialising.
        NotShown = 4,
    };
    Q_ENUM(DevicesListSections)

    // Milliseconds since the Unix epoch.
    using Clock = std::function<qint64()>;

    // Both models must outlive the object. Without a clock the system time
    // is used.
    ExtendedDevicesLists(QAbstractListModel& devices, QAbstractListModel& panels,
                         Clock clock = Clock());
    ~ExtendedDevicesLists() override;

    // The QML singleton "ExtendedDevicesLists" 1.0 and the enumeration holder
    // "DevicesListSections" under uri; QML never owns the object.
    static void registerTypes(const char* uri);

    // The joined list with its sections; every derived list starts here.
    QAbstractItemModel* model() const;
    // Every row but the NotShown ones, by section, the latest change first.
    QAbstractItemModel* sorted() const;
    QAbstractItemModel* inSystem() const;
    QAbstractItemModel* onlineInSystem() const;
    QAbstractItemModel* offlineInSystem() const;
    QAbstractItemModel* onlineInSystemReady() const;
    QAbstractItemModel* onlineInSystemReadyAndUpToDateFw() const;

private:
    void addReadOnlyRoles();
    void resetTimestamp();
    void dumpRoles() const;
    void createSortedAndFilteredModels();
    void onSectionsChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                           const QVector<int>& roles);

    class Private;
    const std::unique_ptr<Private> d;
};

namespace Logging {
// The section's key alone, e.g. "Missing"; empty for a number without one.
Record&& operator<<(Record&& record, ExtendedDevicesLists::DevicesListSections section);
} // namespace Logging
