/*
 * Tests the Channels list model. It has one row per name given to setChannels, a read-only name
 * role (256) and a writable selectedDeviceUid role (257) that assigns a loudspeaker uid to a
 * channel. setChannels resets the model and drops every assignment. assignedChannelName finds the
 * row holding a uid, and a copy of that uid marked synthetic does not match. Writing a uid that
 * another row holds clears that row first. An invalid value unassigns, and writing the name role
 * ends the process with a fatal log.
 */
#include <L09-c-soundid-controller/channels.h>

#include <tessel_test/logcapture.h>

#include <logging/logger.h>
#include <logging/sinks.h>

#include <cstdio>

#include <QSignalSpy>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::ElementsAre;

// Test uids share one high value and differ only in the low value; isSyntheticId keeps its
// default.
UidType uid(quint64 low)
{
    UidType id;
    id.lowValue = low;
    id.highValue = 0x1234;
    return id;
}

// The rows whose dataChanged a spy saw, each with its roles.
std::vector<std::pair<int, QVector<int>>> changes(const QSignalSpy& spy)
{
    // Each dataChanged is expected to cover exactly one row, so only that row and the role list
    // are kept.
    std::vector<std::pair<int, QVector<int>>> seen;
    for (const QList<QVariant>& signal : spy) {
        EXPECT_EQ(signal[0].toModelIndex(), signal[1].toModelIndex());
        seen.emplace_back(signal[0].toModelIndex().row(), signal[2].value<QVector<int>>());
    }
    return seen;
}

class ChannelsTest : public ::testing::Test
{
protected:
    // The duplicate "Left" on rows 0 and 2 lets a test check that equal names answer for either
    // row.
    ChannelsTest() { channels.setChannels({"Left", "Right", "Left"}); }

    QModelIndex row(int r) const { return channels.index(r); }
    UidType uidAt(int r) const
    {
        return UidType::fromVariant(channels.data(row(r), Channels::SelectedDeviceUidRole));
    }

    Channels channels;
};

TEST_F(ChannelsTest, RolesAndRows)
{
    EXPECT_EQ(channels.roleNames(),
              (QHash<int, QByteArray>{{256, "name"}, {257, "selectedDeviceUid"}}));
    ASSERT_EQ(channels.rowCount(), 3);
    EXPECT_EQ(channels.data(row(1), 256).toString(), QStringLiteral("Right"));
    // An unassigned row still returns a UidType variant, holding the empty uid.
    EXPECT_EQ(channels.data(row(1), 257).userType(), qMetaTypeId<UidType>());
    EXPECT_TRUE(uidAt(1).isEmpty());
    // Only roles 256 and 257 answer. Other roles and an invalid index are refused for both reading
    // and writing.
    EXPECT_FALSE(channels.data(row(1), Qt::DisplayRole).isValid());
    EXPECT_FALSE(channels.data(QModelIndex(), 256).isValid());
    EXPECT_FALSE(channels.setData(QModelIndex(), uid(1).toVariant(), 257));
    EXPECT_FALSE(channels.setData(row(0), 5, Qt::DisplayRole));
}

TEST_F(ChannelsTest, SetChannelsResetsAndClearsAssignments)
{
    ASSERT_TRUE(channels.setData(row(0), uid(1).toVariant(), 257));
    QSignalSpy aboutToReset(&channels, &QAbstractItemModel::modelAboutToBeReset);
    QSignalSpy reset(&channels, &QAbstractItemModel::modelReset);

    channels.setChannels({"Centre"});

    // One reset per setChannels call, and the earlier assignment is gone afterwards.
    EXPECT_EQ(aboutToReset.count(), 1);
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(channels.rowCount(), 1);
    EXPECT_TRUE(channels.assignedChannelName(uid(1)).isEmpty());

    // An empty list still resets and leaves no rows.
    channels.setChannels({});
    EXPECT_EQ(reset.count(), 2);
    EXPECT_EQ(channels.rowCount(), 0);
}

TEST_F(ChannelsTest, EqualNamesAnswerForEitherRow)
{
    ASSERT_TRUE(channels.setData(row(0), uid(1).toVariant(), 257));
    ASSERT_TRUE(channels.setData(row(2), uid(2).toVariant(), 257));
    EXPECT_EQ(channels.assignedChannelName(uid(1)), QStringLiteral("Left"));
    EXPECT_EQ(channels.assignedChannelName(uid(2)), QStringLiteral("Left"));
}

TEST_F(ChannelsTest, NoAnswerUntilAUidIsWritten)
{
    EXPECT_TRUE(channels.assignedChannelName(uid(1)).isEmpty());
    // Unassigned rows hold the empty uid, which names no channel.
    EXPECT_TRUE(channels.assignedChannelName(UidType()).isEmpty());
    UidType synthetic = uid(1);
    synthetic.isSyntheticId = true;
    ASSERT_TRUE(channels.setData(row(1), uid(1).toVariant(), 257));
    // A uid that differs only in isSyntheticId is not found.
    EXPECT_TRUE(channels.assignedChannelName(synthetic).isEmpty());
    EXPECT_EQ(channels.assignedChannelName(uid(1)), QStringLiteral("Right"));
}

TEST_F(ChannelsTest, AssigningAHeldUidMovesIt)
{
    ASSERT_TRUE(channels.setData(row(0), uid(1).toVariant(), 257));
    QSignalSpy changed(&channels, &QAbstractItemModel::dataChanged);

    // Moving a uid emits dataChanged for the old row before the new one, each with role 257 only.
    EXPECT_TRUE(channels.setData(row(1), uid(1).toVariant(), 257));

    EXPECT_THAT(
        changes(changed),
        ElementsAre(std::make_pair(0, QVector<int>{257}), std::make_pair(1, QVector<int>{257})));
    EXPECT_TRUE(uidAt(0).isEmpty());
    EXPECT_EQ(uidAt(1), uid(1));
    EXPECT_EQ(channels.assignedChannelName(uid(1)), QStringLiteral("Right"));
}

TEST_F(ChannelsTest, RewritingTheSameRowReportsItTwice)
{
    ASSERT_TRUE(channels.setData(row(2), uid(3).toVariant(), 257));
    QSignalSpy changed(&channels, &QAbstractItemModel::dataChanged);

    // Writing a uid to the row that already holds it still emits two signals for that row. The uid
    // stays in place.
    EXPECT_TRUE(channels.setData(row(2), uid(3).toVariant(), 257));

    EXPECT_THAT(
        changes(changed),
        ElementsAre(std::make_pair(2, QVector<int>{257}), std::make_pair(2, QVector<int>{257})));
    EXPECT_EQ(uidAt(2), uid(3));
}

TEST_F(ChannelsTest, NullValueUnassigns)
{
    ASSERT_TRUE(channels.setData(row(0), uid(1).toVariant(), 257));
    QSignalSpy changed(&channels, &QAbstractItemModel::dataChanged);

    // An invalid QVariant clears the row, and the uid then names no channel.
    EXPECT_TRUE(channels.setData(row(0), QVariant(), 257));

    EXPECT_THAT(changes(changed), ElementsAre(std::make_pair(0, QVector<int>{257})));
    EXPECT_TRUE(uidAt(0).isEmpty());
    EXPECT_TRUE(channels.assignedChannelName(uid(1)).isEmpty());
}

using ChannelsDeathTest = ChannelsTest;

// Writes each record's message to standard error.
class StderrSink : public Logging::ISink
{
public:
    // The encoded bytes are ignored. The message is printed with its length because a string_view
    // need not end in a null character.
    void write(const std::vector<unsigned char>&, const Logging::Record& record) override
    {
        const std::string_view message = record.messageView();
        std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    }
    void flush() override { std::fflush(stderr); }
};

TEST_F(ChannelsDeathTest, NameIsReadOnly)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    tessel_test::LogCapture::instance();
    // The sink is added inside the death statement, so the child process writes the fatal message
    // to standard error, where the matcher reads it.
    EXPECT_DEATH(
        {
            // The fatal record shows on standard error, where the test reads it.
            Logging::Internal::DefaultLoggerHolder::readyLogger()->pipeline().sinks().add(
                std::make_shared<StderrSink>());
            channels.setData(row(0), QStringLiteral("Other"), 256);
        },
        "Name is read-only role");
}

} // namespace
