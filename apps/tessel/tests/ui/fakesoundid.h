#pragma once

#include <QAbstractItemModel>
#include <QDir>
#include <QFile>
#include <QObject>
#include <QStandardItemModel>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>
#include <QtGlobal>

// Stands in for the SoundID controller: the results of a load and an apply
// are forced by the test, a successful load takes the channels and the
// name the test prepared, and both models are plain item models with the
// controller's role names.
class FakeSoundIdController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QAbstractItemModel* availableDevices READ availableDevices CONSTANT)
    Q_PROPERTY(QAbstractItemModel* channels READ channels CONSTANT)
    Q_PROPERTY(
        QString selectedProfileName MEMBER m_selectedProfileName NOTIFY selectedProfileNameChanged)
    Q_PROPERTY(
        QString defaultProfilesPath MEMBER m_defaultProfilesPath NOTIFY defaultProfilesPathChanged)
    Q_PROPERTY(int loadResult MEMBER m_loadResult NOTIFY loadResultChanged)
    Q_PROPERTY(int applyResult MEMBER m_applyResult NOTIFY applyResultChanged)
    Q_PROPERTY(QStringList nextChannels MEMBER m_nextChannels NOTIFY nextChannelsChanged)
    Q_PROPERTY(QStringList parsedPaths MEMBER m_parsedPaths NOTIFY parsedPathsChanged)
    // The channels' assigned uids at each apply, one list per call.
    Q_PROPERTY(QVariantList applied MEMBER m_applied NOTIFY appliedChanged)
    // What the panels' SoundID bodies show.
    Q_PROPERTY(int state MEMBER m_state NOTIFY stateChanged)
    Q_PROPERTY(
        QString appliedProfileName MEMBER m_appliedProfileName NOTIFY appliedProfileNameChanged)

public:
    enum LoadResult { Load_Success = 1, Load_ParseFailed = 2, Load_StabilityCheckFailed = 3 };
    Q_ENUM(LoadResult)

    enum ApplyResult { Apply_Success = 0, Apply_ProfileMissing = 2 };
    Q_ENUM(ApplyResult)

    FakeSoundIdController()
    {
        m_devices.setItemRoleNames({{Qt::UserRole + 1, "displayName"},
                                    {Qt::UserRole + 2, "uid"},
                                    {Qt::UserRole + 3, "isIdentification"}});
        m_channels.setItemRoleNames(
            {{Qt::UserRole + 1, "name"}, {Qt::UserRole + 2, "selectedDeviceUid"}});
        setDevices({});
    }

    QAbstractItemModel* availableDevices() { return &m_devices; }
    QAbstractItemModel* channels() { return &m_channels; }

    Q_INVOKABLE FakeSoundIdController::LoadResult parseSoundIdProfile(const QString& path)
    {
        m_parsedPaths.append(path);
        Q_EMIT parsedPathsChanged();
        const auto result = static_cast<LoadResult>(m_loadResult);
        if (result != Load_Success)
            return result;
        // The real model is reset on every load.
        m_channels.clear();
        for (const QString& name : qAsConst(m_nextChannels)) {
            auto item = new QStandardItem;
            item->setData(name, Qt::UserRole + 1);
            m_channels.appendRow(item);
        }
        m_selectedProfileName = path.section(QLatin1Char('/'), -1).section(QLatin1Char('.'), 0, 0);
        Q_EMIT selectedProfileNameChanged();
        return result;
    }

    Q_INVOKABLE FakeSoundIdController::ApplyResult apply()
    {
        QVariantList uids;
        for (int row = 0; row < m_channels.rowCount(); ++row)
            uids.append(channelUid(row));
        m_applied.append(QVariant(uids));
        Q_EMIT appliedChanged();
        return static_cast<ApplyResult>(m_applyResult);
    }

    // Row 0 is the empty choice; then one row per map of "displayName" and
    // "uid".
    Q_INVOKABLE void setDevices(const QVariantList& devices)
    {
        m_devices.clear();
        auto none = new QStandardItem;
        none->setData(QStringLiteral("Not selected"), Qt::UserRole + 1);
        none->setData(false, Qt::UserRole + 3);
        m_devices.appendRow(none);
        for (const QVariant& device : devices) {
            const QVariantMap values = device.toMap();
            auto item = new QStandardItem;
            item->setData(values.value(QStringLiteral("displayName")), Qt::UserRole + 1);
            item->setData(values.value(QStringLiteral("uid")), Qt::UserRole + 2);
            item->setData(false, Qt::UserRole + 3);
            m_devices.appendRow(item);
        }
    }

    Q_INVOKABLE QVariant isIdentification(int row) const
    {
        return m_devices.index(row, 0).data(Qt::UserRole + 3);
    }

    Q_INVOKABLE void setIdentification(int row, bool value)
    {
        m_devices.setData(m_devices.index(row, 0), value, Qt::UserRole + 3);
    }

    // The assigned uid's text, empty when none is assigned.
    Q_INVOKABLE QString channelUid(int row) const
    {
        const QVariant uid = m_channels.index(row, 0).data(Qt::UserRole + 2);
        return uid.isValid() ? uid.toString() : QString();
    }

    // An empty file of that name in a folder of the test's own, for the
    // file dialog, which offers existing files only; its local path.
    Q_INVOKABLE QString makeFile(const QString& name)
    {
        QFile file(m_files.filePath(name));
        if (!file.open(QIODevice::WriteOnly))
            return QString();
        return QDir::cleanPath(file.fileName());
    }

    Q_INVOKABLE void reset()
    {
        m_loadResult = Load_Success;
        m_applyResult = Apply_Success;
        m_parsedPaths.clear();
        m_applied.clear();
        Q_EMIT parsedPathsChanged();
        Q_EMIT appliedChanged();
    }

Q_SIGNALS:
    void selectedProfileNameChanged();
    void defaultProfilesPathChanged();
    void loadResultChanged();
    void applyResultChanged();
    void nextChannelsChanged();
    void parsedPathsChanged();
    void appliedChanged();
    void stateChanged();
    void appliedProfileNameChanged();

private:
    QStandardItemModel m_devices;
    QStandardItemModel m_channels;
    QString m_selectedProfileName;
    QString m_defaultProfilesPath;
    int m_loadResult = Load_Success;
    int m_applyResult = Apply_Success;
    QStringList m_nextChannels;
    QStringList m_parsedPaths;
    QVariantList m_applied;
    int m_state = 0;
    QString m_appliedProfileName;
    QTemporaryDir m_files;
};
