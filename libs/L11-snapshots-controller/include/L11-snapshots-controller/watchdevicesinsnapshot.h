#pragma once

#include <L01-base-types/uidtype.h>

#include <QJsonValue>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <chrono>

class QAbstractItemModel;

namespace velt {

// Waits, once, for the loudspeakers a system snapshot names: finished() comes
// when every one of them is listed in the model and ready, or when the
// time-out passes first.
class WatchDevicesInSnapshot : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds defaultPollInterval{400};

    // model must outlive the watch. Starts nothing.
    WatchDevicesInSnapshot(QAbstractItemModel& model, QJsonValue snapshot,
                           std::chrono::milliseconds pollInterval = defaultPollInterval);
    ~WatchDevicesInSnapshot() override;

    // Call once.
    void start(int timeoutMs);

Q_SIGNALS:
    void allDevicesReady();
    void timeout();
    // Exactly once, after either of the two above.
    void finished();

private:
    void verifyIfDevicesReady();
    void addDevicesInRange(QAbstractItemModel& model, int first, int last);
    void finish();

    QAbstractItemModel& m_model;
    QSet<UidType> m_snapshotUids;
    // Only grows: a removed row's uid stays.
    QSet<UidType> m_seenUids;
    QTimer m_timeoutTimer;
    QTimer m_pollTimer;
    const std::chrono::milliseconds m_pollInterval;
};

} // namespace velt
