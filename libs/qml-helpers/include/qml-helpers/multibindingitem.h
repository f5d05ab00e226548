/*
 * Declares one endpoint of a Multibinding group, a QQuickItem whose value property is the group's
 * view of one object property: reads go to read(), assignments to writeByProperty, and changed is
 * the notify signal. Each direction, marked by the R and W suffixes, has its own switch, on and
 * off delays, resync flag, queueing, delay time and delay behaviour. Each of these is a QML
 * property with its own change signal. All state sits in a Private struct behind a pointer, so the
 * header exposes no fields.
 */
#pragma once

#include <QQuickItem>
#include <QVariant>

#include <memory>

// Held only by pointer here, so a forward declaration is enough; code that calls the transformer
// needs its full header.
class AbstractTransformer;

// One endpoint of a Multibinding group: one property of one object, with
// switches, delays and queueing for each direction and an optional
// transformer between the property and the group's value. Must be a
// direct child of its group.
class MultibindingItem : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(QObject* object READ object WRITE setObject NOTIFY objectChanged)
    Q_PROPERTY(
        QString propertyName READ propertyName WRITE setPropertyName NOTIFY propertyNameChanged)
    Q_PROPERTY(QVariant value READ read WRITE writeByProperty NOTIFY changed)
    Q_PROPERTY(AbstractTransformer* transformer READ transformer WRITE setTransformer NOTIFY
                   transformerChanged)
    Q_PROPERTY(ReAttachBehavior reAttachBehvior READ reAttachBehvior WRITE setReAttachBehvior NOTIFY
                   reAttachBehviorChanged)
    Q_PROPERTY(bool enableR READ enableR WRITE setEnableR NOTIFY enableRChanged)
    Q_PROPERTY(bool enableW READ enableW WRITE setEnableW NOTIFY enableWChanged)
    Q_PROPERTY(
        int enableRDelayOn READ enableRDelayOn WRITE setEnableRDelayOn NOTIFY enableRDelayOnChanged)
    Q_PROPERTY(int enableRDelayOff READ enableRDelayOff WRITE setEnableRDelayOff NOTIFY
                   enableRDelayOffChanged)
    Q_PROPERTY(
        int enableWDelayOn READ enableWDelayOn WRITE setEnableWDelayOn NOTIFY enableWDelayOnChanged)
    Q_PROPERTY(int enableWDelayOff READ enableWDelayOff WRITE setEnableWDelayOff NOTIFY
                   enableWDelayOffChanged)
    Q_PROPERTY(bool resyncR READ resyncR WRITE setResyncR NOTIFY resyncRChanged)
    Q_PROPERTY(bool resyncW READ resyncW WRITE setResyncW NOTIFY resyncWChanged)
    Q_PROPERTY(bool queuedR READ queuedR WRITE setQueuedR NOTIFY queuedRChanged)
    Q_PROPERTY(bool queuedW READ queuedW WRITE setQueuedW NOTIFY queuedWChanged)
    Q_PROPERTY(bool queuedWPending READ queuedWPending NOTIFY queuedWPendingChanged)
    Q_PROPERTY(int delayMsR READ delayMsR WRITE setDelayMsR NOTIFY delayMsRChanged)
    Q_PROPERTY(int delayMsW READ delayMsW WRITE setDelayMsW NOTIFY delayMsWChanged)
    Q_PROPERTY(DelayBehvior delayBehR READ delayBehR WRITE setDelayBehR NOTIFY delayBehRChanged)
    Q_PROPERTY(DelayBehvior delayBehW READ delayBehW WRITE setDelayBehW NOTIFY delayBehWChanged)
public:
    // Read through reAttachBehvior; decides, when a new property gets attached, whether the
    // group's value or the new property's value survives.
    enum ReAttachBehavior {
        SyncNewProperty = 0,  // the group writes its value into the new property
        SyncMultibinding = 1, // the group takes the new property's value
    };
    // Registers the enum with the meta-object system, so QML can name its values and the
    // reAttachBehvior property can carry it.
    Q_ENUM(ReAttachBehavior)

    enum DelayBehvior {
        RestartTimerOnChange = 0,     // act once events stopped for the whole delay
        DontRestartTimerOnChange = 1, // act once per delay, with the latest value
    };
    // Lets QML set delayBehR and delayBehW by the value names above.
    Q_ENUM(DelayBehvior)

    explicit MultibindingItem(QQuickItem* parent = nullptr);
    // Declared here and defined where Private is complete, because the unique_ptr member can only
    // destroy a complete type.
    ~MultibindingItem() override;

    QObject* object() const;
    QString propertyName() const;
    AbstractTransformer* transformer() const;
    ReAttachBehavior reAttachBehvior() const;
    bool enableR() const;
    bool enableW() const;
    int enableRDelayOn() const;
    int enableRDelayOff() const;
    int enableWDelayOn() const;
    int enableWDelayOff() const;
    bool resyncR() const;
    bool resyncW() const;
    bool queuedR() const;
    bool queuedW() const;
    // Read-only as a property; while it is true, Multibinding::sync leaves this endpoint out.
    bool queuedWPending() const;
    int delayMsR() const;
    int delayMsW() const;
    DelayBehvior delayBehR() const;
    DelayBehvior delayBehW() const;

    // The property's value through the transformer; the stored value while
    // no property is attached.
    QVariant read() const;
    void write(const QVariant& value, bool force);
    bool isReady() const;

    Q_INVOKABLE void sync();
    Q_INVOKABLE void announce();

    static void registerTypes();

public slots:
    void setObject(QObject* object);
    void setPropertyName(QString propertyName);
    void setTransformer(AbstractTransformer* transformer);
    void setReAttachBehvior(ReAttachBehavior reAttachBehvior);
    void setEnableR(bool enableR);
    void setEnableW(bool enableW);
    void setEnableRDelayOn(int enableRDelayOn);
    void setEnableRDelayOff(int enableRDelayOff);
    void setEnableWDelayOn(int enableWDelayOn);
    void setEnableWDelayOff(int enableWDelayOff);
    void setResyncR(bool resyncR);
    void setResyncW(bool resyncW);
    void setQueuedR(bool queuedR);
    void setQueuedW(bool queuedW);
    // The queuedWPending property has no WRITE, so QML cannot assign it, but this public slot can
    // still be called or connected to.
    void setQueuedWPending(bool queuedWPending);
    void setDelayMsR(int delayMsR);
    void setDelayMsW(int delayMsW);
    void setDelayBehR(DelayBehvior delayBehR);
    void setDelayBehW(DelayBehvior delayBehW);
    void setEnableRImpl(bool enableR);
    void setEnableWImpl(bool enableW);
    void initReAttachBehvior(ReAttachBehavior reAttachBehvior);

signals:
    // Notify signal of the value property, so QML bindings on value are re-evaluated whenever it
    // is emitted.
    void changed();
    void needSync();
    void triggered();
    void triggeredAfter();
    void objectChanged(QObject* object);
    void propertyNameChanged(QString propertyName);
    void transformerChanged(AbstractTransformer* transformer);
    void reAttachBehviorChanged(ReAttachBehavior reAttachBehvior);
    void enableRChanged(bool enableR);
    void enableWChanged(bool enableW);
    void resyncRChanged(bool resyncR);
    void resyncWChanged(bool resyncW);
    void queuedRChanged(bool queuedR);
    void queuedWChanged(bool queuedW);
    void queuedWPendingChanged(bool queuedWPending);
    void delayMsRChanged(int delayMsR);
    void delayMsWChanged(int delayMsW);
    void delayBehRChanged(DelayBehvior delayBehR);
    void delayBehWChanged(DelayBehvior delayBehW);
    void enableRDelayOnChanged(int enableRDelayOn);
    void enableRDelayOffChanged(int enableRDelayOff);
    void enableWDelayOnChanged(int enableWDelayOn);
    void enableWDelayOffChanged(int enableWDelayOff);

private slots:
    void changedHandler();
    void changedHandler2();

private:
    void attachProperty();
    void detach();
    QVariant directRead() const;
    // Target of the value property's WRITE, so an assignment to value from QML arrives here rather
    // than at write().
    void writeByProperty(const QVariant& value);
    void scheduleWrite(const QVariant& value, bool force);
    void writeImpl(const QVariant& value, bool force);
    void writeImpl2(const QVariant& value, bool force);
    void reportChange();
    void applyEnableR(bool enableR);
    void applyEnableW(bool enableW);
    bool groupRunning() const;
    void onBeforeTransformerUpdated();
    void onAfterTransformerUpdated();

    // Opaque state behind d; its layout can change without recompiling code that includes this
    // header.
    struct Private;
    std::unique_ptr<Private> d;
};
