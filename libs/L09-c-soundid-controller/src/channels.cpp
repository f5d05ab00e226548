/*
 * Holds one ordered row per profile channel: its name and the uid of the loudspeaker assigned to
 * it, empty when none is. setChannels rebuilds all rows as unassigned. Writing the selected-device
 * role first clears that uid from any row holding it, then stores it on the target row, so a
 * loudspeaker stays on a single channel. The controller calls assignedChannelName at apply time to
 * find each loudspeaker's channel.
 */
#include <L09-c-soundid-controller/channels.h>

#include <logging/log.h>

LOG_MODULE("SoundIdModels")

Channels::Channels() = default;

Channels::~Channels() = default;

void Channels::setChannels(const QStringList& names)
{
    beginResetModel();
    m_rows.clear();
    m_rows.reserve(std::size_t(names.size()));
    for (const QString& name : names)
        m_rows.push_back({name, UidType()});
    endResetModel();
}

QString Channels::assignedChannelName(const UidType& uid) const
{
    // Every unassigned row holds the empty uid: it names no channel.
    if (uid.isEmpty())
        return QString();
    for (const Row& row : m_rows) {
        if (row.selectedDeviceUid == uid)
            return row.name;
    }
    return QString();
}

int Channels::rowCount(const QModelIndex&) const
{
    return int(m_rows.size());
}

QHash<int, QByteArray> Channels::roleNames() const
{
    return {{NameRole, QByteArrayLiteral("name")},
            {SelectedDeviceUidRole, QByteArrayLiteral("selectedDeviceUid")}};
}

bool Channels::holds(const QModelIndex& index) const
{
    // Rejects indexes of another model and rows past the end; isValid has already ruled out
    // negative rows.
    return index.isValid() && index.model() == this && index.row() < int(m_rows.size());
}

QVariant Channels::data(const QModelIndex& index, int role) const
{
    if (!holds(index))
        return QVariant();
    const Row& row = m_rows[std::size_t(index.row())];
    switch (role) {
    case NameRole:
        return row.name;
    case SelectedDeviceUidRole:
        return row.selectedDeviceUid.toVariant();
    default:
        return QVariant();
    }
}

bool Channels::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!holds(index))
        return false;
    switch (role) {
    case SelectedDeviceUidRole: {
        const UidType uid = UidType::fromVariant(value);
        // An empty uid just unassigns the target row and clears no others, since every unassigned
        // row shares it.
        if (!uid.isEmpty()) {
            // Other rows are cleared first. Moving a loudspeaker from channel 0 to channel 2
            // therefore emits a change for row 0, then one for row 2.
            for (int row = 0; row < int(m_rows.size()); ++row) {
                if (m_rows[std::size_t(row)].selectedDeviceUid == uid) {
                    m_rows[std::size_t(row)].selectedDeviceUid = UidType();
                    emit dataChanged(this->index(row), this->index(row), {SelectedDeviceUidRole});
                }
            }
        }
        m_rows[std::size_t(index.row())].selectedDeviceUid = uid;
        emit dataChanged(index, index, {SelectedDeviceUidRole});
        return true;
    }
    case NameRole:
        LOG_FATAL << "Name is read-only role";
        return false;
    default:
        return false;
    }
}
