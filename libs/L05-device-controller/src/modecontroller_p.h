#pragma once

#include <L05-device-controller/modecontroller.h>

#include <L02-features-base/ibiquadssettings.h>
#include <L02-features-base/ioutputmode.h>
#include <L02-features-base/ivoicing.h>

#include <futures/promise.h>

#include <QFuture>
#include <QList>
#include <QStringList>

#include <algorithm>
#include <array>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

struct ModeController::SetModeRequest
{
    DeviceMode mode = Invalid;
    // Carry the switch out even when the loudspeaker is in mode already.
    bool force = false;
    // Answers the caller of setMode().
    QtTools::Promise<bool> promise;
};

class ModeControllerPrivate
{
public:
    using DeviceMode = ModeController::DeviceMode;

    explicit ModeControllerPrivate(ModeController* q);
    // The read under way ends with the controller: nobody waits for it.
    ~ModeControllerPrivate() { runningCall.cancel(); }

    // Without them there are neither subcontrollers nor features.
    bool hasFeatures() const { return crossSubcontroller != nullptr; }
    // Cross-mode, backplate, advance and SoundID; only with the features.
    std::array<const SubcontrollerBase*, 4> subcontrollers() const;
    // Whether test holds for every subcontroller; only with the features.
    template <typename Test>
    bool allSubcontrollers(Test test) const
    {
        const auto all = subcontrollers();
        return std::all_of(all.cbegin(), all.cend(),
                           [&test](const SubcontrollerBase* subcontroller) {
                               return std::invoke(test, *subcontroller);
                           });
    }

    // The texts of a record's four parts, joined in the parts' order, each
    // part's own in theirs; a part that ended canceled is named instead.
    static QStringList joinedTexts(const QList<std::optional<QStringList>>& parts);

    // The reads of the initialisation, in order.
    enum class StartRead { None, ProfileFlag, Voicing };

    // Starts read; a running try's read can be canceled through the watcher.
    void startRead(StartRead read);
    // The steps of the initialisation.
    void onProfileFlagRead(
        const std::optional<DeviceFeatures::IBiquadsSettings::ProfileFlag>& flag);
    void onVoicingRead(const std::optional<DeviceFeatures::IVoicing::Option>& option);
    // read failed: its text, the report, and the end of a try.
    void startReadFailed(StartRead read, const char* text);
    // The try that read again has ended, after its reports.
    void endReread();

    // The two ways of a switch, each answering promise in the end.
    void switchToBackplate(QtTools::Promise<bool> promise);
    void switchByReset(DeviceMode target, QtTools::Promise<bool> promise);

    // The steps of the Backplate way.
    void onBackplateApplied(const std::optional<QList<std::optional<bool>>>& applied,
                            QtTools::Promise<bool> promise);
    // The steps of the reset way, in order.
    QFuture<bool> onBiquadsReset(DeviceMode target, const std::optional<bool>& reset);
    QFuture<bool> onBiquadsLoaded(DeviceMode target, const std::optional<bool>& loaded);
    QFuture<bool> onVoicingSelectionChanged(DeviceMode target, const std::optional<bool>& written);
    void onSwitchFinished(QtTools::Promise<bool> promise, const std::optional<bool>& result);
    // A step threw: the chain runs no further step of its own.
    void onSwitchStepFailed(DeviceMode target, QtTools::Promise<bool> promise,
                            const std::exception_ptr& error);

    // mode and biquadsMode become target, whose subcontroller (Advance or
    // SoundId) shows its properties again; modeChanged() follows.
    void enterResetMode(DeviceMode target);

    ModeController* const q;

    DeviceMode mode = ModeController::Invalid;
    std::shared_ptr<CrossModeFunctionSubcontroller> crossSubcontroller;
    std::shared_ptr<BackplateModeSubcontroller> bpSubcontroller;
    std::shared_ptr<AdvanceModeSubcontroller> advanceSubcontroller;
    std::shared_ptr<SoundIdModeSubcontroller> soundIdSubcontroller;
    std::shared_ptr<DeviceFeatures::IVoicing> voicingFeature;
    std::shared_ptr<DeviceFeatures::IBiquadsSettings> biquadsFeature;
    // Kept for the controller's lifetime; no operation calls it.
    std::shared_ptr<DeviceFeatures::IOutputMode> outputModeFeature;
    // The read of the initialisation that failed and waits for a try.
    StartRead failedRead = StartRead::None;
    // A try reads again; quiet: it logs its failure at Debug.
    bool rereading = false;
    bool quietReread = false;
    // The read of the initialisation under way, its call, and the number
    // that tells its end from that of a read given up before.
    StartRead runningRead = StartRead::None;
    QFuture<void> runningCall;
    quint64 readNumber = 0;
    bool switchModeInProcessing = false;
    bool applySnapshotInProcessing = false;
    DeviceMode biquadsMode = ModeController::Invalid;
    // Oldest first. Declared last, so destroyed first: every waiting request
    // ends canceled while the subcontrollers still exist.
    std::deque<std::unique_ptr<ModeController::SetModeRequest>> setModeRequests;
};
