#pragma once

#include <L01-base-types/uidtype.h>

#include <QAbstractListModel>
#include <QStringList>

#include <vector>

// The channels of the loaded SoundID profile, each with the loudspeaker
// assigned to it. A loudspeaker is assigned to at most one channel: giving
// it to another takes it from the first.
class Channels : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Roles {
        NameRole = Qt::UserRole, // read-only
        SelectedDeviceUidRole,
    };

    Channels();
    ~Channels() override;

    // One unassigned row per name, in order.
    void setChannels(const QStringList& names);
    // The name of the first channel assigned to uid; empty when none is.
    QString assignedChannelName(const UidType& uid) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QHash<int, QByteArray> roleNames() const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

private:
    struct Row
    {
        QString name;
        UidType selectedDeviceUid;
    };

    bool holds(const QModelIndex& index) const;

    // Not a QVector: gcc's overflow check misreads writes through its
    // detaching operator[].
    std::vector<Row> m_rows;
};
