// The device settings record of ModeController: one part per subcontroller.

#include "modecontroller_p.h"

#include <futures/futureconverter.h>
#include <futures/futuresmerge.h>
#include <futures/onfinished.h>
#include <futures/readyfuture.h>

#include <QJsonObject>
#include <QList>

#include <optional>

namespace {

// A part that fails is reported in the joined list, so the merge waits for
// every part instead of giving up at the first.
constexpr auto NeverCancel = static_cast<QtTools::CancellationBehavior>(-1);

using Keys = ModeController::JsonKeysVocabulary;

} // namespace

// The parts are matched by position to four keys, in the order that unpack builds its futures. A
// present part adds its texts, possibly none; a missing part, whose future gave no result, adds a
// line naming its key. Example: [[], none, ["e"], []] gives ["<backplate key> settings haven't
// been applied", "e"].
QStringList ModeControllerPrivate::joinedTexts(const QList<std::optional<QStringList>>& parts)
{
    static const QString* const keys[] = {&Keys::crossKey, &Keys::backplateKey, &Keys::advanceKey,
                                          &Keys::soundIdKey};
    QStringList texts;
    for (int i = 0; i < parts.size(); ++i) {
        if (parts.at(i))
            texts += *parts.at(i);
        else
            texts += *keys[i] + QStringLiteral(" settings haven't been applied");
    }
    return texts;
}

// Without the mode features the record is an empty object; otherwise it has one entry per
// subcontroller, each under its key.
QJsonValue ModeController::pack()
{
    QJsonObject record;
    if (!d->hasFeatures())
        return record;
    record.insert(Keys::crossKey, d->crossSubcontroller->pack());
    record.insert(Keys::backplateKey, d->bpSubcontroller->pack());
    record.insert(Keys::advanceKey, d->advanceSubcontroller->pack());
    record.insert(Keys::soundIdKey, d->soundIdSubcontroller->pack());
    return record;
}

// Without features the result is a canceled future, and the processing flag is never raised.
// Otherwise only the chosen mode's properties are enabled, and the other two modes' are disabled,
// before any part is unpacked; the cross part has no such switch.
QFuture<QStringList> ModeController::unpack(const QJsonValue& record, DeviceMode mode)
{
    if (!d->hasFeatures())
        return QtTools::createCanceledFuture<QStringList>();

    setApplySnapshotInProcessing(true);

    if (mode == Advance)
        d->advanceSubcontroller->enableProperties();
    else
        d->advanceSubcontroller->disableProperties();
    if (mode == Backplate)
        d->bpSubcontroller->enableProperties();
    else
        d->bpSubcontroller->disableProperties();
    if (mode == SoundId)
        d->soundIdSubcontroller->enableProperties();
    else
        d->soundIdSubcontroller->disableProperties();

    const QJsonObject parts = record.toObject();
    // A key that is missing from the record hands its subcontroller an undefined value.
    const QList<QFuture<QStringList>> applied{
        d->crossSubcontroller->unpack(parts.value(Keys::crossKey)),
        d->bpSubcontroller->unpack(parts.value(Keys::backplateKey)),
        d->advanceSubcontroller->unpack(parts.value(Keys::advanceKey)),
        d->soundIdSubcontroller->unpack(parts.value(Keys::soundIdKey)),
    };

    const QFuture<QStringList> joined =
        QtTools::convertFuture(this, QtTools::mergeFuturesAll(this, NeverCancel, applied),
                               [](const QList<std::optional<QStringList>>& parts) {
                                   return ModeControllerPrivate::joinedTexts(parts);
                               });
    // The processing flag is lowered when the joined future ends, whether it succeeded or not.
    FutureTools::onFinished(joined, this, [this](const std::optional<QStringList>&) {
        setApplySnapshotInProcessing(false);
    });
    return joined;
}

// This applies the same parts as unpack, but without a future, a mode switch or the processing
// flag.
void ModeController::applyLastSettings(const QJsonValue& record)
{
    if (!d->hasFeatures())
        return;
    const QJsonObject parts = record.toObject();
    d->crossSubcontroller->applyLastSettings(parts.value(Keys::crossKey));
    d->bpSubcontroller->applyLastSettings(parts.value(Keys::backplateKey));
    d->advanceSubcontroller->applyLastSettings(parts.value(Keys::advanceKey));
    d->soundIdSubcontroller->applyLastSettings(parts.value(Keys::soundIdKey));
}

// The change signal is emitted only when the value really changes.
void ModeController::setApplySnapshotInProcessing(bool value)
{
    if (d->applySnapshotInProcessing == value)
        return;
    d->applySnapshotInProcessing = value;
    Q_EMIT applySnapshotInProcessingChanged();
}
