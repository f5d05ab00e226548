#pragma once

#include <QAbstractListModel>

// The loudspeakers a SoundID channel can be given: the online, ready,
// up-to-date loudspeakers of the system, after a first row that stands for
// none ("Not selected"). Only the identification can be written through it.
class AvailableDeviceListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    // The extended device lists must exist.
    AvailableDeviceListModel();
    ~AvailableDeviceListModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QHash<int, QByteArray> roleNames() const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    QAbstractItemModel* onlineInSysDevices();
    const QAbstractItemModel* onlineInSysDevices() const;
};
