#pragma once

// The lists derived from the joined devices list: one sorts the rows into
// the order of the network pane, six choose rows by section, by membership
// of the system, by state or by the need for a firmware update. All pass
// every role through and follow their source as it changes. The role
// numbers they read are looked up by name when they are built; a role the
// source lacks is read as role 0.

#include <QSortFilterProxyModel>

// Every row, by section (FwUpdateScheduled first), and within a section the
// latest section change first, rows that never changed last.
class SortedExtendedDevicesListModel : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    SortedExtendedDevicesListModel(QAbstractItemModel* source, QObject* parent);
    ~SortedExtendedDevicesListModel() override;

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    int m_sectionRole = -1;
    int m_timestampRole = -1;
};

// Rows of every section but NotShown; a row without a section too.
class WithoutInitializingDevicesModel : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    WithoutInitializingDevicesModel(QAbstractItemModel* source, QObject* parent);
    ~WithoutInitializingDevicesModel() override;
};

// Rows of the system: source 2 or 3.
class InSystemDevicesModel : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    InSystemDevicesModel(QAbstractItemModel* source, QObject* parent);
    ~InSystemDevicesModel() override;
};

// Rows of the sections InSystem and FwUpdateScheduled.
class OnlineDevicesModel : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    OnlineDevicesModel(QAbstractItemModel* source, QObject* parent);
    ~OnlineDevicesModel() override;
};

// Rows of the section Missing.
class OfflineDevicesModel : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    OfflineDevicesModel(QAbstractItemModel* source, QObject* parent);
    ~OfflineDevicesModel() override;
};

// Rows whose device state is IsReady.
class ReadyDevicesModel : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    ReadyDevicesModel(QAbstractItemModel* source, QObject* parent);
    ~ReadyDevicesModel() override;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    int m_stateRole = -1;
};

// Rows that need no firmware update; a row without the value too.
class UpToDateFwDevicesModel : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    UpToDateFwDevicesModel(QAbstractItemModel* source, QObject* parent);
    ~UpToDateFwDevicesModel() override;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    int m_needsUpdateRole = -1;
};
