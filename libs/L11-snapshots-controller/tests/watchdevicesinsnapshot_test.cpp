/*
 * Checks, through its three signals, when a WatchDevicesInSnapshot ends. Each test builds a
 * snapshot of device uids with naming() and gives the watch a row model: either the fixture's
 * device model or a bare QStandardItemModel whose uid role is named "uid". It then calls start()
 * with a timeout in milliseconds, changes the model or joins devices, and counts allDevicesReady,
 * timeout and finished. Each test waits for or checks one finished signal, and that signal comes
 * with either allDevicesReady or timeout.
 */
#include "snapshotstest.h"

#include <L11-snapshots-controller/watchdevicesinsnapshot.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QStandardItemModel>

namespace snapshots_test {
namespace {

const char* const uidA = "00000000000000a100000000000000a1";
const char* const uidB = "00000000000000b200000000000000b2";

// Builds the snapshot JSON the watch reads: one DeviceConfigs entry per uid, in order and with
// duplicates kept, each with an empty DeviceSnapshot. An empty list gives a snapshot with nothing
// to wait for.
QJsonValue naming(const QStringList& uids)
{
    QJsonArray devices;
    for (const QString& uid : uids)
        devices.append(QJsonObject{{"DeviceUid", uid}, {"DeviceSnapshot", QJsonObject()}});
    return QJsonObject{{"SysteConfig", QJsonValue()}, {"DeviceConfigs", devices}};
}

class WatchTest : public SnapshotsTest
{
protected:
    // The spies are attached right after construction and before start(), because the tests expect
    // signals emitted inside start() itself to be counted.
    struct Spies
    {
        explicit Spies(velt::WatchDevicesInSnapshot& watch)
            : ready(&watch, &velt::WatchDevicesInSnapshot::allDevicesReady)
            , timeout(&watch, &velt::WatchDevicesInSnapshot::timeout)
            , finished(&watch, &velt::WatchDevicesInSnapshot::finished)
        {
        }
        QSignalSpy ready;
        QSignalSpy timeout;
        QSignalSpy finished;
    };
};

TEST_F(WatchTest, NothingToWaitForFinishesInStart)
{
    // An empty object, a snapshot with no devices, a plain string and a null value. None of them
    // lists a uid, so each must end within start() itself.
    const QJsonValue snapshots[] = {QJsonObject(), naming({}), QJsonValue(QStringLiteral("text")),
                                    QJsonValue()};
    for (const QJsonValue& snapshot : snapshots) {
        // Cleared each round so that the logged() checks below see only this round's watch.
        log.clear();
        velt::WatchDevicesInSnapshot watch(system.devicesModel, snapshot, 10ms);
        Spies spies(watch);
        watch.start(50);
        EXPECT_EQ(spies.ready.count(), 1);
        EXPECT_EQ(spies.finished.count(), 1);
        // This wait is twice the 50 ms timeout given to start(), so a timer still running would
        // have fired and added a timeout or a second finished.
        QTest::qWait(100);
        EXPECT_EQ(spies.timeout.count(), 0);
        EXPECT_EQ(spies.finished.count(), 1);
        EXPECT_TRUE(logged("WatchDevicesInSnapshot", "ALL DEVICES READY"));
        EXPECT_FALSE(logged("WatchDevicesInSnapshot", "TIMEOUT"));
    }
}

TEST_F(WatchTest, ListedAndReadyFinishesInStart)
{
    join(uidA);
    // The same loudspeaker twice is waited for once.
    velt::WatchDevicesInSnapshot watch(system.devicesModel, naming({uidA, uidA}), 10ms);
    Spies spies(watch);
    watch.start(5000);
    EXPECT_EQ(spies.ready.count(), 1);
    EXPECT_EQ(spies.finished.count(), 1);
}

TEST_F(WatchTest, ReadyLater)
{
    velt::WatchDevicesInSnapshot watch(system.devicesModel, naming({uidA, uidB}), 10ms);
    Spies spies(watch);
    watch.start(20000);
    join(uidA);
    // With only uidA joined, the watch must still be waiting after 50 ms.
    QTest::qWait(50);
    EXPECT_EQ(spies.finished.count(), 0);
    join(uidB);
    ASSERT_TRUE(waitFor([&] { return spies.finished.count() == 1; }));
    EXPECT_EQ(spies.ready.count(), 1);
    EXPECT_EQ(spies.timeout.count(), 0);
}

TEST_F(WatchTest, NeverListedTimesOut)
{
    velt::WatchDevicesInSnapshot watch(system.devicesModel, naming({uidA}), 10ms);
    Spies spies(watch);
    // uidA is never joined before the 100 ms run out.
    watch.start(100);
    ASSERT_TRUE(waitFor([&] { return spies.finished.count() == 1; }));
    EXPECT_EQ(spies.timeout.count(), 1);
    EXPECT_EQ(spies.ready.count(), 0);
    EXPECT_TRUE(logged("WatchDevicesInSnapshot", "TIMEOUT"));
    // Nothing is tested after the end.
    join(uidA);
    QTest::qWait(50);
    EXPECT_EQ(spies.ready.count(), 0);
    EXPECT_EQ(spies.finished.count(), 1);
}

TEST_F(WatchTest, RemovedRowStaysSeen)
{
    QStandardItemModel rows;
    // The watch looks for the uid under this role name; ModelWithoutUidRoleTimesOut shows that
    // without it the uid is not found.
    rows.setItemRoleNames({{Qt::UserRole + 3, "uid"}});
    velt::WatchDevicesInSnapshot watch(rows, naming({uidA}), 10ms);
    Spies spies(watch);
    watch.start(20000);
    auto* row = new QStandardItem;
    row->setData(UidType::fromString(QString::fromLatin1(uidA)).toVariant(), Qt::UserRole + 3);
    rows.appendRow(row);
    // The row is gone before the wait, yet the test expects the uid to count as listed once the
    // device is added below.
    rows.removeRow(0);
    QTest::qWait(50);
    EXPECT_EQ(spies.finished.count(), 0);
    // Listed once, then ready in the device list: enough.
    system.add(uidA, false);
    ASSERT_TRUE(waitFor([&] { return spies.finished.count() == 1; }));
    EXPECT_EQ(spies.ready.count(), 1);
}

TEST_F(WatchTest, InsertedRangeWithFirstAfterLastIsIgnored)
{
    system.add(uidA, false);
    QStandardItemModel rows;
    rows.setItemRoleNames({{Qt::UserRole + 3, "uid"}});
    velt::WatchDevicesInSnapshot watch(rows, naming({uidA}), 10ms);
    Spies spies(watch);
    watch.start(20000);
    // Two rows the watch has not been told of, the second one the
    // snapshot's loudspeaker, which is ready.
    rows.blockSignals(true);
    for (const char* uid : {uidB, uidA}) {
        auto* row = new QStandardItem;
        row->setData(UidType::fromString(QString::fromLatin1(uid)).toVariant(), Qt::UserRole + 3);
        rows.appendRow(row);
    }
    rows.blockSignals(false);
    const auto announce = [&](int first, int last) {
        ASSERT_TRUE(QMetaObject::invokeMethod(&rows, "rowsInserted", Qt::DirectConnection,
                                              Q_ARG(QModelIndex, QModelIndex()), Q_ARG(int, first),
                                              Q_ARG(int, last)));
    };

    // A first of 1 after a last of 0 is an empty range, so nothing may be read. With the 20 s
    // timeout, nothing may end either.
    announce(1, 0);
    QTest::qWait(50);
    EXPECT_EQ(spies.finished.count(), 0);
    EXPECT_EQ(spies.timeout.count(), 0);

    // The same rows in order are read, and the loudspeaker is found.
    announce(0, 1);
    EXPECT_EQ(spies.ready.count(), 1);
    EXPECT_EQ(spies.finished.count(), 1);
}

TEST_F(WatchTest, ModelWithoutUidRoleTimesOut)
{
    join(uidA);
    QStandardItemModel rows;
    // The uid is only the item's display text and no role is named "uid". Even though uidA was
    // joined, the watch can only time out.
    rows.appendRow(new QStandardItem(QString::fromLatin1(uidA)));
    velt::WatchDevicesInSnapshot watch(rows, naming({uidA}), 10ms);
    Spies spies(watch);
    watch.start(80);
    ASSERT_TRUE(waitFor([&] { return spies.finished.count() == 1; }));
    EXPECT_EQ(spies.timeout.count(), 1);
}

} // namespace
} // namespace snapshots_test
