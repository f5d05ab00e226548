#pragma once

#include <L05-device-controller/advancemodesubcontroller.h>
#include <L05-device-controller/backplatemodesubcontroller.h>
#include <L05-device-controller/soundidmodesubcontroller.h>

#include <L02-features-base/transportfeaturepool.h>

#include <L01-base-types/uidtype.h>

#include <futures/promise.h>

#include <QFuture>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <memory>

class ModeControllerPrivate;

// Everything of one loudspeaker that depends on its mode (Backplate,
// Advance, SoundId, Off): the subcontrollers of the settings every mode
// shares and of the three mode panels, and the switch between the modes.
//
// initialSubcontrollers() reads the filter-profile flag and the voicing,
// derives the mode and starts the subcontrollers; the end of that is
// announced once through initialaizedSuccessful(). The subcontrollers'
// reading and sending errors are passed on as they come.
//
// A mode switch is a chain of writes to the loudspeaker. One runs at a time;
// of the requests that wait meanwhile only the newest is carried out, the
// others are answered canceled. Every request is answered through its own
// future.
//
// A loudspeaker without the voicing, biquad or output-mode feature (one
// whose firmware must be updated first) gets no subcontrollers: its values
// are invalid, and every request fails.
class ModeController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(DeviceMode mode READ mode NOTIFY modeChanged)
    Q_PROPERTY(bool switchModeInProcessing READ switchModeInProcessing NOTIFY
                   switchModeInProcessingChanged)
    Q_PROPERTY(bool applySnapshotInProcessing READ applySnapshotInProcessing NOTIFY
                   applySnapshotInProcessingChanged)
    Q_PROPERTY(BackplateModeSubcontroller* bpSubcontroller READ bpSubcontroller CONSTANT)
    Q_PROPERTY(AdvanceModeSubcontroller* advanceSubcontroller READ advanceSubcontroller CONSTANT)
    Q_PROPERTY(SoundIdModeSubcontroller* soundIdSubcontroller READ soundIdSubcontroller CONSTANT)
    Q_PROPERTY(QVariant mute READ mute WRITE setMute NOTIFY muteChanged)
    Q_PROPERTY(QVariant delay READ delay WRITE setDelay NOTIFY delayChanged)
    Q_PROPERTY(QVariant gain READ gain WRITE setGain NOTIFY gainChanged)
    Q_PROPERTY(QVariant input READ input WRITE setInput NOTIFY inputChanged)
    Q_PROPERTY(QVariant needUpdateBiquads READ needUpdateBiquads NOTIFY needUpdateBiquadsChanged)

public:
    enum DeviceMode : qint32 {
        Invalid = 0, // not determined yet
        Backplate = 1,
        Advance = 2,
        SoundId = 3,
        Off = 4,
        SIZE = 5, // a count, never a mode
    };
    Q_ENUM(DeviceMode)

    // The keys of the device settings record, one per subcontroller.
    struct JsonKeysVocabulary
    {
        inline static const QString crossKey = QStringLiteral("CrossFunction");
        inline static const QString backplateKey = QStringLiteral("Backplate");
        inline static const QString advanceKey = QStringLiteral("AdvanceEQ");
        inline static const QString soundIdKey = QStringLiteral("SoundId");
    };

    struct SetModeRequest;

    // config: the loudspeaker's configuration, handed unchanged to the
    // subcontrollers. Nothing is read from the loudspeaker yet.
    ModeController(const QJsonValue& config, const std::shared_ptr<TransportFeaturePool>& features,
                   const UidType& uid);
    ~ModeController() override;

    // The QML type "ModeController" 1.0 in module uri; QML cannot create it.
    static void registerTypes(const char* uri);

    // Reads the filter-profile flag and the voicing, derives the mode (set
    // without modeChanged()) and starts the four subcontrollers. Called once,
    // with the signals connected. A read of the two that fails reports
    // initialaizedSuccessful(false) and waits to be made again.
    void initialSubcontrollers();

    // The profile flag or the voicing failed and waits to be read again.
    bool hasFailedReads() const;
    // That read is being made again: until rereadFinished().
    bool rereading() const;
    // Reads what failed again and goes on from there as the first time;
    // quiet writes the failure at Debug instead of Error. Its failure is
    // reported as the first one, before rereadFinished().
    void readFailedAgain(bool quiet = false);
    // Ends the read made again, if one runs, without a report; it waits as
    // failed again.
    void stopRereading();
    // All four subcontrollers initialised, without reading error or failed
    // send.
    bool subcontrollerIsReady() const;
    // True once every subcontroller has read its values from the
    // loudspeaker without a reading error; until then pack() holds defaults,
    // not the loudspeaker's settings. True without the features, whose
    // record is empty.
    bool settingsRead() const;
    // Read by the initialisation's end each time a subcontroller announces
    // its own.
    void onFeatureReadyTriggered();
    void resetNeedUpdateBiquadsFilag();

    DeviceMode mode() const;
    // The mode of the filter set in the loudspeaker's filter bank: Advance
    // or SoundId from the profile flag at start, then the target of every
    // switch that reset the bank (Off included).
    DeviceMode biquadsMode() const;
    bool switchModeInProcessing() const;
    bool applySnapshotInProcessing() const;

    // The cross-mode, Backplate, Advance and SoundID subcontrollers; none
    // without the features.
    QVector<SubcontrollerBase*> subcontrollers() const;
    // Null without the features.
    BackplateModeSubcontroller* bpSubcontroller() const;
    AdvanceModeSubcontroller* advanceSubcontroller() const;
    SoundIdModeSubcontroller* soundIdSubcontroller() const;

    // The cross-mode values; invalid without the features.
    QVariant mute() const;
    QVariant delay() const;
    QVariant gain() const;
    QVariant input() const;
    QVariant needUpdateBiquads() const;

    // Sent through the cross-mode subcontroller; canceled without the
    // features.
    QFuture<bool> setMute(const QVariant& value);
    QFuture<bool> setDelay(const QVariant& value);
    QFuture<bool> setGain(const QVariant& value);
    // Also tells the usage analytics which input was chosen (1: "RCA", any
    // other: "XLR"), on every write.
    QFuture<bool> setInput(const QVariant& value);

    // The loudspeaker saves, restores or resets its filter bank; canceled
    // without the features.
    Q_INVOKABLE QFuture<bool> storeBiquads();
    Q_INVOKABLE QFuture<bool> restoreBiquads();
    Q_INVOKABLE QFuture<bool> resetBiquads();

    // The device settings record: one part per subcontroller, under the
    // keys of JsonKeysVocabulary. An empty object without the features.
    QJsonValue pack();
    // Shows the properties of mode's subcontroller only and hands each
    // subcontroller its part of record (undefined when missing). The texts
    // of what was not applied, in the order of the parts; a part that failed
    // without texts adds "<key> settings haven't been applied". The mode
    // itself is not switched. Canceled without the features.
    QFuture<QStringList> unpack(const QJsonValue& record, DeviceMode mode);
    // Hands each subcontroller its part of record as its last settings;
    // nothing without the features.
    void applyLastSettings(const QJsonValue& record);
    // Emits applySnapshotInProcessingChanged() when the flag changes.
    void setApplySnapshotInProcessing(bool value);

    // Switches the loudspeaker to mode, also when it is in that mode already
    // if force is set. True once switched; false when nothing was done (the
    // mode in force, a target that is no mode) or a Backplate write failed;
    // canceled when the filter bank could not be prepared or the voicing
    // did not give way to it, when a newer request overtook this one while
    // it waited, or when the controller is destroyed first. The future may
    // be finished on return.
    QFuture<bool> setMode(DeviceMode mode, bool force);
    // Advance, SoundId and Off: the modes entered by resetting the filter
    // bank.
    static bool needToResetBiquads(DeviceMode mode);

Q_SIGNALS:
    void modeChanged();
    void muteChanged();
    void delayChanged();
    void gainChanged();
    void inputChanged();
    void needUpdateBiquadsChanged();
    void switchModeInProcessingChanged();
    void applySnapshotInProcessingChanged();
    // Also after a read made again: false when it failed once more.
    void initialaizedSuccessful(bool success);
    void readingErrorChanged(bool value);
    // A read made again by readFailedAgain() has ended, either way, after
    // its own reports.
    void rereadFinished();
    void sendingErrorChanged(bool value);

private:
    friend class ModeControllerPrivate;

    void checkSetModeRequests();
    void setModeImpl(DeviceMode mode, bool force, QtTools::Promise<bool> promise);
    void setSwitchModeInProcessing(bool value);

    const std::unique_ptr<ModeControllerPrivate> d;
};
