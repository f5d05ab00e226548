/*
 * Emulates a four-band equaliser of integer levels: bass, desk, presence and treble. Reads answer
 * through Answers::read. Each write queues its level per band and applies it in a delayed
 * callback, which emits that band's done signal and saves all four levels. The levels are stored
 * as four big-endian 32-bit numbers in one byte array and are loaded once at construction.
 */
#include <L03-features/emulated/embpeq.h>
#include <L03-features/emulated/emsettings.h>

#include "emanswers_p.h"

#include <logging/log.h>

#include <QByteArray>
#include <QDataStream>
#include <QQueue>

#include <array>

LOG_MODULE("DF_EmBaseEQ")

namespace EmDeviceFeatures {

namespace {

enum Band { Bass, Desk, Presence, Treble, BandCount };

// Four qint32 of 4 bytes each gives 16 bytes; load() ignores a stored array of any other size.
constexpr int StoredSize = BandCount * 4;

} // namespace

class EmBPEQ::Private
{
public:
    // current is what reads report. pending holds the levels of writes not yet applied, oldest
    // first, and each band has its own queue so writes to different bands never take each other's
    // values.
    struct Level
    {
        qint32 current = 0;
        QQueue<qint32> pending;
    };

    std::array<Level, BandCount> levels;

    QFuture<int> read(EmBPEQ* q, Band band)
    {
        return Answers::read(q, q->immediateAnswer(),
                             [q, band] { return int(q->d->levels[band].current); });
    }

    // done points to the band's setter-done signal, which fires with the applied level after the
    // promise has finished.
    QFuture<bool> write(EmBPEQ* q, Band band, int level, void (EmBPEQ::*done)(int))
    {
        levels[band].pending.enqueue(level);
        return Answers::write(q, [q, band, done](QtTools::Promise<bool>& promise) {
            Level& target = q->d->levels[band];
            const qint32 applied = target.pending.dequeue();
            LOG_DEBUG << "Applied level: " << applied;
            target.current = applied;
            promise.finish(true);
            Q_EMIT(q->*done)(applied);
            q->save();
        });
    }
};

EmBPEQ::EmBPEQ(const std::shared_ptr<LumoWrapper>& wrapper, const UidType& uid,
               const std::shared_ptr<EmSettings>& settings)
    : IBPEQ(wrapper, uid)
    , EmFeaturesBase(settings, uid, GetNames().constLast())
    , d(new Private)
{
    load();
}

EmBPEQ::~EmBPEQ() = default;

QStringList EmBPEQ::GetNames()
{
    return {QStringLiteral("IBPEQ"), QStringLiteral("EmBPEQ")};
}

QStringList EmBPEQ::names() const
{
    return GetNames();
}

QFuture<int> EmBPEQ::getBass()
{
    return d->read(this, Bass);
}

QFuture<bool> EmBPEQ::setBass(int level)
{
    return d->write(this, Bass, level, &EmBPEQ::bassSetterDone);
}

QFuture<int> EmBPEQ::getDesk()
{
    return d->read(this, Desk);
}

QFuture<bool> EmBPEQ::setDesk(int level)
{
    return d->write(this, Desk, level, &EmBPEQ::deskSetterDone);
}

QFuture<int> EmBPEQ::getPresence()
{
    return d->read(this, Presence);
}

QFuture<bool> EmBPEQ::setPresence(int level)
{
    return d->write(this, Presence, level, &EmBPEQ::presenceSetterDone);
}

QFuture<int> EmBPEQ::getTreble()
{
    return d->read(this, Treble);
}

QFuture<bool> EmBPEQ::setTreble(int level)
{
    return d->write(this, Treble, level, &EmBPEQ::trebleSetterDone);
}

void EmBPEQ::save()
{
    QByteArray stored;
    QDataStream stream(&stored, QIODevice::WriteOnly);
    // Byte order is set to big endian here and in load(); the two must match for stored levels to
    // read back.
    stream.setByteOrder(QDataStream::BigEndian);
    for (const Private::Level& level : d->levels)
        stream << level.current;
    EmFeaturesBase::settings()->save(stored);
}

void EmBPEQ::load()
{
    const QVariant stored = EmFeaturesBase::settings()->load();
    // Only a byte array of exactly StoredSize is read; otherwise every level stays 0 and no signal
    // fires.
    if (stored.userType() != QMetaType::QByteArray)
        return;
    const QByteArray bytes = stored.toByteArray();
    if (bytes.size() != StoredSize)
        return;

    QDataStream stream(bytes);
    stream.setByteOrder(QDataStream::BigEndian);
    for (Private::Level& level : d->levels)
        stream >> level.current;

    // After a load all four change signals fire, including for levels that are 0.
    Q_EMIT bassChanged(d->levels[Bass].current);
    Q_EMIT deskChanged(d->levels[Desk].current);
    Q_EMIT presenceChanged(d->levels[Presence].current);
    Q_EMIT trebleChanged(d->levels[Treble].current);
}

} // namespace EmDeviceFeatures
