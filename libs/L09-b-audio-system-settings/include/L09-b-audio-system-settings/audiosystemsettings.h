#pragma once

#include <L05-device-controller/modecontroller.h>

#include <common/singleton.h>
#include <serialisation/record.h>

#include <QJsonValue>
#include <QObject>
#include <QString>

#include <memory>

namespace AudioSystemSettingsData {

// The voicing as the record stores it: a bare number of 32 bits.
enum class VoicingNumber : qint32 {};

// The system part of a system snapshot. The mode is stored under the key
// names of the device modes ("Advance", not "Advanced"), with the same
// numbers as the system modes.
struct Settings
{
    ModeController::DeviceMode mode = ModeController::Backplate;
    VoicingNumber voicing{};

    static constexpr auto ssFields()
    {
        return StructIO::fields(StructIO::field("mode", &Settings::mode),
                                StructIO::field("voicing", &Settings::voicing));
    }
};

} // namespace AudioSystemSettingsData

// What every loudspeaker of the system shares: the mode, the voicing and the
// sleep state; and the two flags that lock the user interface, busy (a
// firmware update run is in progress or a loudspeaker is busy) and blocked
// (busy, or a loudspeaker can still be updated). The flags follow their
// sources one event-loop pass late.
//
// Mode and voicing persist only inside system snapshots, through pack() and
// unpack().
class AudioSystemSettings : public QObject, public Singleton<AudioSystemSettings>
{
    Q_OBJECT
    Q_PROPERTY(AudioSystemSettings::DeviceMode mode READ mode WRITE setMode NOTIFY modeChanged)
    Q_PROPERTY(AudioSystemSettings::VoicingMode voicing READ voicing WRITE setVoicing NOTIFY
                   voicingChanged)
    Q_PROPERTY(bool sleepState READ sleepState WRITE setSleepState NOTIFY sleepStateChanged)
    Q_PROPERTY(bool blocked READ blocked NOTIFY blockedChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    // The same numbers as ModeController::DeviceMode.
    enum DeviceMode : qint32 {
        Invalid = 0,
        Simple = 1,
        Extended = 2,
        SoundID = 3,
        Off = 4,
        DMSIZE = 5,
    };
    Q_ENUM(DeviceMode)

    enum VoicingMode : qint32 {
        Pure = 0,
        Zel = 1,
        VSSIZE = 2,
    };
    Q_ENUM(VoicingMode)

    // The extended device lists, the devices list model and the firmware
    // update controller must exist.
    AudioSystemSettings();
    ~AudioSystemSettings() override;

    // The QML singleton "AudioSystemSettings" 1.0 in module uri.
    static void registerTypes(const char* uri);

    QJsonValue pack() const;
    // Logs and keeps the current values when value is no valid record.
    void unpack(const QJsonValue& value);

    // "Backplate", "Advanced", "SoundID", "Off" or "Invalid".
    QString modeString() const;

    DeviceMode mode() const;
    VoicingMode voicing() const;
    bool sleepState() const;
    bool blocked() const;
    bool busy() const;

    bool busyImpl();

public slots:
    void setMode(AudioSystemSettings::DeviceMode value);
    void setVoicing(AudioSystemSettings::VoicingMode value);
    void setSleepState(bool newSleepState);
    void onModelsUpdated();

signals:
    void modeChanged(AudioSystemSettings::DeviceMode mode);
    void voicingChanged(AudioSystemSettings::VoicingMode voicing);
    void sleepStateChanged(bool sleepState);
    void blockedChanged(bool);
    void busyChanged(bool);

private:
    void setBlocked(bool value);
    void setBusy(bool value);

    class Private;
    const std::unique_ptr<Private> d;
};
