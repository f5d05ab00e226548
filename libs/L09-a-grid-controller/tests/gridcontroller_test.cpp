/*
 * Drives GridController over a QStandardItemModel carrying the six roles it reads, recording its
 * signals as text so that each change can be checked for the exact sequence of cell, size and
 * configuration signals. A table of change cases covers insertion, removal, moves, role filtering,
 * reset and setWidth(), each also checked for its final size and for having no log line at Info or
 * above. Separate tests cover row renumbering, shared cells and an invalid list. Over real
 * loudspeakers from the SystemTest fixture, they check the cell queries with their debug lines,
 * the mapping of device states, and how mode changes reach configurationChanged() until the
 * loudspeaker goes offline, is removed or is reset away.
 */
#include <L09-a-grid-controller/gridcontroller.h>

#include "audiosystemtest.h"

#include <L05-device-controller/modecontroller.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QStandardItemModel>

#include <gmock/gmock.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace audiosystem_test;
using tessel_test::waitForFinished;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// A list of loudspeakers with the six roles the grid reads, and a way to
// reset it.
class CellList : public QStandardItemModel
{
public:
    // Role numbers count up from Qt::UserRole; OtherRole is a role the grid does not read.
    enum Roles {
        PositionRole = Qt::UserRole,
        NameRole,
        UidRole,
        SourceRole,
        ControllerRole,
        StateRole,
        OtherRole,
    };

    // Without withState the list lacks "deviceState", which leaves the grid invalid.
    explicit CellList(bool withState = true)
    {
        QHash<int, QByteArray> names{
            {PositionRole, "position"}, {NameRole, "displayNameCache"},    {UidRole, "uid"},
            {SourceRole, "source"},     {ControllerRole, "devController"}, {OtherRole, "other"}};
        if (withState)
            names.insert(StateRole, "deviceState");
        setItemRoleNames(names);
    }

    // An offline loudspeaker of the system, with no state.
    static QStandardItem* offline(QPoint cell, const QString& name)
    {
        // No controller and no state are set; source 2 is the value the grid treats as offline.
        auto* item = new QStandardItem;
        item->setData(cell, PositionRole);
        item->setData(name, NameRole);
        // The uid is built from the name, so two rows with one name share a uid.
        item->setData(UidType::fromString(name).toVariant(), UidRole);
        item->setData(2, SourceRole);
        return item;
    }

    void append(QPoint cell, const QString& name) { appendRow(offline(cell, name)); }
    void insertAt(int row, QPoint cell, const QString& name)
    {
        insertRow(row, offline(cell, name));
    }

    // Signals are blocked inside change, so the grid sees only the reset pair and none of the row
    // removals and insertions made within it.
    void resetTo(const std::function<void()>& change)
    {
        beginResetModel();
        blockSignals(true);
        change();
        blockSignals(false);
        endResetModel();
    }
};

// The grid's signals as text, in the order they came.
class SignalLog
{
public:
    explicit SignalLog(GridController& grid)
    {
        // Direct connections, so each entry is in place as soon as the signal returns.
        QObject::connect(&grid, &GridController::configurationChanged,
                         [this] { entries.push_back("configurationChanged()"); });
        QObject::connect(&grid, &GridController::cellChanged, [this](QPoint cell) {
            entries.push_back("cellChanged(" + std::to_string(cell.x()) + "," +
                              std::to_string(cell.y()) + ")");
        });
        QObject::connect(&grid, &GridController::widthChanged, [this](int width) {
            entries.push_back("widthChanged(" + std::to_string(width) + ")");
        });
        QObject::connect(&grid, &GridController::heightChanged, [this](int height) {
            entries.push_back("heightChanged(" + std::to_string(height) + ")");
        });
    }

    std::vector<std::string> entries;
};

class GridControllerTest : public SystemTest
{};

struct ChangeCase
{
    // Used as the test's name and printed by PrintTo().
    const char* name;
    // The rows before the grid is made, each its cell.
    std::vector<QPoint> cells;
    // Given to setWidth() before the change, when positive.
    int width;
    // Runs after the signal log is attached, on the list or the grid.
    std::function<void(CellList&, GridController&)> change;
    // The grid's signals, in order, as SignalLog writes them.
    std::vector<std::string> expected;
    // Width and height after the change.
    QSize size;
};

// Lets gtest print a failing case by its name instead of its bytes.
void PrintTo(const ChangeCase& change, std::ostream* out)
{
    *out << change.name;
}

class GridChangeTest : public GridControllerTest, public ::testing::WithParamInterface<ChangeCase>
{};

TEST_P(GridChangeTest, SignalsInOrder)
{
    const ChangeCase& param = GetParam();
    CellList list;
    for (std::size_t i = 0; i < param.cells.size(); ++i)
        list.append(param.cells[i], QStringLiteral("a%1").arg(i + 1));
    GridController grid(list);
    // Set before the log is attached, so its own signals are not recorded.
    if (param.width > 0)
        grid.setWidth(param.width);
    SignalLog emitted(grid);
    // Lines logged while building are dropped, so the check below sees only the change's lines.
    log.clear();

    param.change(list, grid);

    EXPECT_THAT(emitted.entries, ElementsAreArray(param.expected));
    EXPECT_EQ(QSize(grid.width(), grid.height()), param.size);
    EXPECT_THAT(linesOf("GridController", Logging::Info), IsEmpty());
}

// Sizes are written as width × height; each case's change runs on a grid built over its cells.
const ChangeCase changeCases[] = {
    {"InsertBeyondTheWidthGrowsIt",
     {{0, 0}},
     2,
     [](CellList& list, GridController&) {
         // (3, 0) needs width 4, above the 2 that was set, while the height stays 1, so no cell
         // signal comes.
         list.append({3, 0}, QStringLiteral("b1"));
     },
     {"widthChanged(4)", "configurationChanged()"},
     {4, 1}},
    {"InsertIntoAFreeCellOfTheGrid",
     {{0, 0}},
     2,
     [](CellList& list, GridController&) {
         // (1, 0) fits width 2 and height 1, so only its cell is announced.
         list.append({1, 0}, QStringLiteral("b1"));
     },
     {"cellChanged(1,0)"},
     {2, 1}},
    {"InsertBelowGrowsTheHeight",
     {{0, 0}},
     2,
     [](CellList& list, GridController&) {
         // (0, 2) needs height 3 while width 2 suffices, so only the height is announced.
         list.append({0, 2}, QStringLiteral("b1"));
     },
     {"heightChanged(3)", "configurationChanged()"},
     {2, 3}},
    {"RemovingTheLastRowLowersTheHeightNotTheWidth",
     {{0, 0}, {3, 0}, {0, 1}},
     0,
     [](CellList& list, GridController&) { list.removeRow(2); },
     {"heightChanged(1)", "configurationChanged()"},
     {4, 1}},
    {"RemovingAnInnerCell",
     {{0, 0}, {1, 0}, {0, 1}},
     0,
     [](CellList& list, GridController&) { list.removeRow(1); },
     {"cellChanged(1,0)"},
     {2, 2}},
    {"RemovingTheLastColumnKeepsTheWidth",
     {{0, 0}, {3, 0}},
     0,
     [](CellList& list, GridController&) { list.removeRow(1); },
     {"cellChanged(3,0)"},
     {4, 1}},
    {"MoveWithinTheGridColumnFirst",
     {{1, 1}, {0, 1}, {0, 0}},
     0,
     [](CellList& list, GridController&) {
         // The grid holds (1, 1) too; moving the row at (0, 1) to (1, 0)
         // touches both, column first.
         list.item(1)->setData(QPoint(1, 0), CellList::PositionRole);
     },
     {"cellChanged(0,1)", "cellChanged(1,0)"},
     {2, 2}},
    {"MoveFromOriginToOneOne",
     {{0, 0}, {0, 1}, {1, 0}},
     0,
     [](CellList& list, GridController&) {
         // Row 0 leaves (0, 0) for (1, 1), which is free, so it claims it; both cells are
         // announced, column first.
         list.item(0)->setData(QPoint(1, 1), CellList::PositionRole);
     },
     {"cellChanged(0,0)", "cellChanged(1,1)"},
     {2, 2}},
    {"StateOnlyChangeTouchesItsCellOnce",
     {{0, 0}, {1, 0}},
     0,
     [](CellList& list, GridController&) {
         // The row is taken and inserted again on the same cell, which the touched set holds once.
         list.item(1)->setData(int(StateHandler::IsReady), CellList::StateRole);
     },
     {"cellChanged(1,0)"},
     {2, 1}},
    {"UnreadRolesDoNothing",
     {{0, 0}},
     0,
     [](CellList& list, GridController&) {
         // OtherRole is none of the roles read, so the change is dropped before any index work.
         list.item(0)->setData(QStringLiteral("x"), CellList::OtherRole);
     },
     {},
     {1, 1}},
    {"ChangeWithoutRolesTouchesTheRange",
     {{0, 0}, {1, 0}},
     0,
     [](CellList& list, GridController&) {
         // An explicit emit listing no roles, so every row in the range is read again.
         emit list.dataChanged(list.index(0, 0), list.index(1, 0));
     },
     {"cellChanged(0,0)", "cellChanged(1,0)"},
     {2, 1}},
    {"ResetRecomputesTheSizeSilently",
     {{0, 0}, {0, 2}},
     0,
     [](CellList& list, GridController&) {
         // Before, the rows at (0, 0) and (0, 2) make 1 × 3; afterwards the one row at (4, 0)
         // gives 5 × 1, yet onAfterReset() sends no size signals.
         list.resetTo([&list] {
             list.removeRows(0, list.rowCount());
             list.append({4, 0}, QStringLiteral("c1"));
         });
     },
     {"configurationChanged()"},
     {5, 1}},
    {"SameWidthDoesNothing",
     {{0, 0}, {1, 0}},
     0,
     [](CellList&, GridController& grid) { grid.setWidth(2); },
     {},
     {2, 1}},
    {"NarrowerWidthIsTakenAsItIs",
     {{0, 0}, {1, 0}},
     0,
     [](CellList&, GridController& grid) { grid.setWidth(1); },
     {"widthChanged(1)", "configurationChanged()"},
     {1, 1}},
    {"NarrowWidthIsRaisedByTheNextChange",
     {{0, 0}, {1, 0}},
     0,
     [](CellList& list, GridController& grid) {
         // The width drops below the two columns in use without any check.
         grid.setWidth(1);
         // The rename goes through finishChange(), which raises the width back to 2 in place of
         // announcing (0, 0).
         list.item(0)->setData(QStringLiteral("renamed"), CellList::NameRole);
     },
     {"widthChanged(1)", "configurationChanged()", "widthChanged(2)", "configurationChanged()"},
     {2, 1}},
};

INSTANTIATE_TEST_SUITE_P(Changes, GridChangeTest, ::testing::ValuesIn(changeCases),
                         [](const ::testing::TestParamInfo<ChangeCase>& info) {
                             // The case's name becomes the test's name, so each must be unique and
                             // made of letters, digits and underscores.
                             return std::string(info.param.name);
                         });

TEST_F(GridControllerTest, EmptyListGivesAnEmptyGrid)
{
    CellList list;
    GridController grid(list);
    SignalLog emitted(grid);
    // Events are processed so that a signal queued during construction would also be seen.
    QCoreApplication::processEvents();

    EXPECT_EQ(grid.width(), 0);
    EXPECT_EQ(grid.height(), 0);
    EXPECT_THAT(emitted.entries, IsEmpty());
    EXPECT_THAT(linesOf("GridController", Logging::Info), IsEmpty());
    EXPECT_TRUE(grid.getCellUID({0, 0}).isEmpty());
}

TEST_F(GridControllerTest, SizeAtConstructionFollowsTheCells)
{
    CellList list;
    list.append({2, 0}, QStringLiteral("a1"));
    list.append({0, 3}, QStringLiteral("a2"));
    GridController grid(list);

    // (2, 0) needs width 3 and (0, 3) needs height 4.
    EXPECT_EQ(grid.width(), 3);
    EXPECT_EQ(grid.height(), 4);
}

TEST_F(GridControllerTest, InsertedRowsShiftTheRowsAfterThem)
{
    CellList list;
    list.append({0, 0}, QStringLiteral("a1"));
    list.append({1, 0}, QStringLiteral("a2"));
    GridController grid(list);
    SignalLog emitted(grid);

    // a1 and a2 move to rows 1 and 2; b1 at (2, 0) needs width 3, so no cell signal comes.
    list.insertAt(0, {2, 0}, QStringLiteral("b1"));

    // The cells keep their loudspeakers although their rows moved on.
    EXPECT_EQ(grid.getName({0, 0}), QStringLiteral("a1"));
    EXPECT_EQ(grid.getName({1, 0}), QStringLiteral("a2"));
    EXPECT_EQ(grid.getName({2, 0}), QStringLiteral("b1"));
    EXPECT_THAT(emitted.entries, ElementsAre("widthChanged(3)", "configurationChanged()"));

    // And removing the first row shifts them back.
    list.removeRow(0);
    EXPECT_EQ(grid.getName({0, 0}), QStringLiteral("a1"));
    EXPECT_EQ(grid.getName({1, 0}), QStringLiteral("a2"));
    EXPECT_TRUE(grid.getName({2, 0}).isNull());

    // A data change of the row now at 1 reaches its own cell.
    emitted.entries.clear();
    // The row now at 1 is a2 on (1, 0), and the renumbered index routes the rename to that cell.
    list.item(1)->setData(QStringLiteral("renamed"), CellList::NameRole);
    EXPECT_THAT(emitted.entries, ElementsAre("cellChanged(1,0)"));
    EXPECT_EQ(grid.getName({1, 0}), QStringLiteral("renamed"));
}

TEST_F(GridControllerTest, AnOccupiedCellKeepsItsFirstRow)
{
    CellList list;
    list.append({0, 0}, QStringLiteral("a1"));
    GridController grid(list);

    // a2 lands on a1's cell, and the earlier row keeps it.
    list.append({0, 0}, QStringLiteral("a2"));
    EXPECT_EQ(grid.getName({0, 0}), QStringLiteral("a1"));

    // The second row leaving does not empty the cell of the first.
    list.removeRow(1);
    EXPECT_EQ(grid.getName({0, 0}), QStringLiteral("a1"));
}

TEST_F(GridControllerTest, InvalidModelLogsAndAnswersDefaults)
{
    // Without "deviceState" the grid is invalid.
    CellList list(false);
    list.append({3, 2}, QStringLiteral("a1"));
    log.clear();

    GridController grid(list);
    EXPECT_THAT(linesOf("GridController", Logging::Info),
                ElementsAre("Invalid model used! (Wrong model roles?)"));
    EXPECT_EQ(log.severities().back(), Logging::Error);
    // An invalid grid indexes nothing, so the size is 0 × 0 although a row sits at (3, 2).
    EXPECT_EQ(grid.width(), 0);
    EXPECT_EQ(grid.height(), 0);

    SignalLog emitted(grid);
    log.clear();
    // Each of the three changes reaches a slot that logs one warning; onBeforeRemoved() logs
    // nothing and sends nothing.
    list.item(0)->setData(QPoint(1, 1), CellList::PositionRole);
    list.append({0, 0}, QStringLiteral("a2"));
    list.removeRow(0);
    EXPECT_THAT(linesOf("GridController", Logging::Info),
                ElementsAre("Ignoring onDataChanged because GridController in invalid state",
                            "Ignoring onAfterInserted because GridController in invalid state",
                            "Ignoring onAfterRemoved because GridController in invalid state"));
    for (Logging::Severity severity : log.severities())
        EXPECT_EQ(severity, Logging::Warn);
    EXPECT_THAT(emitted.entries, IsEmpty());

    EXPECT_TRUE(grid.getName({0, 0}).isNull());
    EXPECT_TRUE(grid.getCellUID({0, 0}).isEmpty());
    EXPECT_FALSE(grid.isInitialized({0, 0}));
    EXPECT_FALSE(grid.isMalfunction({0, 0}));
    EXPECT_EQ(grid.getMode({0, 0}), AudioSystemSettings::Invalid);
    EXPECT_FALSE(grid.getCellDeviceController({0, 0}).lock());
}

// Over real loudspeakers: the queries and the mode changes.
class GridOverLoudspeakersTest : public GridControllerTest
{
protected:
    GridOverLoudspeakersTest()
    {
        // Row 0 is an online loudspeaker of the system at (0, 0); row 1 is an offline one at (1,
        // 0) with neither controller nor state.
        online = system.add("a1");
        list.appendRow(onlineItem({0, 0}, online));
        list.append({1, 0}, QStringLiteral("0000000000000000000000000000000b"));
        log.clear();
    }

    static QStandardItem* onlineItem(QPoint cell, const DeviceControllerPtr& controller)
    {
        auto* item = new QStandardItem;
        item->setData(cell, CellList::PositionRole);
        item->setData(QStringLiteral("Heron a1"), CellList::NameRole);
        item->setData(controller->uid().toVariant(), CellList::UidRole);
        // Source 3 is the value the grid treats as online.
        item->setData(3, CellList::SourceRole);
        // A strong pointer, which connectModeChanges() can use when the row is indexed.
        item->setData(QVariant::fromValue(controller), CellList::ControllerRole);
        item->setData(int(controller->stateHandler()->state()), CellList::StateRole);
        return item;
    }

    Loudspeakers system;
    DeviceControllerPtr online;
    CellList list;
};

TEST_F(GridOverLoudspeakersTest, CellQueriesWithTheirDebugLines)
{
    GridController grid(list);
    log.clear();

    // Online.
    EXPECT_EQ(grid.getCellDeviceController({0, 0}).lock(), online);
    EXPECT_EQ(grid.getCellUID({0, 0}), online->uid());
    EXPECT_EQ(grid.getName({0, 0}), QStringLiteral("Heron a1"));
    EXPECT_TRUE(grid.isInitialized({0, 0}));
    EXPECT_FALSE(grid.isMalfunction({0, 0}));
    EXPECT_EQ(grid.getMode({0, 0}), AudioSystemSettings::Simple);
    // isInitialized() and isMalfunction() log the cell and their answer, getMode() the cell and
    // the mode; the other three queries log nothing.
    EXPECT_THAT(linesOf("GridController"),
                ElementsAre("QPoint(0, 0)", "true", "QPoint(0, 0)", "false", "QPoint(0, 0)",
                            "DeviceMode(1, Simple)"));
    for (Logging::Severity severity : log.severities())
        EXPECT_EQ(severity, Logging::Debug);

    // Offline: uid and name only, and no answer line for the mode.
    log.clear();
    EXPECT_FALSE(grid.getCellDeviceController({1, 0}).lock());
    EXPECT_EQ(grid.getCellUID({1, 0}),
              UidType::fromString(QStringLiteral("0000000000000000000000000000000b")));
    EXPECT_EQ(grid.getName({1, 0}), QStringLiteral("0000000000000000000000000000000b"));
    EXPECT_FALSE(grid.isInitialized({1, 0}));
    EXPECT_FALSE(grid.isMalfunction({1, 0}));
    EXPECT_EQ(grid.getMode({1, 0}), AudioSystemSettings::Invalid);
    // For the offline cell getMode() returns before its answer line.
    EXPECT_THAT(linesOf("GridController"),
                ElementsAre("QPoint(1, 0)", "false", "QPoint(1, 0)", "false", "QPoint(1, 0)"));

    // Empty: the defaults, and only the cell lines.
    log.clear();
    EXPECT_FALSE(grid.getCellDeviceController({5, 5}).lock());
    EXPECT_TRUE(grid.getCellUID({5, 5}).isEmpty());
    EXPECT_TRUE(grid.getName({5, 5}).isNull());
    EXPECT_FALSE(grid.isInitialized({5, 5}));
    EXPECT_FALSE(grid.isMalfunction({5, 5}));
    EXPECT_EQ(grid.getMode({5, 5}), AudioSystemSettings::Invalid);
    // Each of the three logging queries returns on the empty cell before its answer line.
    EXPECT_THAT(linesOf("GridController"),
                ElementsAre("QPoint(5, 5)", "QPoint(5, 5)", "QPoint(5, 5)"));
}

TEST_F(GridOverLoudspeakersTest, DeviceStatesAsInitialisedAndMalfunction)
{
    struct StateCase
    {
        QVariant state;
        bool initialized;
        bool malfunction;
    };
    // A missing state counts as neither; any state other than Initializing and IsReady,
    // NotInitialized included, counts as both initialized and malfunction.
    const StateCase cases[] = {
        {QVariant(), false, false},
        {int(StateHandler::NotInitialized), true, true},
        {int(StateHandler::Initializing), false, false},
        {int(StateHandler::IsReady), true, false},
        {int(StateHandler::ConnectingError), true, true},
        {int(StateHandler::SendCommandError), true, true},
    };
    GridController grid(list);
    for (const StateCase& test : cases) {
        list.item(0)->setData(test.state, CellList::StateRole);
        EXPECT_EQ(grid.isInitialized({0, 0}), test.initialized) << test.state.toInt();
        EXPECT_EQ(grid.isMalfunction({0, 0}), test.malfunction) << test.state.toInt();
    }
}

TEST_F(GridOverLoudspeakersTest, ModeChangesUntilTheLoudspeakerGoesOffline)
{
    GridController grid(list);
    SignalLog emitted(grid);

    // The connection made at construction carries the change; Advance reads back as Extended.
    ASSERT_TRUE(waitForFinished(online->modeController()->setMode(ModeController::Advance, false)));
    EXPECT_THAT(emitted.entries, ElementsAre("configurationChanged()"));
    EXPECT_EQ(grid.getMode({0, 0}), AudioSystemSettings::Extended);

    // Indexing the row again does not connect it twice.
    list.item(0)->setData(QStringLiteral("renamed"), CellList::NameRole);
    emitted.entries.clear();
    ASSERT_TRUE(
        waitForFinished(online->modeController()->setMode(ModeController::Backplate, false)));
    EXPECT_THAT(emitted.entries, ElementsAre("configurationChanged()"));

    // Offline: the row keeps only a weak reference.
    list.item(0)->setData(QVariant::fromValue(DeviceControllerWPtr(online)),
                          CellList::ControllerRole);
    // The change to offline disconnects the mode controller, reached through the weak pointer.
    list.item(0)->setData(2, CellList::SourceRole);
    emitted.entries.clear();
    ASSERT_TRUE(waitForFinished(online->modeController()->setMode(ModeController::Advance, false)));
    EXPECT_THAT(emitted.entries, IsEmpty());
    EXPECT_EQ(grid.getMode({0, 0}), AudioSystemSettings::Invalid);

    // Online again.
    list.item(0)->setData(QVariant::fromValue(online), CellList::ControllerRole);
    // The change to online reconnects through the strong pointer now in the row.
    list.item(0)->setData(3, CellList::SourceRole);
    emitted.entries.clear();
    ASSERT_TRUE(
        waitForFinished(online->modeController()->setMode(ModeController::Backplate, false)));
    EXPECT_THAT(emitted.entries, ElementsAre("configurationChanged()"));
}

TEST_F(GridOverLoudspeakersTest, RemovalAndResetStopTheModeChanges)
{
    GridController grid(list);
    SignalLog emitted(grid);

    // onBeforeReset() disconnects while the row is still there.
    list.resetTo([this] { list.removeRows(0, list.rowCount()); });
    emitted.entries.clear();
    ASSERT_TRUE(waitForFinished(online->modeController()->setMode(ModeController::Advance, false)));
    EXPECT_THAT(emitted.entries, IsEmpty());

    // The appended row is connected on insertion.
    list.appendRow(onlineItem({0, 0}, online));
    emitted.entries.clear();
    ASSERT_TRUE(
        waitForFinished(online->modeController()->setMode(ModeController::Backplate, false)));
    EXPECT_THAT(emitted.entries, ElementsAre("configurationChanged()"));

    // onBeforeRemoved() disconnects before the row is gone.
    list.removeRow(0);
    emitted.entries.clear();
    ASSERT_TRUE(waitForFinished(online->modeController()->setMode(ModeController::Advance, false)));
    EXPECT_THAT(emitted.entries, IsEmpty());
}

TEST_F(GridOverLoudspeakersTest, QmlCreatesItOverTheSystemList)
{
    GridController::registerTypes("CppTypes");
    QQmlEngine engine;
    QQmlComponent component(&engine);
    // The default constructor is used, so the grid reads the in-system list; width 3 is set as a
    // property after construction.
    component.setData("import CppTypes 1.0\nGridController { width: 3 }", QUrl());
    log.clear();
    std::unique_ptr<QObject> object(component.create());
    ASSERT_TRUE(object) << component.errorString().toStdString();
    auto* grid = qobject_cast<GridController*>(object.get());
    ASSERT_TRUE(grid);

    EXPECT_THAT(linesOf("GridController", Logging::Info), IsEmpty());
    EXPECT_EQ(grid->width(), 3);

    // The loudspeaker placed on the grid reaches it through the joined lists.
    EXPECT_EQ(grid->getCellUID({0, 0}), online->uid());
    EXPECT_EQ(grid->height(), 1);
    // The grid sees the removal through the lists, so the test waits for the height to drop to 0.
    system.panels.removeItem(online->uid());
    EXPECT_TRUE(waitFor([&] { return grid->height() == 0; }));
    EXPECT_TRUE(grid->getCellUID({0, 0}).isEmpty());
}

} // namespace
