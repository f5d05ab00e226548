#pragma once

#include <QList>
#include <QQuickItem>
#include <QVariant>

#include <memory>

class MultibindingItem;

// Keeps one value in step across its MultibindingItem children, in every
// direction. The first endpoint is the source of truth at completion; a
// change reported by any endpoint is taken and written to all of them.
// Writes made by the group itself are ignored when they echo back.
class Multibinding : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged)
    Q_PROPERTY(QVariant value READ value WRITE setValue NOTIFY valueChanged)
    Q_PROPERTY(QList<QObject*> loopbackGuarded READ loopbackGuarded WRITE setLoopbackGuarded NOTIFY
                   loopbackGuardedChanged)
    Q_PROPERTY(int loopbackGuardMs READ loopbackGuardMs WRITE setLoopbackGuardMs NOTIFY
                   loopbackGuardMsChanged)
public:
    explicit Multibinding(QQuickItem* parent = nullptr);
    ~Multibinding() override;

    bool running() const;
    QVariant value() const;
    QList<QObject*> loopbackGuarded() const;
    int loopbackGuardMs() const;

    // Writes the group's value into every endpoint without a queued write
    // pending.
    Q_INVOKABLE void sync();

    static void registerTypes();

public slots:
    void setRunning(bool running);
    void setValue(QVariant value);
    void setLoopbackGuarded(QList<QObject*> newLoopbackGuarded);
    void setLoopbackGuardMs(int newLoopbackGuardMs);

signals:
    void triggered(MultibindingItem* source);
    void triggeredAfter(MultibindingItem* source);
    void runningChanged(bool running);
    void valueChanged(QVariant value);
    void loopbackGuardedChanged(QList<QObject*> loopbackGuarded);
    void loopbackGuardMsChanged(int loopbackGuardMs);

protected:
    void componentComplete() override;

private:
    void connectChildren();
    void onChanged(MultibindingItem* source);
    void onEnabled();
    void onTimeout();
    void startGuard(MultibindingItem* source);

    struct Private;
    std::unique_ptr<Private> d;
};
