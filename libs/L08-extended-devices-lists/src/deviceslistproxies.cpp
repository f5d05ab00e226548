/*
 * Filtering and sorting lists over a source list of loudspeaker rows, each reading roles it finds
 * by name. Four lists test the text of one role against a regular expression, two test a row's
 * value in code, and the sorted list orders rows by section and then by time. When the source has
 * no role of the given name, the role number falls to 0, the display role, and that text is read
 * instead. The lists re-test and re-sort rows as the source reports its changes.
 */
#include <L08-extended-devices-lists/deviceslistproxies.h>

#include "roles_p.h"

#include <L08-extended-devices-lists/extendeddeviceslists.h>

#include <QRegExp>

using ExtendedDevicesListsInternal::roleNumber;
using ExtendedDevicesListsInternal::toDeviceState;

namespace {

// The decimal text of the section's value, which is what the filter patterns compare with.
QString number(ExtendedDevicesLists::DevicesListSections section)
{
    return QString::number(int(section));
}

// Filters on the text of the named role; the pattern matches anywhere in it
// unless anchored.
void filterBy(QSortFilterProxyModel& proxy, QAbstractItemModel* source, const QByteArray& role,
              const QString& pattern)
{
    // The source is set before the role is looked up, because the lookup reads the source's role
    // names. The pattern is searched anywhere in the role's text, so an unanchored pattern such as
    // "2|3" takes any text that holds either digit.
    proxy.setSourceModel(source);
    proxy.setFilterRole(roleNumber(*source, role));
    proxy.setFilterRegExp(QRegExp(pattern));
}

} // namespace

SortedExtendedDevicesListModel::SortedExtendedDevicesListModel(QAbstractItemModel* source,
                                                               QObject* parent)
    : QSortFilterProxyModel(parent)
{
    setSourceModel(source);
    // Looked up through the proxy once the source is set, and before sort(), which orders the rows
    // at once through lessThan.
    m_sectionRole = roleNumber(*this, QByteArrayLiteral("listSection"));
    m_timestampRole = roleNumber(*this, QByteArrayLiteral("timestamp"));
    // Sorting on column 0 keeps the rows ordered as the source changes; the order itself comes
    // only from lessThan.
    sort(0, Qt::AscendingOrder);
}

SortedExtendedDevicesListModel::~SortedExtendedDevicesListModel() = default;

bool SortedExtendedDevicesListModel::lessThan(const QModelIndex& left,
                                              const QModelIndex& right) const
{
    const QAbstractItemModel& source = *sourceModel();
    // A section that is not a number reads as 0, so it sorts together with FwUpdateScheduled.
    const int leftSection = source.data(left, m_sectionRole).toInt();
    const int rightSection = source.data(right, m_sectionRole).toInt();
    if (leftSection != rightSection)
        return leftSection < rightSection;
    // The latest change first; rows that never changed (0) last.
    return source.data(left, m_timestampRole).toLongLong() >
        source.data(right, m_timestampRole).toLongLong();
}

WithoutInitializingDevicesModel::WithoutInitializingDevicesModel(QAbstractItemModel* source,
                                                                 QObject* parent)
    : QSortFilterProxyModel(parent)
{
    // Every text but exactly the number of NotShown, the empty one included.
    filterBy(*this, source, QByteArrayLiteral("listSection"),
             QStringLiteral("^(?!") + number(ExtendedDevicesLists::NotShown) +
                 QStringLiteral("$)"));
}

WithoutInitializingDevicesModel::~WithoutInitializingDevicesModel() = default;

InSystemDevicesModel::InSystemDevicesModel(QAbstractItemModel* source, QObject* parent)
    : QSortFilterProxyModel(parent)
{
    // Source 2 (in the system only) or 3 (both); the pattern is not anchored.
    filterBy(*this, source, QByteArrayLiteral("source"), QStringLiteral("2|3"));
}

InSystemDevicesModel::~InSystemDevicesModel() = default;

OnlineDevicesModel::OnlineDevicesModel(QAbstractItemModel* source, QObject* parent)
    : QSortFilterProxyModel(parent)
{
    // The two sections of online, ready loudspeakers of the system, each searched anywhere in the
    // text.
    filterBy(*this, source, QByteArrayLiteral("listSection"),
             number(ExtendedDevicesLists::InSystem) + QLatin1Char('|') +
                 number(ExtendedDevicesLists::FwUpdateScheduled));
}

OnlineDevicesModel::~OnlineDevicesModel() = default;

OfflineDevicesModel::OfflineDevicesModel(QAbstractItemModel* source, QObject* parent)
    : QSortFilterProxyModel(parent)
{
    filterBy(*this, source, QByteArrayLiteral("listSection"),
             QLatin1Char('^') + number(ExtendedDevicesLists::Missing) + QLatin1Char('$'));
}

OfflineDevicesModel::~OfflineDevicesModel() = default;

ReadyDevicesModel::ReadyDevicesModel(QAbstractItemModel* source, QObject* parent)
    : QSortFilterProxyModel(parent)
{
    setSourceModel(source);
    m_stateRole = roleNumber(*this, QByteArrayLiteral("deviceState"));
}

ReadyDevicesModel::~ReadyDevicesModel() = default;

bool ReadyDevicesModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
    // A missing state, or one that does not convert, reads as NotInitialized, so the row is
    // rejected.
    return toDeviceState(sourceModel()->data(index, m_stateRole)) == StateHandler::IsReady;
}

UpToDateFwDevicesModel::UpToDateFwDevicesModel(QAbstractItemModel* source, QObject* parent)
    : QSortFilterProxyModel(parent)
{
    setSourceModel(source);
    m_needsUpdateRole = roleNumber(*this, QByteArrayLiteral("needsFwUpdate"));
}

UpToDateFwDevicesModel::~UpToDateFwDevicesModel() = default;

bool UpToDateFwDevicesModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
    // A row without the role reads as false and is kept. A text counts as true unless it is empty,
    // "0" or "false", so the text "true" drops the row.
    return !sourceModel()->data(index, m_needsUpdateRole).toBool();
}
