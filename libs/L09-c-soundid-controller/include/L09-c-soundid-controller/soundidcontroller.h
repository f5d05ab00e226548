#pragma once

#include <common/singleton.h>
#include <serialisation/record.h>

#include <QJsonValue>
#include <QObject>
#include <QString>

#include <memory>

class QAbstractListModel;

namespace SoundIdControllerData {

// The SoundID part of a system snapshot.
struct Settings
{
    // The default profiles folder as a file URL, empty when it did not exist.
    QString profilePath;
    // The name of the profile last applied.
    QString profileName;

    static constexpr auto ssFields()
    {
        return StructIO::fields(StructIO::field("profilePath", &Settings::profilePath),
                                StructIO::field("profileName", &Settings::profileName));
    }
};

} // namespace SoundIdControllerData

// The SoundID workflow: a profile file is loaded and checked, its channels
// are assigned to loudspeakers of the system, and applying it hands every
// offered loudspeaker its channel (or none) and switches it, and the system,
// to SoundID.
//
// The state tells the panels how the last apply went: Initial while it
// runs, Active once every loudspeaker switched, Inactive when one failed or
// the system is not in SoundID mode.
class SoundIdController : public QObject, public Singleton<SoundIdController>
{
    Q_OBJECT
    Q_PROPERTY(QAbstractListModel* availableDevices READ availableDevices CONSTANT)
    Q_PROPERTY(QAbstractListModel* channels READ channels CONSTANT)
    Q_PROPERTY(QString appliedProfileName READ appliedProfileName NOTIFY appliedProfileNameChanged)
    Q_PROPERTY(
        QString selectedProfileName READ selectedProfileName NOTIFY selectedProfileNameChanged)
    Q_PROPERTY(QString defaultProfilesPath READ defaultProfilesPath CONSTANT)
    Q_PROPERTY(SoundIdState state READ state NOTIFY stateChanged)

public:
    enum SoundIdState {
        Initial = 0,
        Active = 1,
        Inactive = 2,
    };
    Q_ENUM(SoundIdState)

    enum LoadResult {
        Load_Success = 1,
        Load_ParseFailed = 2,
        Load_StabilityCheckFailed = 3,
    };
    Q_ENUM(LoadResult)

    enum ApplyResult {
        Apply_Success = 0,
        Apply_ProfileMissing = 2,
    };
    Q_ENUM(ApplyResult)

    // The audio system settings and the extended device lists must exist.
    SoundIdController();
    ~SoundIdController() override;

    // The QML singleton "SoundIdController" 1.0 in module uri.
    static void registerTypes(const char* uri);

    // Where SoundID Reference exports its presets, fixed when the program
    // is loaded.
    static QString defaultProfilesFolder();

    Q_INVOKABLE SoundIdController::LoadResult parseSoundIdProfile(const QString& path);
    Q_INVOKABLE SoundIdController::ApplyResult apply();

    QJsonValue pack() const;
    void unpack(const QJsonValue& value);

    void setState(SoundIdState state);
    // The state the system mode gives now.
    void actualizeState();

    QAbstractListModel* availableDevices();
    QAbstractListModel* channels() const;
    QString appliedProfileName();
    QString selectedProfileName();
    QString defaultProfilesPath();
    SoundIdState state() const;

signals:
    void availableDevicesModelUpdated();
    void controllerUpdated();
    void appliedProfileNameChanged(QString value);
    void selectedProfileNameChanged(QString value);
    void stateChanged(SoundIdController::SoundIdState state);

private:
    class Private;
    const std::unique_ptr<Private> d;
};
