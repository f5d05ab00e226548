/*
 * Keeps the settings every loudspeaker shares and derives the two interface-locking flags from the
 * firmware update controller and the devices list model. Mode and voicing live in a record struct
 * that pack() and unpack() serialise as a whole, while the sleep state sits beside it and is not
 * persisted. The constructor routes change signals from both lists and from the update controller
 * to onModelsUpdated through queued connections, so the flags are recomputed on a later event-loop
 * pass, never inside the source's own signal. It then computes them once directly. Each setter
 * returns early on an unchanged value, and setMode also reports the change to analytics.
 */
#include <L09-b-audio-system-settings/audiosystemsettings.h>

#include <L07-a-devices-list-model/deviceslistmodel.h>
#include <L08-extended-devices-lists/extendeddeviceslists.h>
#include <L08-extended-devices-lists/fwupdatecontroller.h>

#include <common/analytics.h>
#include <common/qmlsingletonprovider.h>
#include <logging/log.h>
#include <serialisation/structio.h>

#include <QAbstractItemModel>
#include <QQmlEngine>

#include <exception>

LOG_MODULE("AudioSystemSettings")

namespace {

// Numbers outside 1 to 4, such as Invalid (0) or DMSIZE (5), fall to the default case. The
// returned text names the mode in analytics events and in modeString().
QString modeText(qint32 mode)
{
    switch (mode) {
    case AudioSystemSettings::Simple:
        return QStringLiteral("Backplate");
    case AudioSystemSettings::Extended:
        return QStringLiteral("Advanced");
    case AudioSystemSettings::SoundID:
        return QStringLiteral("SoundID");
    case AudioSystemSettings::Off:
        return QStringLiteral("Off");
    default:
        return QStringLiteral("Invalid");
    }
}

// A null model is skipped, so it never triggers a recomputation. The queued connections defer
// onModelsUpdated until the emitting model has finished its signal.
void connectModel(QAbstractItemModel* model, AudioSystemSettings* settings)
{
    if (!model)
        return;
    QObject::connect(model, &QAbstractItemModel::dataChanged, settings,
                     &AudioSystemSettings::onModelsUpdated, Qt::QueuedConnection);
    QObject::connect(model, &QAbstractItemModel::rowsInserted, settings,
                     &AudioSystemSettings::onModelsUpdated, Qt::QueuedConnection);
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, settings,
                     &AudioSystemSettings::onModelsUpdated, Qt::QueuedConnection);
    QObject::connect(model, &QAbstractItemModel::modelReset, settings,
                     &AudioSystemSettings::onModelsUpdated, Qt::QueuedConnection);
}

} // namespace

// The two model pointers come from singletons and are not owned here.
class AudioSystemSettings::Private
{
public:
    AudioSystemSettingsData::Settings settings;
    bool sleepState = false;
    bool blocked = false;
    bool busy = false;
    QAbstractItemModel* inSystem = nullptr;
    QAbstractItemModel* devicesListModel = nullptr;
};

AudioSystemSettings::AudioSystemSettings()
    : d(std::make_unique<Private>())
{
    LOG_DEBUG;
    // busyImpl reads only the devices list model; the in-system list is connected only so that its
    // changes trigger a recomputation.
    d->inSystem = ExtendedDevicesLists::instance()->inSystem();
    d->devicesListModel = DevicesListModel::instance();

    connectModel(d->inSystem, this);
    connectModel(d->devicesListModel, this);
    FwUpdateController* updates = FwUpdateController::instance();
    connect(updates, &FwUpdateController::updateAvailableChanged, this,
            &AudioSystemSettings::onModelsUpdated, Qt::QueuedConnection);
    connect(updates, &FwUpdateController::updateInProgressChanged, this,
            &AudioSystemSettings::onModelsUpdated, Qt::QueuedConnection);

    // Computing the flags here makes them right from construction: with an update available,
    // blocked is already true before any signal arrives.
    onModelsUpdated();
}

AudioSystemSettings::~AudioSystemSettings() = default;

void AudioSystemSettings::registerTypes(const char* uri)
{
    qmlRegisterSingletonType<AudioSystemSettings>(uri, 1, 0, "AudioSystemSettings",
                                                  &qmlSingletonProvider<AudioSystemSettings>);
}

QJsonValue AudioSystemSettings::pack() const
{
    // As the tests show, the output nests the fields under "content" with a "version", wrapped
    // with a "hash" of that content.
    return StructIO::ssJsonSave(d->settings, true);
}

void AudioSystemSettings::unpack(const QJsonValue& value)
{
    // Loading into a separate value means a throwing load leaves the current mode and voicing
    // untouched.
    AudioSystemSettingsData::Settings loaded;
    try {
        StructIO::ssJsonLoad(value, loaded, true);
    } catch (const std::exception&) {
        LOG_ERROR << "AudioSystemSettings::unpack failed!";
        return;
    }
    // Both signals follow every successful load, even when the loaded values equal the current
    // ones.
    d->settings = loaded;
    emit modeChanged(mode());
    emit voicingChanged(voicing());
}

QString AudioSystemSettings::modeString() const
{
    return modeText(d->settings.mode);
}

AudioSystemSettings::DeviceMode AudioSystemSettings::mode() const
{
    // Both enums use the same numbers, so a plain cast through qint32 converts between them. An
    // out-of-range value such as DMSIZE passes through unchanged.
    return static_cast<DeviceMode>(static_cast<qint32>(d->settings.mode));
}

AudioSystemSettings::VoicingMode AudioSystemSettings::voicing() const
{
    return static_cast<VoicingMode>(static_cast<qint32>(d->settings.voicing));
}

bool AudioSystemSettings::sleepState() const
{
    return d->sleepState;
}

bool AudioSystemSettings::blocked() const
{
    return d->blocked;
}

bool AudioSystemSettings::busy() const
{
    return d->busy;
}

// A running update decides alone. Otherwise the first row whose IsBusy is true in column 0 ends
// the scan. Without a model, or with no busy row, the result is false.
bool AudioSystemSettings::busyImpl()
{
    if (FwUpdateController::instance()->updateInProgress())
        return true;
    QAbstractItemModel* model = d->devicesListModel;
    if (!model)
        return false;
    for (int row = 0, rows = model->rowCount(); row < rows; ++row) {
        if (model->index(row, 0).data(DevicesListModel::IsBusy).toBool())
            return true;
    }
    return false;
}

void AudioSystemSettings::setMode(AudioSystemSettings::DeviceMode value)
{
    // Returning here skips the debug log, the analytics event and the signal.
    if (value == mode())
        return;
    LOG_DEBUG;
    // The old value is read before the write so the event can name both the previous mode and the
    // new one.
    const DeviceMode old = mode();
    d->settings.mode = static_cast<ModeController::DeviceMode>(static_cast<qint32>(value));
    // Without an analytics instance the mode still changes and modeChanged is still emitted. The
    // arguments 1, 0, 0 appear in the recorded event as count 1, dur 0 and sum 0.
    if (velt::Analytics* analytics = velt::Analytics::instance()) {
        namespace Vocabulary = velt::AnalyticsVocabulary;
        analytics->logEvent(Vocabulary::DeviceModeChangedEvent,
                            {{Vocabulary::DeviceModeFrom, modeText(old).toStdString()},
                             {Vocabulary::DeviceModeTo, modeText(value).toStdString()}},
                            1, 0, 0);
    }
    emit modeChanged(value);
}

void AudioSystemSettings::setVoicing(AudioSystemSettings::VoicingMode value)
{
    if (value == voicing())
        return;
    LOG_DEBUG;
    d->settings.voicing =
        static_cast<AudioSystemSettingsData::VoicingNumber>(static_cast<qint32>(value));
    emit voicingChanged(value);
}

void AudioSystemSettings::setSleepState(bool newSleepState)
{
    if (newSleepState == d->sleepState)
        return;
    d->sleepState = newSleepState;
    emit sleepStateChanged(newSleepState);
}

void AudioSystemSettings::onModelsUpdated()
{
    const bool nowBusy = busyImpl();
    // blocked includes busy, so blocked can never be false while busy is true.
    const bool nowBlocked = nowBusy || FwUpdateController::instance()->updateAvailable();
    // Busy is settled first: a reader of blocked sees busy already.
    setBusy(nowBusy);
    setBlocked(nowBlocked);
}

void AudioSystemSettings::setBlocked(bool value)
{
    if (value == d->blocked)
        return;
    d->blocked = value;
    emit blockedChanged(value);
}

void AudioSystemSettings::setBusy(bool value)
{
    if (value == d->busy)
        return;
    d->busy = value;
    emit busyChanged(value);
}
