/*
 * Tests the derived lists over a QStandardItemModel that carries the roles they read, under the
 * same names. A parameterised test puts one row under each filtering list built directly on the
 * table and compares which lists take it. Other tests check the sorted list's order, how a row
 * leaves that list and comes back with a new time, the fall back to the display role when a role
 * is absent, and that the lists re-test rows when their roles change.
 */
#include <L08-extended-devices-lists/deviceslistproxies.h>
#include <L08-extended-devices-lists/extendeddeviceslists.h>

#include <L05-device-controller/statehandler.h>

#include <tessel_test/printers.h>

#include <QPoint>
#include <QStandardItemModel>

#include <gmock/gmock.h>

#include <functional>
#include <memory>
#include <ostream>

namespace {

enum TableRole {
    // Role numbers from Qt::UserRole on, tied to role names in the Table constructor.
    SectionRole = Qt::UserRole,
    TimestampRole,
    SourceRole,
    StateRole,
    NeedsUpdateRole,
};

// A list with the roles the derived lists read; each row is named by its
// display text.
class Table : public QStandardItemModel
{
public:
    Table()
    {
        // The proxies find their roles by these names, not by number.
        setItemRoleNames({{Qt::DisplayRole, "display"},
                          {SectionRole, "listSection"},
                          {TimestampRole, "timestamp"},
                          {SourceRole, "source"},
                          {StateRole, "deviceState"},
                          {NeedsUpdateRole, "needsFwUpdate"}});
    }

    void addRow(const QString& name, const QMap<int, QVariant>& values)
    {
        auto* item = new QStandardItem(name);
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            item->setData(it.value(), it.key());
        appendRow(item);
    }

    // Setting an item's data makes the model report the change, and the proxies act on that
    // report.
    void set(int row, int role, const QVariant& value) { item(row)->setData(value, role); }
};

// The display texts of the rows, in the list's order.
QStringList namesOf(const QAbstractItemModel& list)
{
    QStringList names;
    for (int row = 0; row < list.rowCount(); ++row)
        names << list.index(row, 0).data(Qt::DisplayRole).toString();
    return names;
}

QVariant state(StateHandler::DeviceState value)
{
    // Wrapped as the registered state type, which toDeviceState takes as it is.
    return QVariant::fromValue(value);
}

// Which of the filtering lists take a row.
struct Acceptance
{
    bool withoutInitializing;
    bool inSystem;
    bool online;
    bool offline;
    bool ready;
    bool upToDate;

    bool operator==(const Acceptance& other) const
    {
        return withoutInitializing == other.withoutInitializing && inSystem == other.inSystem &&
            online == other.online && offline == other.offline && ready == other.ready &&
            upToDate == other.upToDate;
    }
};

// Lets gtest print an Acceptance in a failure message.
void PrintTo(const Acceptance& a, std::ostream* out)
{
    *out << "{withoutInitializing " << a.withoutInitializing << ", inSystem " << a.inSystem
         << ", online " << a.online << ", offline " << a.offline << ", ready " << a.ready
         << ", upToDate " << a.upToDate << "}";
}

struct AcceptanceCase
{
    const char* name;
    // Made when the case runs: a variant of a registered type must not
    // outlive Qt's type registry in a static table.
    std::function<QMap<int, QVariant>()> row;
    Acceptance accepted;
};

void PrintTo(const AcceptanceCase& c, std::ostream* out)
{
    *out << c.name;
}

class DerivedListsAcceptance : public testing::TestWithParam<AcceptanceCase>
{};

TEST_P(DerivedListsAcceptance, OfOneRow)
{
    Table table;
    // Each list reads the table directly rather than through the chain, so a row can, for example,
    // be ready without being in the system.
    table.addRow(QStringLiteral("row"), GetParam().row());
    const WithoutInitializingDevicesModel withoutInitializing(&table, nullptr);
    const InSystemDevicesModel inSystem(&table, nullptr);
    const OnlineDevicesModel online(&table, nullptr);
    const OfflineDevicesModel offline(&table, nullptr);
    const ReadyDevicesModel ready(&table, nullptr);
    const UpToDateFwDevicesModel upToDate(&table, nullptr);
    // A list takes the row when it shows it, that is, when it has one row.
    const Acceptance accepted{withoutInitializing.rowCount() == 1,
                              inSystem.rowCount() == 1,
                              online.rowCount() == 1,
                              offline.rowCount() == 1,
                              ready.rowCount() == 1,
                              upToDate.rowCount() == 1};
    // For example, in "Available", source 1 fails inSystem and section 3 fails both section
    // patterns, while IsReady passes ready and a false need passes upToDate. In
    // "EmptySectionAndSource", the empty section passes withoutInitializing and the missing state
    // reads as NotInitialized.
    EXPECT_EQ(accepted, GetParam().accepted);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Rows, DerivedListsAcceptance,
    testing::Values(
        AcceptanceCase{"FwUpdateScheduled", [] { return QMap<int, QVariant>{
            {SectionRole, 0}, {SourceRole, 3}, {StateRole, state(StateHandler::IsReady)}, {NeedsUpdateRole, true}}; },
            {true, true, true, false, true, false}},
        AcceptanceCase{"MissingOffline", [] { return QMap<int, QVariant>{
            {SectionRole, 1}, {SourceRole, 2}}; },
            {true, true, false, true, false, true}},
        AcceptanceCase{"MissingNotReady", [] { return QMap<int, QVariant>{
            {SectionRole, 1}, {SourceRole, 3}, {StateRole, state(StateHandler::ConnectingError)}, {NeedsUpdateRole, false}}; },
            {true, true, false, true, false, true}},
        AcceptanceCase{"InSystem", [] { return QMap<int, QVariant>{
            {SectionRole, 2}, {SourceRole, 3}, {StateRole, state(StateHandler::IsReady)}, {NeedsUpdateRole, false}}; },
            {true, true, true, false, true, true}},
        AcceptanceCase{"Available", [] { return QMap<int, QVariant>{
            {SectionRole, 3}, {SourceRole, 1}, {StateRole, state(StateHandler::IsReady)}, {NeedsUpdateRole, false}}; },
            {true, false, false, false, true, true}},
        AcceptanceCase{"NotShown", [] { return QMap<int, QVariant>{
            {SectionRole, 4}, {SourceRole, 1}, {StateRole, state(StateHandler::Initializing)}, {NeedsUpdateRole, false}}; },
            {false, false, false, false, false, true}},
        AcceptanceCase{"EmptySectionAndSource", [] { return QMap<int, QVariant>{
            {SectionRole, QString()}, {SourceRole, QString()}}; },
            {true, false, false, false, false, true}},
        AcceptanceCase{"StateAsANumber", [] { return QMap<int, QVariant>{{StateRole, 2}}; },
            {true, false, false, false, true, true}},
        AcceptanceCase{"StateThatDoesNotConvert", [] { return QMap<int, QVariant>{{StateRole, QPoint(2, 2)}}; },
            {true, false, false, false, false, true}},
        AcceptanceCase{"NeedsUpdateAsText", [] { return QMap<int, QVariant>{{NeedsUpdateRole, QStringLiteral("true")}}; },
            {true, false, false, false, false, false}}),
    [](const testing::TestParamInfo<AcceptanceCase>& info) { return info.param.name; });
// clang-format on

TEST(SortedExtendedDevicesListModel, BySectionThenLatestChangeFirst)
{
    Table table;
    table.addRow("A", {{SectionRole, 2}, {TimestampRole, qint64(1000)}});
    table.addRow("B", {{SectionRole, 2}, {TimestampRole, qint64(2000)}});
    table.addRow("C", {{SectionRole, 2}, {TimestampRole, qint64(0)}});
    table.addRow("D", {{SectionRole, 0}, {TimestampRole, qint64(5)}});
    table.addRow("E", {{SectionRole, 3}, {TimestampRole, qint64(9999)}});
    table.addRow("F", {{SectionRole, 1}, {TimestampRole, qint64(0)}});
    table.addRow("G", {{SectionRole, 2}, {TimestampRole, qint64(0)}});
    const SortedExtendedDevicesListModel sorted(&table, nullptr);
    // The sections come in order 0, 1, 2, 3. Within section 2 the times run 2000, 1000 and then
    // the two zeros, with C before G as in the table.
    EXPECT_EQ(namesOf(sorted), (QStringList{"D", "F", "B", "A", "C", "G", "E"}));
}

TEST(SortedExtendedDevicesListModel, RowLeavesAndReturnsWithItsNewTime)
{
    Table table;
    table.addRow("A", {{SectionRole, 3}, {TimestampRole, qint64(100)}});
    table.addRow("B", {{SectionRole, 3}, {TimestampRole, qint64(200)}});
    table.addRow("C", {{SectionRole, 2}, {TimestampRole, qint64(50)}});
    WithoutInitializingDevicesModel shown(&table, nullptr);
    const SortedExtendedDevicesListModel sorted(&shown, nullptr);
    EXPECT_EQ(namesOf(sorted), (QStringList{"C", "B", "A"}));

    // The time is set before the section, so that when A comes back it is placed by its new time.
    table.set(0, TimestampRole, qint64(300));
    // Section 4 is NotShown, so A leaves the list.
    table.set(0, SectionRole, 4);
    EXPECT_EQ(namesOf(sorted), (QStringList{"C", "B"}));

    table.set(0, TimestampRole, qint64(400));
    // A returns to section 3 with 400, ahead of B's 200.
    table.set(0, SectionRole, 3);
    EXPECT_EQ(namesOf(sorted), (QStringList{"C", "A", "B"}));

    table.set(2, SectionRole, 3); // C keeps its old time
    // Section 3 now holds A at 400, B at 200 and C at 50.
    EXPECT_EQ(namesOf(sorted), (QStringList{"A", "B", "C"}));
}

// A source without the role a list reads: the list reads role 0, the
// display text.
class WithoutTheirRoles : public testing::Test
{
protected:
    WithoutTheirRoles()
    {
        // Only the display role exists, so each list's role number falls to 0, which is
        // Qt::DisplayRole.
        table.setItemRoleNames({{Qt::DisplayRole, "display"}});
        for (const char* text : {"1", "2", "true", "0"})
            table.appendRow(new QStandardItem(QString::fromLatin1(text)));
    }

    QStandardItemModel table;
};

TEST_F(WithoutTheirRoles, FilterOnTheDisplayRole)
{
    // The offline pattern is anchored, so only "1" passes.
    EXPECT_EQ(namesOf(OfflineDevicesModel(&table, nullptr)), QStringList{"1"});
    // The online pattern "2|0" and the in-system pattern "2|3" search the text.
    EXPECT_EQ(namesOf(OnlineDevicesModel(&table, nullptr)), (QStringList{"2", "0"}));
    EXPECT_EQ(namesOf(InSystemDevicesModel(&table, nullptr)), QStringList{"2"});
    // Ready reads "2" as a state number; "true" does not convert to one.
    EXPECT_EQ(namesOf(ReadyDevicesModel(&table, nullptr)), QStringList{"2"});
    // Up-to-date keeps only the text that reads as false, which is "0".
    EXPECT_EQ(namesOf(UpToDateFwDevicesModel(&table, nullptr)), QStringList{"0"});
}

TEST_F(WithoutTheirRoles, SortOnTheDisplayRole)
{
    // Sections: "1" and "2" as numbers, the others as 0; equal sections then
    // by the same text read as a time, larger first.
    EXPECT_EQ(namesOf(SortedExtendedDevicesListModel(&table, nullptr)),
              (QStringList{"true", "0", "1", "2"}));
}

} // namespace

namespace {

TEST(DerivedLists, FollowChangesOfTheRolesTheyRead)
{
    Table table;
    table.addRow(
        "A", {{SourceRole, 3}, {SectionRole, 1}, {StateRole, state(StateHandler::Initializing)}});
    table.addRow("B",
                 {{SourceRole, 1}, {SectionRole, 3}, {StateRole, state(StateHandler::IsReady)}});
    // Each list reads the table directly; before the changes, only B is ready.
    const ReadyDevicesModel ready(&table, nullptr);
    const UpToDateFwDevicesModel upToDate(&table, nullptr);
    const InSystemDevicesModel inSystem(&table, nullptr);
    const OfflineDevicesModel offline(&table, nullptr);
    EXPECT_EQ(namesOf(ready), QStringList{"B"});

    // The five changes are reported one by one, and the lists re-test the changed row each time.
    table.set(0, StateRole, state(StateHandler::IsReady));
    table.set(1, StateRole, state(StateHandler::SendCommandError));
    table.set(0, NeedsUpdateRole, true);
    table.set(1, SourceRole, 3);
    table.set(0, SectionRole, 0);
    EXPECT_EQ(namesOf(ready), QStringList{"A"});
    // A now needs an update; B has no needsFwUpdate, which reads as false.
    EXPECT_EQ(namesOf(upToDate), QStringList{"B"});
    EXPECT_EQ(namesOf(inSystem), (QStringList{"A", "B"}));
    // A's section is now 0 and B's is 3, so no row is exactly 1.
    EXPECT_THAT(namesOf(offline), testing::IsEmpty());
}

} // namespace
