/*
 * ModeController decides which of four modes the loudspeaker is in and switches between them,
 * through four subcontrollers that are built only when the pool holds the voicing, biquads and
 * output mode features. Initialisation reads the filter profile flag and then the voicing. A read
 * number lets late results of abandoned reads be dropped, and a failed read is kept so that it can
 * be tried again. setMode() queues its requests and runs one switch at a time, always the newest.
 * Backplate is reached by writing the voicing and the backplate values together. Every other mode
 * goes through a chain: reset the filter bank, load the target's filters, set the voicing to Ext
 * if leaving Backplate, then enter the mode. Cross-mode values such as mute, gain, delay and input
 * are passed through to the cross-mode subcontroller.
 */
#include <L05-device-controller/modecontroller.h>

#include "modecontroller_p.h"

#include <common/analytics.h>

#include <futures/chain.h>
#include <futures/futureconverter.h>
#include <futures/futuresmerge.h>
#include <futures/onfinished.h>
#include <futures/readyfuture.h>
#include <logging/log.h>

#include <QPointer>
#include <QQmlEngine>

#include <algorithm>
#include <string>
#include <utility>

LOG_MODULE("ModeController")

using DeviceFeatures::IBiquadsSettings;
using DeviceFeatures::IOutputMode;
using DeviceFeatures::IVoicing;

namespace {

// Only the first of the feature's names is looked up in the pool.
template <typename Feature>
bool poolHas(const TransportFeaturePool& pool)
{
    return pool.hasFeature(Feature::GetNames().constFirst());
}

} // namespace

ModeControllerPrivate::ModeControllerPrivate(ModeController* q)
    : q(q)
{
}

// Same order as ModeController::subcontrollers(); every entry is null when the constructor
// returned early.
std::array<const SubcontrollerBase*, 4> ModeControllerPrivate::subcontrollers() const
{
    return {crossSubcontroller.get(), bpSubcontroller.get(), advanceSubcontroller.get(),
            soundIdSubcontroller.get()};
}

ModeController::ModeController(const QJsonValue& config,
                               const std::shared_ptr<TransportFeaturePool>& features,
                               const UidType& uid)
    : d(new ModeControllerPrivate(this))
{
    // If any one of the three features is missing, no subcontroller is built, so hasFeatures()
    // stays false and every public method takes its fallback: a canceled future, an empty
    // QVariant, false or an empty list.
    if (!features || !poolHas<IVoicing>(*features) || !poolHas<IBiquadsSettings>(*features) ||
        !poolHas<IOutputMode>(*features))
        return;
    d->voicingFeature = features->getFeature<IVoicing>();
    d->biquadsFeature = features->getFeature<IBiquadsSettings>();
    d->outputModeFeature = features->getFeature<IOutputMode>();

    // Built first, because the other three subcontrollers receive this shared instance and write
    // gain, delay and the need-update flag through it.
    d->crossSubcontroller = std::make_shared<CrossModeFunctionSubcontroller>(config, features);
    d->bpSubcontroller =
        std::make_shared<BackplateModeSubcontroller>(d->crossSubcontroller, config, features, uid);
    d->advanceSubcontroller =
        std::make_shared<AdvanceModeSubcontroller>(d->crossSubcontroller, config, features, uid);
    d->soundIdSubcontroller =
        std::make_shared<SoundIdModeSubcontroller>(d->crossSubcontroller, config, features, uid);

    const auto subcontrollers = d->subcontrollers();
    for (const SubcontrollerBase* subcontroller : subcontrollers) {
        // Each subcontroller's change re-checks all four, so initialaizedSuccessful(true) is
        // emitted only once every one of them is initialized.
        connect(subcontroller, &SubcontrollerBase::initializedChanged, this,
                &ModeController::onFeatureReadyTriggered);
    }
    for (const SubcontrollerBase* subcontroller : subcontrollers) {
        connect(subcontroller, &SubcontrollerBase::readingErrorChanged, this,
                &ModeController::readingErrorChanged);
    }
    for (const SubcontrollerBase* subcontroller : subcontrollers) {
        connect(subcontroller, &SubcontrollerBase::sendingErrorChanged, this,
                &ModeController::sendingErrorChanged);
    }
    // QML reads the value again.
    const CrossModeFunctionSubcontroller* cross = d->crossSubcontroller.get();
    connect(cross, &CrossModeFunctionSubcontroller::muteChanged, this,
            &ModeController::muteChanged);
    connect(cross, &CrossModeFunctionSubcontroller::delayChanged, this,
            &ModeController::delayChanged);
    connect(cross, &CrossModeFunctionSubcontroller::gainChanged, this,
            &ModeController::gainChanged);
    connect(cross, &CrossModeFunctionSubcontroller::inputChanged, this,
            &ModeController::inputChanged);
    connect(cross, &CrossModeFunctionSubcontroller::needUpdateBiquadsChanged, this,
            &ModeController::needUpdateBiquadsChanged);
}

ModeController::~ModeController() = default;

void ModeController::registerTypes(const char* uri)
{
    // QML can use the type as a property value but cannot instantiate it.
    qmlRegisterUncreatableType<ModeController>(
        uri, 1, 0, "ModeController",
        QStringLiteral("ModeController is made by the loudspeaker's device controller"));
}

void ModeController::initialSubcontrollers()
{
    // Failure is reported through the same signal that a successful initialisation uses, so a
    // listener needs only one handler.
    if (!d->hasFeatures()) {
        LOG_ERROR << "Cannot initialise the modes: the loudspeaker lacks the voicing, biquads or "
                     "output mode feature";
        Q_EMIT initialaizedSuccessful(false);
        return;
    }
    // Always starts with the profile flag; onProfileFlagRead() then chains the voicing read.
    d->startRead(ModeControllerPrivate::StartRead::ProfileFlag);
}

bool ModeController::hasFailedReads() const
{
    return d->failedRead != ModeControllerPrivate::StartRead::None;
}

bool ModeController::rereading() const
{
    return d->rereading;
}

void ModeController::readFailedAgain(bool quiet)
{
    // A retry starts at the read that failed, not at the beginning. For example, a failed voicing
    // read leaves failedRead at Voicing, and the retry reads only the voicing. std::exchange
    // clears failedRead first, so a new failure can store it again.
    if (d->rereading || !hasFailedReads())
        return;
    d->rereading = true;
    d->quietReread = quiet;
    d->startRead(std::exchange(d->failedRead, ModeControllerPrivate::StartRead::None));
}

void ModeController::stopRereading()
{
    if (!d->rereading)
        return;
    // Its end, canceled, is not awaited.
    ++d->readNumber;
    d->runningCall.cancel();
    d->runningCall = QFuture<void>();
    // The abandoned read becomes the failed one, so a later readFailedAgain() runs it once more.
    d->failedRead = d->runningRead;
    d->runningRead = ModeControllerPrivate::StartRead::None;
    d->rereading = false;
}

void ModeControllerPrivate::startRead(StartRead read)
{
    runningRead = read;
    // Each start takes a fresh number, and a callback acts only if its number is still the latest.
    // For example, read 3 is running and stopRereading() raises readNumber to 4; read 3's result
    // then finds 3 != 4 and is ignored.
    const quint64 number = ++readNumber;
    if (read == StartRead::ProfileFlag) {
        const QFuture<IBiquadsSettings::ProfileFlag> call = biquadsFeature->getFilterProfileFlag();
        // Stored as QFuture<void> so that stopRereading() and the destructor can cancel it
        // whatever its result type.
        runningCall = call;
        FutureTools::onFinished(
            call, q, [this, number](const std::optional<IBiquadsSettings::ProfileFlag>& flag) {
                if (number == readNumber)
                    onProfileFlagRead(flag);
            });
        return;
    }
    const QFuture<IVoicing::Option> call = voicingFeature->getVoicing();
    runningCall = call;
    FutureTools::onFinished(call, q, [this, number](const std::optional<IVoicing::Option>& option) {
        if (number == readNumber)
            onVoicingRead(option);
    });
}

void ModeControllerPrivate::startReadFailed(StartRead read, const char* text)
{
    // The running state is cleared before the signal, so a handler that calls readFailedAgain()
    // sees the failed read.
    runningRead = StartRead::None;
    runningCall = QFuture<void>();
    failedRead = read;
    // A quiet retry logs at Debug; the first attempt and loud retries log at Error.
    LOG_STATEMENT(rereading && quietReread ? Logging::Debug : Logging::Error) << text;
    // A handler of the signal may delete the controller; the QPointer check comes first in the
    // condition, so nothing of the deleted object is read.
    const QPointer<ModeController> alive(q);
    Q_EMIT q->initialaizedSuccessful(false);
    if (alive && rereading)
        endReread();
}

void ModeControllerPrivate::endReread()
{
    rereading = false;
    Q_EMIT q->rereadFinished();
}

void ModeControllerPrivate::onProfileFlagRead(
    const std::optional<IBiquadsSettings::ProfileFlag>& flag)
{
    if (!flag) {
        startReadFailed(StartRead::ProfileFlag, "Read Biquads profile flag was failed");
        return;
    }
    // Any other flag leaves biquadsMode as it was, which is Invalid before any switch.
    if (*flag == IBiquadsSettings::Advance)
        biquadsMode = ModeController::Advance;
    else if (*flag == IBiquadsSettings::SoundID)
        biquadsMode = ModeController::SoundId;
    startRead(StartRead::Voicing);
}

void ModeControllerPrivate::onVoicingRead(const std::optional<IVoicing::Option>& option)
{
    if (!option) {
        startReadFailed(StartRead::Voicing, "Read Voicing optional was failed");
        return;
    }
    runningRead = StartRead::None;
    runningCall = QFuture<void>();
    // The loudspeaker's state, not a change: QML reads it when it is told
    // the initialisation ended.
    mode = *option == IVoicing::Ext ? biquadsMode : ModeController::Backplate;

    // A mode panel reads from the loudspeaker only when the filter bank
    // holds its filter set.
    const QPointer<ModeController> alive(q);
    crossSubcontroller->initialaizeProperty(true);
    bpSubcontroller->initialaizeProperty(true);
    // For example, a SoundID flag fetches for the cross-mode, backplate and SoundID panels, while
    // the Advance panel is initialized without reading.
    advanceSubcontroller->initialaizeProperty(biquadsMode == ModeController::Advance);
    soundIdSubcontroller->initialaizeProperty(biquadsMode == ModeController::SoundId);
    if (alive && rereading)
        endReread();
}

void ModeController::onFeatureReadyTriggered()
{
    if (!d->hasFeatures())
        return;
    // Called on every initializedChanged, so the success signal can be emitted again if a
    // subcontroller re-initializes.
    if (d->allSubcontrollers(&SubcontrollerBase::initialized))
        Q_EMIT initialaizedSuccessful(true);
}

bool ModeController::subcontrollerIsReady() const
{
    if (!d->hasFeatures())
        return false;
    // Returns false without features, while settingsRead() returns true: there is nothing to read.
    return d->allSubcontrollers(&SubcontrollerBase::isReady);
}

bool ModeController::settingsRead() const
{
    if (!d->hasFeatures())
        return true;
    return d->allSubcontrollers([](const SubcontrollerBase& subcontroller) {
        return subcontroller.initialized() && !subcontroller.readingError();
    });
}

void ModeController::resetNeedUpdateBiquadsFilag()
{
    if (d->hasFeatures())
        d->crossSubcontroller->setNeedUpdateBiquads(false);
}

ModeController::DeviceMode ModeController::mode() const
{
    return d->mode;
}

ModeController::DeviceMode ModeController::biquadsMode() const
{
    return d->biquadsMode;
}

bool ModeController::switchModeInProcessing() const
{
    return d->switchModeInProcessing;
}

bool ModeController::applySnapshotInProcessing() const
{
    return d->applySnapshotInProcessing;
}

QVector<SubcontrollerBase*> ModeController::subcontrollers() const
{
    if (!d->hasFeatures())
        return {};
    return {d->crossSubcontroller.get(), d->bpSubcontroller.get(), d->advanceSubcontroller.get(),
            d->soundIdSubcontroller.get()};
}

BackplateModeSubcontroller* ModeController::bpSubcontroller() const
{
    return d->bpSubcontroller.get();
}

AdvanceModeSubcontroller* ModeController::advanceSubcontroller() const
{
    return d->advanceSubcontroller.get();
}

SoundIdModeSubcontroller* ModeController::soundIdSubcontroller() const
{
    return d->soundIdSubcontroller.get();
}

QVariant ModeController::mute() const
{
    return d->hasFeatures() ? d->crossSubcontroller->mute() : QVariant();
}

QVariant ModeController::delay() const
{
    return d->hasFeatures() ? d->crossSubcontroller->delay() : QVariant();
}

QVariant ModeController::gain() const
{
    return d->hasFeatures() ? d->crossSubcontroller->gain() : QVariant();
}

QVariant ModeController::input() const
{
    return d->hasFeatures() ? d->crossSubcontroller->input() : QVariant();
}

QVariant ModeController::needUpdateBiquads() const
{
    return d->hasFeatures() ? d->crossSubcontroller->needUpdateBiquads() : QVariant();
}

QFuture<bool> ModeController::setMute(const QVariant& value)
{
    if (!d->hasFeatures())
        return QtTools::createCanceledFuture<bool>();
    return d->crossSubcontroller->setMute(value);
}

QFuture<bool> ModeController::setDelay(const QVariant& value)
{
    if (!d->hasFeatures())
        return QtTools::createCanceledFuture<bool>();
    return d->crossSubcontroller->setDelay(value);
}

QFuture<bool> ModeController::setGain(const QVariant& value)
{
    if (!d->hasFeatures())
        return QtTools::createCanceledFuture<bool>();
    return d->crossSubcontroller->setGain(value);
}

QFuture<bool> ModeController::setInput(const QVariant& value)
{
    if (!d->hasFeatures())
        return QtTools::createCanceledFuture<bool>();

    // Every write counts, whether it changes the input or reaches the
    // loudspeaker; without consent the analytics drop it.
    if (velt::Analytics* analytics = velt::Analytics::instance()) {
        namespace Vocabulary = velt::AnalyticsVocabulary;
        // Only 1 is logged as RCA; any other value, including one that does not convert and gives
        // 0, is logged as XLR.
        const int input = value.toInt();
        analytics->logEvent(
            Vocabulary::DeviceInputChangedEvent,
            {{Vocabulary::DeviceInput, input == 1 ? Vocabulary::InputRca : Vocabulary::InputXlr}},
            1, 0, 0);
    }
    return d->crossSubcontroller->setInput(value);
}

QFuture<bool> ModeController::storeBiquads()
{
    if (!d->hasFeatures())
        return QtTools::createCanceledFuture<bool>();
    // These go straight to the biquads feature and leave mode and the subcontrollers untouched.
    return d->biquadsFeature->storeFiltersCoeffs();
}

QFuture<bool> ModeController::restoreBiquads()
{
    if (!d->hasFeatures())
        return QtTools::createCanceledFuture<bool>();
    return d->biquadsFeature->restoreFiltersCoeffs();
}

QFuture<bool> ModeController::resetBiquads()
{
    if (!d->hasFeatures())
        return QtTools::createCanceledFuture<bool>();
    return d->biquadsFeature->resetFiltersCoeffs();
}

bool ModeController::needToResetBiquads(DeviceMode mode)
{
    // Relies on the enum's order: only modes from Advance up to, but not including, SIZE take the
    // reset path.
    return mode >= Advance && mode < SIZE;
}

QFuture<bool> ModeController::setMode(DeviceMode mode, bool force)
{
    if (!d->hasFeatures())
        return QtTools::createCanceledFuture<bool>();

    // The future is taken before the request moves into the queue, which owns it from then on.
    auto request = std::make_unique<SetModeRequest>();
    request->mode = mode;
    request->force = force;
    const QFuture<bool> answer = request->promise.future();
    d->setModeRequests.push_back(std::move(request));
    // Starts the request now if no switch is running; otherwise it waits and may be superseded.
    checkSetModeRequests();
    return answer;
}

void ModeController::checkSetModeRequests()
{
    // Ensures that at most one switch runs at a time.
    if (d->switchModeInProcessing || d->setModeRequests.empty())
        return;

    // Only the user's last wish counts.
    while (d->setModeRequests.size() > 1) {
        // For example, with queued requests A, B and C, A and B are answered canceled and only C
        // runs.
        const std::unique_ptr<SetModeRequest> superseded = std::move(d->setModeRequests.front());
        d->setModeRequests.pop_front();
        superseded->promise.cancel();
    }

    // Out of the queue before it starts: signals of the switch may queue
    // new requests, and an answer given at once re-enters this check.
    const std::unique_ptr<SetModeRequest> request = std::move(d->setModeRequests.front());
    d->setModeRequests.pop_front();
    const QFuture<bool> answer = request->promise.future();
    setModeImpl(request->mode, request->force, std::move(request->promise));

    // Runs whether the answer is true, false or canceled, so the queue always drains once the
    // switch has cleared its flag.
    FutureTools::onFinished(answer, this,
                            [this](const std::optional<bool>&) { checkSetModeRequests(); });
}

void ModeController::setModeImpl(DeviceMode mode, bool force, QtTools::Promise<bool> promise)
{
    // Asking for the current mode without force answers false and touches nothing.
    if (mode == d->mode && !force) {
        promise.finish(false);
        return;
    }

    setSwitchModeInProcessing(true);
    if (mode == Backplate) {
        d->switchToBackplate(std::move(promise));
        return;
    }
    // A mode that is neither Backplate nor in the reset range, such as Invalid, answers false
    // after the flag is lowered again.
    if (!needToResetBiquads(mode)) {
        setSwitchModeInProcessing(false);
        promise.finish(false);
        return;
    }
    d->switchByReset(mode, std::move(promise));
}

void ModeController::setSwitchModeInProcessing(bool value)
{
    if (d->switchModeInProcessing == value)
        return;
    d->switchModeInProcessing = value;
    Q_EMIT switchModeInProcessingChanged();
}

void ModeControllerPrivate::switchToBackplate(QtTools::Promise<bool> promise)
{
    // Straight to the feature: the Backplate subcontroller's own voice stays
    // as it is. A subcontroller without a voice sends Pure.
    bool converted = false;
    const int voice = bpSubcontroller->voice().toInt(&converted);
    // The stored integer is cast straight to an IVoicing::Option.
    const IVoicing::Option option = converted ? IVoicing::Option(voice) : IVoicing::Pure;

    // Issued together, awaited together.
    QList<QFuture<bool>> writes{voicingFeature->setVoicing(option)};
    writes.append(bpSubcontroller->restoreImplValues());
    // The voicing write comes first in the list, followed by the backplate values.
    const auto applied = QtTools::mergeFuturesAll(q, QtTools::CancelIfAnyCanceled, writes);
    FutureTools::onFinished(
        applied, q, [this, promise](const std::optional<QList<std::optional<bool>>>& outcome) {
            onBackplateApplied(outcome, promise);
        });
}

void ModeControllerPrivate::onBackplateApplied(
    const std::optional<QList<std::optional<bool>>>& applied, QtTools::Promise<bool> promise)
{
    // First, so that a request made by a handler of the signals below starts
    // at once.
    q->setSwitchModeInProcessing(false);
    if (!applied) {
        LOG_ERROR << "Failed to change mode to backplate: no result";
        promise.finish(false);
        return;
    }
    // Only the presence of a result is checked, so a write answered false still counts as applied;
    // for example, {true, false} lets the switch succeed.
    const bool allApplied =
        std::all_of(applied->cbegin(), applied->cend(),
                    [](const std::optional<bool>& written) { return written.has_value(); });
    if (!allApplied) {
        LOG_ERROR << "Failed to change mode to backplate: not all values applied";
        promise.finish(false);
        return;
    }
    // mode changes only after every write has answered; biquadsMode keeps the last filter-bank
    // mode.
    mode = ModeController::Backplate;
    promise.finish(true);
    Q_EMIT q->modeChanged();
}

void ModeControllerPrivate::switchByReset(DeviceMode target, QtTools::Promise<bool> promise)
{
    // Nothing may show or send a panel's values while the filter bank is
    // rewritten.
    bpSubcontroller->disableProperties();
    advanceSubcontroller->disableProperties();
    soundIdSubcontroller->disableProperties();

    // Each step's future feeds the next step. A failing step returns a canceled future, which the
    // next step sees as an empty result and passes on, so the chain reaches onSwitchFinished()
    // empty and cancels the promise.
    const QFuture<bool> reset = biquadsFeature->resetFiltersCoeffs();
    // The error handler covers exceptions thrown inside the chain.
    FutureTools::Chain<bool>(reset, q, Qt::AutoConnection,
                             [this, target, promise](std::exception_ptr error) {
                                 onSwitchStepFailed(target, promise, error);
                             })
        .then([this, target](const std::optional<bool>& result) {
            return onBiquadsReset(target, result);
        })
        .then([this, target](const std::optional<bool>& result) {
            return onBiquadsLoaded(target, result);
        })
        .then([this, target](const std::optional<bool>& result) {
            return onVoicingSelectionChanged(target, result);
        })
        .then([this, promise](const std::optional<bool>& result) {
            onSwitchFinished(promise, result);
        });
}

QFuture<bool> ModeControllerPrivate::onBiquadsReset(DeviceMode target,
                                                    const std::optional<bool>& reset)
{
    if (!reset || !*reset) {
        LOG_ERROR << "Failed to reset all biquads";
        return QtTools::createCanceledFuture<bool>();
    }
    switch (target) {
    case ModeController::Advance:
        return advanceSubcontroller->applyBands();
    case ModeController::SoundId:
        return soundIdSubcontroller->applyCurrentProfile();
    default:
        // Any other target only applies the sent coefficients with argument 0.
        return biquadsFeature->applySentCoeffsToDSP(0);
    }
}

QFuture<bool> ModeControllerPrivate::onBiquadsLoaded(DeviceMode target,
                                                     const std::optional<bool>& loaded)
{
    if (!loaded || !*loaded) {
        LOG_ERROR << "Failed to load biquads, mode=" << target;
        return QtTools::createCanceledFuture<bool>();
    }
    // Leaving Backplate the loudspeaker's own voicing gives way to the
    // filter bank; the mode is written once it did. A write answered false
    // did not happen: it fails the switch as a canceled one does, and is
    // not taken for the mode being in force already.
    if (mode == ModeController::Backplate) {
        // The backplate panel was disabled by switchByReset(), and leaving Backplate enables it
        // again. For example, going from Backplate to Advance: the Ext write answers true, the
        // next step receives true, and that step calls enterResetMode().
        bpSubcontroller->enableProperties();
        return QtTools::convertFuture(
            q, voicingFeature->setVoicing(IVoicing::Ext),
            [](bool written) { return written ? std::optional<bool>(true) : std::nullopt; });
    }
    // Between two filter-bank modes, such as SoundId to Advance, the mode is entered here, and the
    // false result tells the next step not to enter it again.
    enterResetMode(target);
    return QtTools::createReadyFuture(false);
}

QFuture<bool> ModeControllerPrivate::onVoicingSelectionChanged(DeviceMode target,
                                                               const std::optional<bool>& written)
{
    if (!written) {
        LOG_ERROR << "Failed to change voicing selection";
        return QtTools::createCanceledFuture<bool>();
    }
    // False: no voicing was written, the previous step entered the mode.
    if (*written)
        enterResetMode(target);
    // Both paths end true, so the promise of a completed switch is answered true.
    return QtTools::createReadyFuture(true);
}

void ModeControllerPrivate::onSwitchFinished(QtTools::Promise<bool> promise,
                                             const std::optional<bool>& result)
{
    // An empty result means that some step failed, and the caller sees it as a canceled future.
    if (result)
        promise.finish(*result);
    else
        promise.cancel();
    q->setSwitchModeInProcessing(false);
}

void ModeControllerPrivate::onSwitchStepFailed(DeviceMode target, QtTools::Promise<bool> promise,
                                               const std::exception_ptr& error)
{
    std::string reason = "unknown error";
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception& exception) {
        reason = exception.what();
    } catch (...) {
    }
    LOG_ERROR << "Failed to switch mode, mode=" << target << ": " << reason.c_str();
    // A promise that is already answered is left as it is; an unanswered one is canceled.
    if (!promise.future().isFinished())
        promise.cancel();
    // The queue must not stay blocked behind a switch that cannot end.
    q->setSwitchModeInProcessing(false);
    // Lets a request queued behind the failed switch start at once.
    q->checkSetModeRequests();
}

void ModeControllerPrivate::enterResetMode(DeviceMode target)
{
    // biquadsMode is updated too, so a later initialisation or switch starts from this mode.
    mode = target;
    biquadsMode = target;
    if (target == ModeController::Advance)
        advanceSubcontroller->enableProperties();
    else if (target == ModeController::SoundId)
        soundIdSubcontroller->enableProperties();
    Q_EMIT q->modeChanged();
}
