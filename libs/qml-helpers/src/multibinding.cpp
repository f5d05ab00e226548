/*
 * Keeps one value in step across the group's child MultibindingItem endpoints. When the component
 * completes, each endpoint's changed, needSync and triggered signals are connected to the group.
 * onChanged reads a changed endpoint, stores its value and has sync() write it into every
 * endpoint, then emits valueChanged; needSync pushes the stored value into a single endpoint. A
 * change from an endpoint listed in loopbackGuarded starts the guard timer. While it runs, changes
 * from unlisted endpoints are held off, and the last source reported is re-read when it ends.
 */
#include <qml-helpers/multibinding.h>
#include <qml-helpers/multibindingitem.h>

#include <QPointer>
#include <QTimer>
#include <QtQml>

struct Multibinding::Private
{
    // Tracked: an endpoint destroyed during the guard time is not read
    // again at its end.
    QPointer<MultibindingItem> lastSource;
    bool running = true;
    // Set when the group stops, since endpoints are neither read nor written while it is stopped.
    // The first value after that is then stored and synced even if it equals the stored one.
    bool forceNext = false;
    QVariant value;
    bool syncing = false;
    QList<QObject*> loopbackGuarded;
    int loopbackGuardMs = 0;
    QTimer* guardTimer = nullptr; // owned by the group as its child
};

Multibinding::Multibinding(QQuickItem* parent)
    : QQuickItem(parent)
    , d(std::make_unique<Private>())
{
    d->guardTimer = new QTimer(this);
    d->guardTimer->setSingleShot(true);
    connect(d->guardTimer, &QTimer::timeout, this, &Multibinding::onTimeout);
}

Multibinding::~Multibinding() = default;

bool Multibinding::running() const
{
    return d->running;
}

QVariant Multibinding::value() const
{
    return d->value;
}

QList<QObject*> Multibinding::loopbackGuarded() const
{
    return d->loopbackGuarded;
}

int Multibinding::loopbackGuardMs() const
{
    return d->loopbackGuardMs;
}

void Multibinding::componentComplete()
{
    QQuickItem::componentComplete();
    connectChildren();
}

void Multibinding::connectChildren()
{
    // Connections are made once, here at completion. Each lambda captures its endpoint pointer.
    // Children that are not endpoints get no connections.
    const QList<QQuickItem*> children = childItems();
    if (children.isEmpty())
        return;
    for (QQuickItem* child : children) {
        auto* item = qobject_cast<MultibindingItem*>(child);
        if (!item)
            continue;
        connect(item, &MultibindingItem::changed, this, [this, item] { onChanged(item); });
        connect(item, &MultibindingItem::needSync, this, [this, item] {
            if (d->running)
                item->write(d->value, false);
        });
        connect(item, &MultibindingItem::triggered, this, [this, item] { startGuard(item); });
    }
    // The first endpoint is the source of truth at start.
    if (auto* first = qobject_cast<MultibindingItem*>(children.first())) {
        // initReAttachBehvior leaves a behaviour set explicitly in QML alone. onChanged(first)
        // then seeds the group's value from the first child. If that child is not an endpoint,
        // nothing is seeded.
        first->initReAttachBehvior(MultibindingItem::SyncMultibinding);
        onChanged(first);
    }
}

void Multibinding::onChanged(MultibindingItem* source)
{
    // Writes made by sync() notify synchronously: ignoring them here is
    // what keeps the endpoints from looping.
    if (!d->running || d->syncing)
        return;
    d->lastSource = source;
    emit triggered(source);
    // The endpoint's triggered signal reaches startGuard through the connection made in
    // connectChildren. A guarded source therefore opens its guard window before the check below
    // runs.
    emit source->triggered();

    const auto after = [this, source] {
        emit triggeredAfter(source);
        emit source->triggeredAfter();
    };
    // lastSource was already set above, so a change held off here is the one onTimeout applies
    // when the window closes.
    if (d->guardTimer->isActive() && !d->loopbackGuarded.contains(source)) {
        after();
        return;
    }
    const QVariant v = source->read();
    // An unchanged value stops here unless forceNext is armed; the after signals still fire in
    // every case.
    if (!d->forceNext && v == d->value) {
        after();
        return;
    }
    d->forceNext = false;
    d->value = v;
    if (d->running)
        sync();
    emit valueChanged(d->value);
    after();
}

void Multibinding::sync()
{
    d->syncing = true;
    const QList<QQuickItem*> children = childItems();
    // The source endpoint is written too. writeImpl2 drops a write equal to what an endpoint
    // already reads, which keeps that harmless.
    for (QQuickItem* child : children) {
        auto* item = qobject_cast<MultibindingItem*>(child);
        if (item && !item->queuedWPending())
            item->write(d->value, false);
    }
    d->syncing = false;
}

void Multibinding::startGuard(MultibindingItem* source)
{
    // A zero guard time, a stopped group or an unlisted source opens no window.
    if (d->running && d->loopbackGuardMs != 0 && d->loopbackGuarded.contains(source))
        d->guardTimer->start(d->loopbackGuardMs);
}

void Multibinding::onTimeout()
{
    // The value last reported, even one the guard held off, is taken now.
    if (d->lastSource)
        onChanged(d->lastSource);
}

void Multibinding::onEnabled()
{
    // On restart one endpoint re-drives the group: the first marked SyncMultibinding, or else the
    // first endpoint of all. Its changed signal goes through onChanged, where forceNext makes its
    // value win even if unchanged.
    MultibindingItem* firstItem = nullptr;
    const QList<QQuickItem*> children = childItems();
    for (QQuickItem* child : children) {
        auto* item = qobject_cast<MultibindingItem*>(child);
        if (!item)
            continue;
        if (item->reAttachBehvior() == MultibindingItem::SyncMultibinding) {
            emit item->changed();
            return;
        }
        if (!firstItem)
            firstItem = item;
    }
    if (firstItem)
        emit firstItem->changed();
}

void Multibinding::setRunning(bool running)
{
    if (d->running == running)
        return;
    // Stopping keeps the stored value and only arms forceNext. Starting sets running before
    // onEnabled, because onChanged ignores changes while stopped.
    if (!running) {
        d->running = false;
        d->forceNext = true;
        emit runningChanged(false);
        return;
    }
    d->running = true;
    onEnabled();
    emit runningChanged(true);
}

void Multibinding::setValue(QVariant value)
{
    // Same forceNext rule as onChanged. A value set from QML is synced to the endpoints only while
    // running; otherwise it is just stored.
    if (!d->forceNext && value == d->value)
        return;
    d->forceNext = false;
    d->value = value;
    if (d->running)
        sync();
    emit valueChanged(d->value);
}

void Multibinding::setLoopbackGuarded(QList<QObject*> newLoopbackGuarded)
{
    if (d->loopbackGuarded == newLoopbackGuarded)
        return;
    d->loopbackGuarded = newLoopbackGuarded;
    emit loopbackGuardedChanged(d->loopbackGuarded);
}

void Multibinding::setLoopbackGuardMs(int newLoopbackGuardMs)
{
    if (d->loopbackGuardMs == newLoopbackGuardMs)
        return;
    d->loopbackGuardMs = newLoopbackGuardMs;
    emit loopbackGuardMsChanged(d->loopbackGuardMs);
}

void Multibinding::registerTypes()
{
    qmlRegisterType<Multibinding>("QtTools", 1, 0, "Multibinding");
}
