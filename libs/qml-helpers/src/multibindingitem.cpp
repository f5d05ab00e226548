/*
 * Binds one property, named by object and propertyName, to its parent Multibinding group, or holds
 * the value itself when no property is attached. Reads start at the property's notify signal and
 * pass through changedHandler, an optional delay timer and reportChange, which emits changed
 * directly or queued; read() applies the transformer's readConverter. Writes from the group pass
 * through write or writeByProperty, then scheduleWrite with an optional delay, writeImpl with an
 * optional queued hop, and writeImpl2, which applies writeConverter and writes the property.
 * enableR and enableW gate the two directions, and each can switch after its own on and off
 * delays.
 */
#include <qml-helpers/multibindingitem.h>

#include <qml-helpers/abstracttransformer.h>
#include <qml-helpers/multibinding.h>

#include <QJSValue>
#include <QPointer>
#include <QQmlProperty>
#include <QTimer>
#include <QtQml>

#include <functional>

namespace {

// Equal by Qt's fuzzy rule when either side is floating, as script values
// when both convert to one, else as variants.
bool sameValue(const QVariant& current, const QVariant& next)
{
    const auto isFloating = [](const QVariant& v) {
        return v.userType() == QMetaType::Double || v.userType() == QMetaType::Float;
    };
    // For example, 0.1 + 0.2 and 0.3 compare equal here, though they differ as plain variants.
    if (isFloating(current) || isFloating(next))
        return qFuzzyCompare(current.toDouble(), next.toDouble());
    if (current.canConvert<QJSValue>() && next.canConvert<QJSValue>())
        return current.value<QJSValue>().strictlyEquals(next.value<QJSValue>());
    return current == next;
}

// The four timers are made on first use: endpoints without delays never
// allocate one.
QTimer* ensureTimer(std::unique_ptr<QTimer>& timer, MultibindingItem* context,
                    std::function<void()> onTimeout)
{
    // The timer has no QObject parent: the unique_ptr in Private owns it and deletes it with the
    // item. Using context as the receiver ties the connection to the item's lifetime.
    if (!timer) {
        timer = std::make_unique<QTimer>();
        timer->setSingleShot(true);
        QObject::connect(timer.get(), &QTimer::timeout, context, std::move(onTimeout));
    }
    return timer.get();
}

} // namespace

struct MultibindingItem::Private
{
    // Used while no property is attached. directRead returns it, and writeImpl2 stores the
    // converted value in it.
    QVariant storedValue;
    bool attached = false;
    QPointer<QObject> object;
    QString propertyName;
    ReAttachBehavior reAttachBehvior = SyncNewProperty;
    // Marks a behaviour set explicitly, so that the group's initReAttachBehvior does not override
    // it.
    bool reAttachBehviorSet = false;
    bool enableR = true;
    bool enableW = true;
    bool resyncR = true;
    bool resyncW = true;
    bool queuedR = false;
    bool queuedW = false;
    // Tracked: a destroyed transformer counts as none.
    QPointer<AbstractTransformer> transformer;
    // The read() value taken just before the transformer updates, written back after the update.
    QVariant valueBeforeUpdate;
    // True from the moment a queued write is scheduled until writeImpl2 runs. Multibinding::sync
    // skips the item meanwhile.
    bool queuedWPending = false;
    int delayMsR = 0;
    int delayMsW = 0;
    std::unique_ptr<QTimer> readDelayTimer;
    std::unique_ptr<QTimer> writeDelayTimer;
    // Latest value for the write delay timer; each scheduleWrite overwrites it, so only the last
    // one is written.
    QVariant pendingWrite;
    DelayBehvior delayBehR = RestartTimerOnChange;
    DelayBehvior delayBehW = RestartTimerOnChange;
    int enableRDelayOn = 0;
    int enableRDelayOff = 0;
    int enableWDelayOn = 0;
    int enableWDelayOff = 0;
    std::unique_ptr<QTimer> enableRDelayTimer;
    std::unique_ptr<QTimer> enableWDelayTimer;
    // Target value of a running enable delay timer. setEnableR and setEnableW compare a new
    // request against it to spot a reversal.
    bool pendingEnableR = false;
    bool pendingEnableW = false;
};

MultibindingItem::MultibindingItem(QQuickItem* parent)
    : QQuickItem(parent)
    , d(std::make_unique<Private>())
{
}

MultibindingItem::~MultibindingItem() = default;

// clang-format off
QObject* MultibindingItem::object() const { return d->object; }
QString MultibindingItem::propertyName() const { return d->propertyName; }
AbstractTransformer* MultibindingItem::transformer() const { return d->transformer; }
MultibindingItem::ReAttachBehavior MultibindingItem::reAttachBehvior() const { return d->reAttachBehvior; }
bool MultibindingItem::enableR() const { return d->enableR; }
bool MultibindingItem::enableW() const { return d->enableW; }
int MultibindingItem::enableRDelayOn() const { return d->enableRDelayOn; }
int MultibindingItem::enableRDelayOff() const { return d->enableRDelayOff; }
int MultibindingItem::enableWDelayOn() const { return d->enableWDelayOn; }
int MultibindingItem::enableWDelayOff() const { return d->enableWDelayOff; }
bool MultibindingItem::resyncR() const { return d->resyncR; }
bool MultibindingItem::resyncW() const { return d->resyncW; }
bool MultibindingItem::queuedR() const { return d->queuedR; }
bool MultibindingItem::queuedW() const { return d->queuedW; }
bool MultibindingItem::queuedWPending() const { return d->queuedWPending; }
int MultibindingItem::delayMsR() const { return d->delayMsR; }
int MultibindingItem::delayMsW() const { return d->delayMsW; }
MultibindingItem::DelayBehvior MultibindingItem::delayBehR() const { return d->delayBehR; }
MultibindingItem::DelayBehvior MultibindingItem::delayBehW() const { return d->delayBehW; }
// clang-format on

void MultibindingItem::attachProperty()
{
    // Both object and name are needed. Either setter calls this, so attaching happens once the
    // second of them arrives.
    if (!d->object || d->propertyName.isEmpty())
        return;
    // setObject and setPropertyName call detach() first, which drops this and every other
    // connection from the object, so repeated attaches do not stack handlers.
    connect(d->object, &QObject::destroyed, this, [this] {
        d->object = nullptr;
        d->attached = false;
        emit objectChanged(nullptr);
    });
    // A property without notify signal still attaches: announce() reports
    // its changes by hand.
    const QQmlProperty property(d->object, d->propertyName);
    if (property.hasNotifySignal())
        property.connectNotifySignal(this, SLOT(changedHandler()));
    d->attached = true;
    // With SyncNewProperty the group writes its value into the newly attached property. Otherwise
    // the property's current value is reported to the group.
    if (d->reAttachBehvior == SyncNewProperty)
        emit needSync();
    else
        emit changed();
}

void MultibindingItem::detach()
{
    if (d->object)
        disconnect(d->object, nullptr, this, nullptr);
    d->attached = false;
}

void MultibindingItem::setObject(QObject* object)
{
    if (d->object == object)
        return;
    detach();
    d->object = object;
    attachProperty();
    emit objectChanged(d->object);
}

void MultibindingItem::setPropertyName(QString propertyName)
{
    if (d->propertyName == propertyName)
        return;
    detach();
    d->propertyName = propertyName;
    attachProperty();
    emit propertyNameChanged(d->propertyName);
}

QVariant MultibindingItem::directRead() const
{
    // Raw value, without the transformer; the stored value while detached.
    if (d->attached && d->object)
        return QQmlProperty::read(d->object, d->propertyName);
    return d->storedValue;
}

QVariant MultibindingItem::read() const
{
    const QVariant value = directRead();
    return d->transformer ? d->transformer->readConverter(value) : value;
}

bool MultibindingItem::isReady() const
{
    // Unlike the attached flag, this also checks that the object really has the named property.
    return d->object && !d->propertyName.isEmpty() &&
        QQmlProperty(d->object, d->propertyName).isValid();
}

void MultibindingItem::sync()
{
    // Pull: asks the group to write its value into this endpoint, if the group is running.
    emit needSync();
}

void MultibindingItem::announce()
{
    emit changed();
}

void MultibindingItem::changedHandler()
{
    if (!d->enableR)
        return;
    // Restarting debounces the report. With delayMsR 300 and changes at 0, 200 and 400 ms, one
    // report goes out at 700 ms. DontRestartTimerOnChange reports at 300 and 700 ms instead.
    // Either way the group reads the value current at report time.
    if (d->delayMsR > 0) {
        QTimer* timer = ensureTimer(d->readDelayTimer, this, [this] { changedHandler2(); });
        if (d->delayBehR == DontRestartTimerOnChange && timer->isActive())
            return;
        timer->start(d->delayMsR);
        return;
    }
    reportChange();
}

void MultibindingItem::changedHandler2()
{
    reportChange();
}

void MultibindingItem::reportChange()
{
    // Emitted from the event loop after the current call stack unwinds, so the group reads the
    // property at that later moment.
    if (d->queuedR)
        QMetaObject::invokeMethod(
            this, [this] { emit changed(); }, Qt::QueuedConnection);
    else
        emit changed();
}

void MultibindingItem::write(const QVariant& value, bool force)
{
    // force bypasses enableW here and again in writeImpl2; writeByProperty always forces.
    if (!force && !d->enableW)
        return;
    scheduleWrite(value, force);
}

void MultibindingItem::writeByProperty(const QVariant& value)
{
    scheduleWrite(value, true);
}

void MultibindingItem::scheduleWrite(const QVariant& value, bool force)
{
    if (d->delayMsW <= 0) {
        writeImpl(value, force);
        return;
    }
    // The delayed write takes the latest value and is never forced.
    d->pendingWrite = value;
    QTimer* timer =
        ensureTimer(d->writeDelayTimer, this, [this] { writeImpl(d->pendingWrite, false); });
    // RestartTimerOnChange pushes the write back on every new value. The other behaviour writes
    // once, when the first wait ends, using the last value given.
    if (d->delayBehW == RestartTimerOnChange || !timer->isActive())
        timer->start(d->delayMsW);
}

void MultibindingItem::writeImpl(const QVariant& value, bool force)
{
    if (!d->queuedW) {
        writeImpl2(value, force);
        return;
    }
    // The flag stays set until the queued call runs. The value and force flag are captured by copy
    // for that call.
    setQueuedWPending(true);
    QMetaObject::invokeMethod(
        this, [this, value, force] { writeImpl2(value, force); }, Qt::QueuedConnection);
}

void MultibindingItem::writeImpl2(const QVariant& value, bool force)
{
    setQueuedWPending(false);
    // Checked again when the write actually runs, because a delay or a queued hop may have let
    // enableW or the group's running state change meanwhile.
    if (!force && (!d->enableW || !groupRunning()))
        return;
    // A value the endpoint already shows, compared after readConverter, is not written again. With
    // reading disabled no comparison is made.
    if (d->enableR && sameValue(read(), value))
        return;
    // writeConverter receives both the new value and the property's current raw value.
    const QVariant raw =
        d->transformer ? d->transformer->writeConverter(value, directRead()) : value;
    // Detached: the converted value is stored and then reported through changedHandler, so it
    // meets the same enableR and delay rules a notify signal would.
    if (!d->attached || !d->object) {
        d->storedValue = raw;
        changedHandler();
        return;
    }
    QQmlProperty::write(d->object, d->propertyName, raw);
}

bool MultibindingItem::groupRunning() const
{
    // An endpoint outside a group has no group to run it.
    const auto* group = qobject_cast<const Multibinding*>(parent());
    return group && group->running();
}

void MultibindingItem::setTransformer(AbstractTransformer* transformer)
{
    if (d->transformer == transformer)
        return;
    // The shown value is captured through the old transformer before the swap; nothing is captured
    // when the property is not ready.
    const bool ready = isReady();
    QVariant shown;
    if (ready) {
        shown = directRead();
        if (d->transformer)
            shown = d->transformer->readConverter(shown);
    }
    if (d->transformer)
        disconnect(d->transformer, nullptr, this, nullptr);
    d->transformer = transformer;
    if (transformer) {
        connect(transformer, &AbstractTransformer::beforeTransformerUpdated, this,
                &MultibindingItem::onBeforeTransformerUpdated);
        connect(transformer, &AbstractTransformer::afterTransformerUpdated, this,
                &MultibindingItem::onAfterTransformerUpdated);
        connect(transformer, &QObject::destroyed, this, [this] {
            d->transformer = nullptr;
            emit transformerChanged(nullptr);
        });
    }
    // The property is rewritten to show, through the new transformer, what
    // it showed before.
    if (ready && d->enableW)
        scheduleWrite(shown, false);
    emit transformerChanged(d->transformer);
}

void MultibindingItem::onBeforeTransformerUpdated()
{
    // read() still uses the transformer in its old state. onAfterTransformerUpdated writes that
    // value back through the updated transformer, so the shown value stays the same.
    if (isReady())
        d->valueBeforeUpdate = read();
}

void MultibindingItem::onAfterTransformerUpdated()
{
    if (isReady() && d->enableW)
        scheduleWrite(d->valueBeforeUpdate, false);
}

void MultibindingItem::setReAttachBehvior(ReAttachBehavior reAttachBehvior)
{
    // Set before the equality check, so even setting the default value marks the behaviour as
    // explicit.
    d->reAttachBehviorSet = true;
    if (d->reAttachBehvior == reAttachBehvior)
        return;
    d->reAttachBehvior = reAttachBehvior;
    emit reAttachBehviorChanged(d->reAttachBehvior);
}

void MultibindingItem::initReAttachBehvior(ReAttachBehavior reAttachBehvior)
{
    if (d->reAttachBehviorSet)
        return;
    setReAttachBehvior(reAttachBehvior);
}

void MultibindingItem::setEnableR(bool enableR)
{
    // A request opposite to a pending one stops its timer and is scheduled with its own
    // direction's delay. With enableRDelayOff 500, setEnableR(false) then setEnableR(true) within
    // 500 ms cancels the switch-off, and with enableRDelayOn 0 applies true at once.
    if (d->enableRDelayTimer && d->enableRDelayTimer->isActive()) {
        if (d->pendingEnableR == enableR)
            return;
        d->enableRDelayTimer->stop();
    } else if (d->enableR == enableR) {
        return;
    }
    const int delay = enableR ? d->enableRDelayOn : d->enableRDelayOff;
    if (delay == 0) {
        applyEnableR(enableR);
        return;
    }
    d->pendingEnableR = enableR;
    ensureTimer(d->enableRDelayTimer, this, [this] {
        applyEnableR(d->pendingEnableR);
    })->start(delay);
}

void MultibindingItem::setEnableW(bool enableW)
{
    if (d->enableWDelayTimer && d->enableWDelayTimer->isActive()) {
        if (d->pendingEnableW == enableW)
            return;
        d->enableWDelayTimer->stop();
    } else if (d->enableW == enableW) {
        return;
    }
    const int delay = enableW ? d->enableWDelayOn : d->enableWDelayOff;
    if (delay == 0) {
        applyEnableW(enableW);
        return;
    }
    d->pendingEnableW = enableW;
    ensureTimer(d->enableWDelayTimer, this, [this] {
        applyEnableW(d->pendingEnableW);
    })->start(delay);
}

void MultibindingItem::setEnableRImpl(bool enableR)
{
    applyEnableR(enableR);
}

void MultibindingItem::setEnableWImpl(bool enableW)
{
    applyEnableW(enableW);
}

void MultibindingItem::applyEnableR(bool enableR)
{
    d->enableR = enableR;
    emit enableRChanged(enableR);
    // On re-enable, resyncR reports the property's current value to the group through
    // changedHandler and its delay.
    if (enableR && d->resyncR)
        changedHandler();
}

void MultibindingItem::applyEnableW(bool enableW)
{
    d->enableW = enableW;
    emit enableWChanged(enableW);
    // On re-enable, resyncW asks the group to write its value into this endpoint.
    if (enableW && d->resyncW)
        emit needSync();
}

// Plain stored settings with a change signal and no other effect. New delays and modes apply from
// the next change or write, and a timer already running is not restarted.
#define TESSEL_PLAIN_SETTER(Setter, field, Type) \
    void MultibindingItem::Setter(Type value)    \
    {                                            \
        if (d->field == value)                   \
            return;                              \
        d->field = value;                        \
        emit field##Changed(d->field);           \
    }

TESSEL_PLAIN_SETTER(setEnableRDelayOn, enableRDelayOn, int)
TESSEL_PLAIN_SETTER(setEnableRDelayOff, enableRDelayOff, int)
TESSEL_PLAIN_SETTER(setEnableWDelayOn, enableWDelayOn, int)
TESSEL_PLAIN_SETTER(setEnableWDelayOff, enableWDelayOff, int)
TESSEL_PLAIN_SETTER(setResyncR, resyncR, bool)
TESSEL_PLAIN_SETTER(setResyncW, resyncW, bool)
TESSEL_PLAIN_SETTER(setQueuedR, queuedR, bool)
TESSEL_PLAIN_SETTER(setQueuedW, queuedW, bool)
TESSEL_PLAIN_SETTER(setQueuedWPending, queuedWPending, bool)
TESSEL_PLAIN_SETTER(setDelayMsR, delayMsR, int)
TESSEL_PLAIN_SETTER(setDelayMsW, delayMsW, int)
TESSEL_PLAIN_SETTER(setDelayBehR, delayBehR, DelayBehvior)
TESSEL_PLAIN_SETTER(setDelayBehW, delayBehW, DelayBehvior)

#undef TESSEL_PLAIN_SETTER

void MultibindingItem::registerTypes()
{
    // The enums are registered by name so they can travel through queued signal connections and
    // QML.
    qRegisterMetaType<MultibindingItem::ReAttachBehavior>("ReAttachBehavior");
    qRegisterMetaType<MultibindingItem::DelayBehvior>("DelayBehvior");
    qmlRegisterType<MultibindingItem>("QtTools", 1, 0, "MultibindingItem");
}
