/*
 * Drives the loading and applying of profiles. parseSoundIdProfile loads a file, keeps the chosen
 * profile and fills the Channels model with its channel names, which the user then assigns to
 * loudspeakers. apply walks the device rows, schedules each loudspeaker's channel profile or an
 * empty one, and asks it to switch mode asynchronously, then sets the system mode. The switch
 * results and the system's mode changes both feed the state through switchFailed and
 * Private::stateFor. pack and unpack persist only the settings.
 */
#include <L09-c-soundid-controller/soundidcontroller.h>

#include <L09-c-soundid-controller/availabledevicelistmodel.h>
#include <L09-c-soundid-controller/channels.h>
#include <L09-c-soundid-controller/soundidchannelprofile.h>
#include <L09-c-soundid-controller/soundidprofilefile.h>

#include <L09-b-audio-system-settings/audiosystemsettings.h>

#include <L05-device-controller/devicecontroller.h>
#include <L05-device-controller/modecontroller.h>
#include <L05-device-controller/soundidmodesubcontroller.h>

#include <common/qmlsingletonprovider.h>
#include <futures/onfinished.h>
#include <logging/log.h>
#include <serialisation/structio.h>

#include <QDir>
#include <QFileInfo>
#include <QQmlEngine>
#include <QStandardPaths>
#include <QUrl>

#include <exception>
#include <optional>

LOG_MODULE("SoundIdController")

namespace {

// Taken when the program is loaded, before the application names are set:
// the data folder of the platform itself, without an application folder.
const QString profilesFolder =
    QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
    QStringLiteral("/Sonarworks/SoundID Reference/Sonarworks Projects/Exported Presets");

// Returns the number of the role with that name, or -1 when the model has no such role.
int roleNamed(const QAbstractItemModel& model, const QByteArray& name)
{
    const QHash<int, QByteArray> roles = model.roleNames();
    for (auto it = roles.cbegin(); it != roles.cend(); ++it) {
        if (it.value() == name)
            return it.key();
    }
    return -1;
}

} // namespace

class SoundIdController::Private
{
public:
    // Null until a profile loads. A later load that fails keeps the previous profile.
    std::unique_ptr<SoundIdProfile> profile;
    SoundIdControllerData::Settings settings;
    // Set from the file name on load; only apply copies it into settings.profileName.
    QString selectedProfileName;
    // Declared in this order so that the channels go first.
    std::unique_ptr<AvailableDeviceListModel> availableDevices;
    std::unique_ptr<Channels> channels;
    SoundIdState state = Initial;
    // A loudspeaker of the last apply failed to switch: neither a later
    // success nor the mode change of that apply makes the state Active
    // until the next apply or another mode change.
    bool switchFailed = false;
    // True only while apply sets the system mode, so that a modeChanged emitted during that call
    // keeps switchFailed.
    bool applying = false;

    // Outside AudioSystemSettings::SoundID the state is Inactive. Inside it, the state is Initial
    // until a profile name has been applied, then Active unless a switch failed.
    SoundIdState stateFor(AudioSystemSettings::DeviceMode mode) const
    {
        if (mode != AudioSystemSettings::SoundID)
            return Inactive;
        if (settings.profileName.isEmpty())
            return Initial;
        return switchFailed ? Inactive : Active;
    }
};

SoundIdController::SoundIdController()
    : d(std::make_unique<Private>())
{
    d->availableDevices = std::make_unique<AvailableDeviceListModel>();
    d->channels = std::make_unique<Channels>();
    // Only resets are relayed; row insertions and removals do not emit
    // availableDevicesModelUpdated.
    connect(d->availableDevices.get(), &QAbstractItemModel::modelReset, this,
            &SoundIdController::availableDevicesModelUpdated);
    // d->state already starts as Initial, so this call emits nothing.
    setState(Initial);

    LOG_INFO << "Sonarworks presets folder: " << profilesFolder;
    if (QFileInfo(profilesFolder).isDir())
        d->settings.profilePath = QStringLiteral("file:///") + profilesFolder;

    connect(AudioSystemSettings::instance(), &AudioSystemSettings::modeChanged, this,
            [this](AudioSystemSettings::DeviceMode mode) {
                // The mode change of an apply keeps what its switches reported.
                if (!d->applying)
                    d->switchFailed = false;
                setState(d->stateFor(mode));
            });
}

SoundIdController::~SoundIdController()
{
    // Resets in the same order member destruction would use, channels first.
    d->channels.reset();
    d->availableDevices.reset();
}

void SoundIdController::registerTypes(const char* uri)
{
    // QML reads the two model properties through this type.
    qRegisterMetaType<QAbstractListModel*>();
    qmlRegisterSingletonType<SoundIdController>(uri, 1, 0, "SoundIdController",
                                                &qmlSingletonProvider<SoundIdController>);
}

QString SoundIdController::defaultProfilesFolder()
{
    return profilesFolder;
}

SoundIdController::LoadResult SoundIdController::parseSoundIdProfile(const QString& path)
{
    SoundIdProfile chosen;
    // On failure, neither the kept profile nor the channel rows change.
    const LoadResult result = SoundIdProfileFile::load(path, chosen);
    if (result != Load_Success)
        return result;
    d->profile = std::make_unique<SoundIdProfile>(std::move(chosen));

    QStringList names;
    for (const SoundIdProfile::Channel& channel : d->profile->channels)
        names.append(channel.friendlyName);
    d->channels->setChannels(names);

    const QString fileName = QUrl(path, QUrl::TolerantMode).fileName(QUrl::FullyDecoded);
    d->selectedProfileName = fileName.section(QLatin1Char('.'), 0, 0);
    emit selectedProfileNameChanged(d->selectedProfileName);
    return Load_Success;
}

SoundIdController::ApplyResult SoundIdController::apply()
{
    LOG_VERB << "Apply SoundID settings";
    // When no profile was ever loaded, the applied name becomes empty and every loudspeaker gets
    // an empty channel profile.
    d->settings.profileName = d->selectedProfileName;
    emit appliedProfileNameChanged(d->settings.profileName);
    d->switchFailed = false;

    QAbstractItemModel& devices = *d->availableDevices;
    const int uidRole = roleNamed(devices, QByteArrayLiteral("uid"));
    const int controllerRole = roleNamed(devices, QByteArrayLiteral("devController"));

    AudioSystemSettings* system = AudioSystemSettings::instance();
    // The state goes back to Initial only when the system is already in that mode. Otherwise it
    // waits for the mode change or the switch results.
    if (system->mode() == AudioSystemSettings::SoundID)
        setState(Initial);

    // Row 0 is the not-selected placeholder, so devices start at row 1. A row whose controller can
    // no longer be locked is skipped.
    for (int row = 1; row < devices.rowCount(); ++row) {
        const QModelIndex index = devices.index(row, 0);
        const UidType uid = UidType::fromVariant(index.data(uidRole));
        const DeviceControllerPtr controller =
            DeviceController::lockFromQVariant(index.data(controllerRole));
        if (!controller)
            continue;
        ModeController* modes = controller->modeController();
        const QString channel = d->channels->assignedChannelName(uid);
        if (SoundIdModeSubcontroller* soundId = modes->soundIdSubcontroller()) {
            // A loudspeaker without a channel, or any loudspeaker when no profile is loaded,
            // receives an empty ChannelProfile.
            soundId->scheduleProfile(d->profile && !channel.isEmpty()
                                         ? SoundIdChannelProfile::forChannel(*d->profile, channel)
                                         : SoundIdModeSubcontrollerData::ChannelProfile());
        }
        // Each callback runs once its switch finishes. One failure sets switchFailed, after which
        // later successes of this apply still leave the state Inactive.
        FutureTools::onFinished(modes->setMode(ModeController::SoundId, true), this,
                                [this](std::optional<bool> switched) {
                                    LOG_VERB << "Command: ModeController::setMode(mode="
                                             << ModeController::SoundId << ", force=true)";
                                    // An absent result counts as a failed switch, just like false.
                                    if (!switched.value_or(false))
                                        d->switchFailed = true;
                                    setState(d->switchFailed ? Inactive : Active);
                                    emit controllerUpdated();
                                });
    }

    // applying guards this call, so a modeChanged it causes does not reset switchFailed.
    d->applying = true;
    system->setMode(AudioSystemSettings::SoundID);
    d->applying = false;
    emit controllerUpdated();
    // Always returns Apply_Success; the outcome of the switches reaches the panels only through
    // the state.
    return Apply_Success;
}

QJsonValue SoundIdController::pack() const
{
    return StructIO::ssJsonSave(d->settings, true);
}

void SoundIdController::unpack(const QJsonValue& value)
{
    // A load that throws keeps the previous settings. The applied name and the state are
    // re-announced either way.
    try {
        SoundIdControllerData::Settings loaded;
        StructIO::ssJsonLoad(value, loaded, true);
        d->settings = loaded;
    } catch (const std::exception&) {
        LOG_ERROR << "SoundIdController::unpack failed!";
    }
    emit appliedProfileNameChanged(d->settings.profileName);
    actualizeState();
}

void SoundIdController::setState(SoundIdState state)
{
    // Setting the current state again emits nothing.
    if (state == d->state)
        return;
    d->state = state;
    emit stateChanged(state);
}

void SoundIdController::actualizeState()
{
    setState(d->stateFor(AudioSystemSettings::instance()->mode()));
}

QAbstractListModel* SoundIdController::availableDevices()
{
    return d->availableDevices.get();
}

QAbstractListModel* SoundIdController::channels() const
{
    return d->channels.get();
}

QString SoundIdController::appliedProfileName()
{
    return d->settings.profileName;
}

QString SoundIdController::selectedProfileName()
{
    return d->selectedProfileName;
}

QString SoundIdController::defaultProfilesPath()
{
    return d->settings.profilePath;
}

SoundIdController::SoundIdState SoundIdController::state() const
{
    return d->state;
}
