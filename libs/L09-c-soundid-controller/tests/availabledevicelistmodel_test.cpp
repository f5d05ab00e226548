/*
 * Tests AvailableDeviceListModel against the system's list of online, ready, up-to-date
 * loudspeakers. The model mirrors that list one row lower, behind a leading "Not selected" row.
 * The Loudspeakers fixture supplies the source list. The helpers turn QSignalSpy records into
 * (first, last) row pairs, so the model's insert, remove and dataChanged signals can be compared
 * with the source's, shifted by one. The tests cover the placeholder row's data, rows moving with
 * the source, which writes setData accepts and forwards, and resets passed on one for one.
 */
#include "audiosystemtest.h"

#include <L09-c-soundid-controller/availabledevicelistmodel.h>

#include <L04-subcontroller-base/devicecommonsettingssubcontroller.h>

#include <QSignalSpy>

#include <gmock/gmock.h>

namespace {

using namespace audiosystem_test;

// key() returns -1 for a name the model lacks, so a test can skip an optional role such as
// internalId.
int roleNamed(const QAbstractItemModel& model, const QByteArray& name)
{
    return model.roleNames().key(name, -1);
}

// Each signal's first and last row, as a model reports them.
std::vector<std::pair<int, int>> rangesOf(const QSignalSpy& spy, int firstArgument)
{
    std::vector<std::pair<int, int>> ranges;
    // Row signals carry (parent, first, last), so the rows are arguments 1 and 2. dataChanged
    // carries (topLeft, bottomRight, roles), so its rows come from the two model indexes at
    // arguments 0 and 1.
    for (const QList<QVariant>& signal : spy) {
        if (firstArgument == 0)
            ranges.emplace_back(signal[0].toModelIndex().row(), signal[1].toModelIndex().row());
        else
            ranges.emplace_back(signal[1].toInt(), signal[2].toInt());
    }
    return ranges;
}

// Both ends move down by one because model row 0 is the placeholder. For example, source rows (0,
// 1) appear as model rows (1, 2).
std::vector<std::pair<int, int>> shifted(std::vector<std::pair<int, int>> ranges)
{
    for (auto& [first, last] : ranges) {
        ++first;
        ++last;
    }
    return ranges;
}

class AvailableDeviceListModelTest : public SystemTest
{
protected:
    // The model must expose this same object through onlineInSysDevices().
    QAbstractItemModel& source() { return *system.lists.onlineInSystemReadyAndUpToDateFw(); }

    Loudspeakers system;
    // Members are built in declaration order, so the model is built after the source exists and
    // destroyed before it.
    AvailableDeviceListModel model;
};

TEST_F(AvailableDeviceListModelTest, NotSelectedRowBeforeAnEmptySource)
{
    ASSERT_EQ(source().rowCount(), 0);
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.roleNames(), source().roleNames());
    EXPECT_EQ(model.onlineInSysDevices(), &source());

    const QModelIndex first = model.index(0, 0);
    EXPECT_EQ(first.data(roleNamed(model, "displayName")).toString(),
              QStringLiteral("Not selected"));
    // The placeholder row answers only displayName and isIdentification. Its other named roles, an
    // unknown role and an invalid parent index all give an invalid variant.
    EXPECT_EQ(first.data(roleNamed(model, "isIdentification")), QVariant(false));
    EXPECT_FALSE(first.data(roleNamed(model, "uid")).isValid());
    EXPECT_FALSE(first.data(roleNamed(model, "devController")).isValid());
    EXPECT_FALSE(first.data(roleNamed(model, "deviceState")).isValid());
    EXPECT_FALSE(first.data(-5).isValid());
    // internalId is optional. When the model has it, the placeholder's value must be an empty
    // QString, not an invalid variant.
    if (roleNamed(model, "internalId") >= 0) {
        const QVariant internalId = first.data(roleNamed(model, "internalId"));
        EXPECT_EQ(internalId.userType(), QMetaType::QString);
        EXPECT_TRUE(internalId.toString().isEmpty());
    }
    EXPECT_FALSE(model.data(QModelIndex(), roleNamed(model, "displayName")).isValid());
}

TEST_F(AvailableDeviceListModelTest, SourceRowsOneFurtherDown)
{
    QSignalSpy sourceInserting(&source(), &QAbstractItemModel::rowsAboutToBeInserted);
    QSignalSpy inserting(&model, &QAbstractItemModel::rowsAboutToBeInserted);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);

    const DeviceControllerPtr a1 = system.add("a1");
    const DeviceControllerPtr a2 = system.add("a2");
    ASSERT_TRUE(a1 && a2);

    ASSERT_EQ(source().rowCount(), 2);
    EXPECT_EQ(model.rowCount(), 3);
    // This guards against a vacuous comparison in case the source emitted nothing.
    EXPECT_FALSE(rangesOf(sourceInserting, 1).empty());
    EXPECT_EQ(rangesOf(inserting, 1), shifted(rangesOf(sourceInserting, 1)));
    EXPECT_EQ(rangesOf(inserted, 1), shifted(rangesOf(sourceInserting, 1)));
    const int uid = roleNamed(model, "uid");
    // Model rows 1 and 2 must show the uids of source rows 0 and 1.
    for (int row = 1; row < 3; ++row) {
        EXPECT_EQ(UidType::fromVariant(model.index(row, 0).data(uid)),
                  UidType::fromVariant(source().index(row - 1, 0).data(uid)));
    }

    QSignalSpy sourceRemoving(&source(), &QAbstractItemModel::rowsAboutToBeRemoved);
    QSignalSpy removing(&model, &QAbstractItemModel::rowsAboutToBeRemoved);
    system.panels.removeItem(a1->uid());
    // The removal is awaited with waitFor rather than checked at once.
    EXPECT_TRUE(waitFor([&] { return model.rowCount() == 2; }));
    EXPECT_FALSE(rangesOf(sourceRemoving, 1).empty());
    EXPECT_EQ(rangesOf(removing, 1), shifted(rangesOf(sourceRemoving, 1)));
}

TEST_F(AvailableDeviceListModelTest, OnlyIdentificationIsWritten)
{
    const DeviceControllerPtr a1 = system.add("a1");
    const DeviceControllerPtr a2 = system.add("a2");
    ASSERT_TRUE(a1 && a2);
    const int identification = roleNamed(model, "isIdentification");
    const int displayName = roleNamed(model, "displayName");
    const int uid = roleNamed(model, "uid");
    // The device behind source row 1, which is model row 2.
    const DeviceControllerPtr second =
        system.devices.getDeviceCtrl(UidType::fromVariant(source().index(1, 0).data(uid)));
    ASSERT_TRUE(second);
    QSignalSpy sourceChanged(&source(), &QAbstractItemModel::dataChanged);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    // Writes are refused on the placeholder row, for the displayName role and for an invalid
    // index. Only isIdentification on a device row is accepted.
    EXPECT_FALSE(model.setData(model.index(0, 0), true, identification));
    EXPECT_FALSE(model.setData(model.index(2, 0), QStringLiteral("Renamed"), displayName));
    EXPECT_FALSE(model.setData(QModelIndex(), true, identification));
    EXPECT_TRUE(model.setData(model.index(2, 0), true, identification));

    // The write to model row 2 must reach source row 1 and that device's identify trigger.
    EXPECT_TRUE(waitFor([&] { return source().index(1, 0).data(identification).toBool(); }));
    EXPECT_TRUE(second->commonSettings()->triggerIdentifyState().toBool());
    // The refused rename must leave the device's name as it was.
    EXPECT_NE(second->commonSettings()->deviceName().toString(), QStringLiteral("Renamed"));
    EXPECT_FALSE(rangesOf(sourceChanged, 0).empty());
    EXPECT_EQ(rangesOf(changed, 0), shifted(rangesOf(sourceChanged, 0)));
    // Each forwarded dataChanged must carry the same role list as its source signal.
    for (int i = 0; i < changed.count(); ++i)
        EXPECT_EQ(changed[i][2].value<QVector<int>>(), sourceChanged[i][2].value<QVector<int>>());
}

TEST_F(AvailableDeviceListModelTest, ResetsFollowTheSource)
{
    QSignalSpy aboutToReset(&model, &QAbstractItemModel::modelAboutToBeReset);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy sourceReset(&source(), &QAbstractItemModel::modelReset);

    system.panels.resizeByWidth(3);
    system.add("a1");

    // The counts must match whatever number of resets the source made, zero included.
    EXPECT_EQ(reset.count(), sourceReset.count());
    EXPECT_EQ(aboutToReset.count(), sourceReset.count());
}

} // namespace
