/*
 * Drives PluginsListModel through gmock tests and checks three things after each step: its rows as
 * a layout string, its change signals as text lines, and its grid width read back from its packed
 * record. Most cases are parameter tables. Each case builds a model with modelWith, attaches
 * Reports, runs one operation, then compares layoutOf, the recorded lines and widthOf. Other tests
 * cover the role table and setData rules, death on writes to read-only roles, and the packed form
 * and its round trip. They also feed damaged records to unpack and check the log records captured
 * through LogCapture, which the fixture clears before each test.
 */
#include <L07-b-plugins-list-model/pluginslistmodel.h>

#include <logging/log.h>
#include <logging/sinks.h>
#include <serialisation/structio.h>

#include <tessel_test/logcapture.h>
#include <tessel_test/printers.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include <gmock/gmock.h>

#include <functional>
#include <memory>
#include <ostream>

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// Uids named by one letter, so that layouts read as "A(0,0) B(1,0)".
UidType uid(char name)
{
    // Only lowValue is set, to the character code, so uid('A') and uid('B') differ and layoutOf
    // can cast lowValue back to the letter.
    UidType result;
    result.lowValue = quint64(name);
    return result;
}

// Every item in row order as "<name>(x,y)".
QString layoutOf(const PluginsListModel& model)
{
    // Rows are read in model order, not sorted by cell. In AddItemTakesTheFirstFreeCell the third
    // row C sits at (1,0) but still prints last.
    QStringList cells;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row);
        // The uid comes back through UidRole and its lowValue is narrowed to the letter that uid()
        // put in.
        const UidType id = UidType::fromVariant(index.data(PluginsListModel::UidRole));
        const QPoint cell = index.data(PluginsListModel::PositionRole).toPoint();
        cells << QStringLiteral("%1(%2,%3)")
                     .arg(QChar(char(id.lowValue)))
                     .arg(cell.x())
                     .arg(cell.y());
    }
    // An empty model yields an empty string, which ResizeOfAnEmptyGridReportsNothing expects.
    return cells.join(' ');
}

// The model's reports in order: "changed 0-2 258", "inserted 1", "removed 0",
// "reset".
class Reports : public QObject
{
public:
    // Build this only after setup, so that setup insertions are not recorded; each test that uses
    // it relies on that.
    explicit Reports(PluginsListModel& model)
    {
        // Roles are joined by commas. "changed 0-2 258" means rows 0 to 2 changed in role 258,
        // which RolesAndTheirValues maps to "position".
        connect(
            &model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& first, const QModelIndex& last, const QVector<int>& roles) {
                QStringList numbers;
                for (int role : roles)
                    numbers << QString::number(role);
                lines << QStringLiteral("changed %1-%2 %3")
                             .arg(first.row())
                             .arg(last.row())
                             .arg(numbers.join(','));
            });
        // Single-row inserts print as a range, such as "inserted 2-2".
        connect(&model, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex&, int first, int last) {
                    lines << QStringLiteral("inserted %1-%2").arg(first).arg(last);
                });
        connect(&model, &QAbstractItemModel::rowsRemoved, this,
                [this](const QModelIndex&, int first, int last) {
                    lines << QStringLiteral("removed %1-%2").arg(first).arg(last);
                });
        // Recording the about-to-be-reset signal too lets unpack show as the pair "resetting",
        // "reset".
        connect(&model, &QAbstractItemModel::modelAboutToBeReset, this,
                [this] { lines << QStringLiteral("resetting"); });
        connect(&model, &QAbstractItemModel::modelReset, this,
                [this] { lines << QStringLiteral("reset"); });
    }

    // Appended in signal order and compared whole against the expected list, so an extra or
    // missing signal fails the test.
    QStringList lines;
};

// Width is read from the packed record because the test uses no other getter for it. Each value is
// wrapped in an object with "content" and "version", hence the two content levels.
int widthOf(const PluginsListModel& model)
{
    return model.pack()["content"]["content"]["gridWidth"].toInt();
}

// A model at width with the named items on their cells, added in order.
std::unique_ptr<PluginsListModel> modelWith(int width, const QList<QPair<char, QPoint>>& items)
{
    // The resize comes first, so items placed by addItemInPosition land on their cells at that
    // width.
    auto model = std::make_unique<PluginsListModel>();
    model->resizeByWidth(width);
    for (const auto& item : items)
        model->addItemInPosition(uid(item.first), item.second);
    return model;
}

// One table row for PluginsListModelOperations: a starting model, one operation, and the expected
// layout and signal lines.
struct OperationCase
{
    const char* name;
    int width;
    QList<QPair<char, QPoint>> items;
    // Runs after Reports is attached, so only its own signals are recorded.
    std::function<void(PluginsListModel&)> operation;
    QString layout;
    QStringList reports;
};

// Prints only the name, so failure output never tries to print the std::function member.
void PrintTo(const OperationCase& c, std::ostream* out)
{
    *out << c.name;
}

class PluginsListModelOperations : public testing::TestWithParam<OperationCase>
{};

TEST_P(PluginsListModelOperations, LayoutAndReports)
{
    const OperationCase& c = GetParam();
    // Setup happens before Reports exists, so its insertions never appear in c.reports.
    const auto model = modelWith(c.width, c.items);
    Reports reports(*model);
    c.operation(*model);
    EXPECT_EQ(layoutOf(*model), c.layout);
    EXPECT_EQ(reports.lines, c.reports);
    // The resize cases with 0, -3 and an unchanged 2 rely on this check, and the empty-grid case
    // must end back at width 2.
    EXPECT_EQ(widthOf(*model), c.width) << "only resizeByWidth changes the width";
}

// pXY names the cell in column X, row Y. In MoveInsertOntoTheFirstCellShiftsTheRow, for example, C
// moves from p20 into p00, A and B each shift one cell right, and one change spans rows 0 to 2.
const QPoint p00(0, 0), p10(1, 0), p20(2, 0), p01(0, 1), p11(1, 1), p21(2, 1), p02(0, 2);

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, PluginsListModelOperations,
    testing::Values(
        OperationCase{"AddItemFillsRowsFromTheTopLeft", 2, {},
            [](PluginsListModel& m) { m.addItem(uid('A')); m.addItem(uid('B')); m.addItem(uid('C')); },
            "A(0,0) B(1,0) C(0,1)", {"inserted 0-0", "inserted 1-1", "inserted 2-2"}},
        OperationCase{"AddItemTakesTheFirstFreeCell", 2, {{'A', p00}, {'B', p01}},
            [](PluginsListModel& m) { m.addItem(uid('C')); },
            "A(0,0) B(0,1) C(1,0)", {"inserted 2-2"}},
        OperationCase{"AddItemInPositionChecksNothing", 2, {{'A', p00}},
            [](PluginsListModel& m) { m.addItemInPosition(uid('A'), p00); m.addItemInPosition(uid('B'), QPoint(5, 0)); },
            "A(0,0) A(0,0) B(5,0)", {"inserted 1-1", "inserted 2-2"}},
        OperationCase{"RemoveItemTakesTheFirstWithTheUid", 2, {{'A', p00}, {'B', p10}, {'B', p01}},
            [](PluginsListModel& m) { m.removeItem(uid('B')); },
            "A(0,0) B(0,1)", {"removed 1-1"}},
        OperationCase{"RemoveItemOfAnUnknownUid", 2, {{'A', p00}},
            [](PluginsListModel& m) { m.removeItem(uid('Z')); },
            "A(0,0)", {}},
        OperationCase{"SwapExchangesTwoOccupiedCells", 2, {{'A', p00}, {'B', p10}, {'C', p01}},
            [](PluginsListModel& m) { m.swap(p01, p00); },
            "A(0,1) B(1,0) C(0,0)", {"changed 0-2 258"}},
        OperationCase{"SwapWithAFreeCell", 2, {{'A', p00}},
            [](PluginsListModel& m) { m.swap(p00, p10); m.swap(p10, p00); },
            "A(0,0)", {}},
        OperationCase{"SwapOfACellWithItself", 2, {{'A', p00}, {'B', p10}},
            [](PluginsListModel& m) { m.swap(p10, p10); },
            "A(0,0) B(1,0)", {"changed 1-1 258"}},
        OperationCase{"MoveToAFreeCell", 2, {{'A', p00}, {'B', p10}},
            [](PluginsListModel& m) { m.move(p10, p11); },
            "A(0,0) B(1,1)", {"changed 1-1 258"}},
        OperationCase{"MoveOntoAnOccupiedCellRemovesItsItem", 2, {{'A', p00}, {'B', p10}, {'C', p01}},
            [](PluginsListModel& m) { m.move(p01, p00); },
            "B(1,0) C(0,0)", {"removed 0-0", "changed 1-1 258"}},
        OperationCase{"MoveFromAFreeCellStillClearsTheDestination", 2, {{'A', p00}, {'B', p10}},
            [](PluginsListModel& m) { m.move(p11, p00); },
            "B(1,0)", {"removed 0-0"}},
        OperationCase{"MoveOfACellOntoItselfChangesNothing", 2, {{'A', p00}, {'B', p10}},
            [](PluginsListModel& m) { m.move(p10, p10); },
            "A(0,0) B(1,0)", {}},
        OperationCase{"InsertDoesNothing", 2, {{'A', p00}},
            [](PluginsListModel& m) { m.insert(p00, uid('B'), true); m.insert(p10, uid('B'), false); },
            "A(0,0)", {}},
        OperationCase{"MoveInsertOntoTheFirstCellShiftsTheRow", 3, {{'A', p00}, {'B', p10}, {'C', p20}},
            [](PluginsListModel& m) { m.moveInsert(p20, p00, false); },
            "A(1,0) B(2,0) C(0,0)", {"changed 0-2 258"}},
        OperationCase{"MoveInsertToTheRightWrapsTheChain", 3, {{'A', p00}, {'B', p10}, {'C', p20}},
            [](PluginsListModel& m) { m.moveInsert(p00, p10, true); },
            "A(2,0) B(1,0) C(0,1)", {"changed 0-2 258"}},
        OperationCase{"MoveInsertToTheRightOfTheLastColumn", 2, {{'A', p00}, {'B', p10}, {'C', p01}},
            [](PluginsListModel& m) { m.moveInsert(p00, p10, true); },
            "A(0,1) B(1,0) C(1,1)", {"changed 0-2 258"}},
        OperationCase{"MoveInsertChainRunsPastTheLastColumnIntoANewRow", 2,
            {{'A', p00}, {'B', p10}, {'C', p01}, {'D', p11}},
            [](PluginsListModel& m) { m.moveInsert(p00, p10, false); },
            "A(1,0) B(0,1) C(1,1) D(0,2)", {"changed 0-3 258"}},
        OperationCase{"MoveInsertChainFromTheEndOfTheGrid", 2,
            {{'A', p00}, {'B', p10}, {'C', p01}, {'D', p11}, {'E', p02}},
            [](PluginsListModel& m) { m.moveInsert(p02, p00, false); },
            "A(1,0) B(0,1) C(1,1) D(0,2) E(0,0)", {"changed 0-4 258"}},
        OperationCase{"MoveInsertChainStopsAtTheCellTheMovedItemLeft", 3,
            {{'A', p00}, {'B', p10}, {'C', p20}, {'D', p01}},
            [](PluginsListModel& m) { m.moveInsert(p20, p00, false); },
            "A(1,0) B(2,0) C(0,0) D(0,1)", {"changed 0-2 258"}},
        OperationCase{"MoveInsertOntoAFreeCell", 3, {{'A', p00}, {'B', p10}, {'C', p21}},
            [](PluginsListModel& m) { m.moveInsert(p00, p11, false); },
            "A(1,1) B(1,0) C(2,1)", {"changed 0-0 258"}},
        OperationCase{"MoveInsertFromAFreeCell", 3, {{'A', p00}},
            [](PluginsListModel& m) { m.moveInsert(p10, p00, false); },
            "A(0,0)", {}},
        OperationCase{"ResizeToZeroChangesNothing", 2, {{'A', p00}, {'B', p10}, {'C', p01}},
            [](PluginsListModel& m) { m.resizeByWidth(0); },
            "A(0,0) B(1,0) C(0,1)", {}},
        OperationCase{"ResizeToANegativeWidthChangesNothing", 2, {{'A', p00}, {'B', p10}, {'C', p01}},
            [](PluginsListModel& m) { m.resizeByWidth(-3); m.addItem(uid('D')); },
            "A(0,0) B(1,0) C(0,1) D(1,1)", {"inserted 3-3"}},
        OperationCase{"ResizeToTheSameWidthChangesNothing", 2, {{'A', p00}, {'B', p10}, {'C', p01}},
            [](PluginsListModel& m) { m.resizeByWidth(2); },
            "A(0,0) B(1,0) C(0,1)", {}},
        OperationCase{"ResizeOfAnEmptyGridReportsNothing", 2, {},
            [](PluginsListModel& m) { m.resizeByWidth(3); m.resizeByWidth(2); },
            "", {}}),
    [](const testing::TestParamInfo<OperationCase>& info) { return info.param.name; });
// clang-format on

struct ResizeCase
{
    // Only the width varies. Every case starts from A(0,0) B(1,0) C(0,1) at width 2, so the layout
    // is the re-flow result.
    const char* name;
    int width;
    QString layout;
};

void PrintTo(const ResizeCase& c, std::ostream* out)
{
    *out << c.name;
}

class PluginsListModelResize : public testing::TestWithParam<ResizeCase>
{};

TEST_P(PluginsListModelResize, KeepsTheReadingOrderAndReportsEveryRow)
{
    // Reading order is A, B, C. At width 3 all three sit on row 0; at width 1 they stack in column
    // 0.
    const auto model = modelWith(2, {{'A', p00}, {'B', p10}, {'C', p01}});
    Reports reports(*model);
    model->resizeByWidth(GetParam().width);
    EXPECT_EQ(layoutOf(*model), GetParam().layout);
    // One position change over all three rows is expected, even though A keeps (0,0) at either
    // width.
    EXPECT_EQ(reports.lines, QStringList{"changed 0-2 258"});
    EXPECT_EQ(widthOf(*model), GetParam().width);
}

INSTANTIATE_TEST_SUITE_P(Widths, PluginsListModelResize,
                         testing::Values(ResizeCase{"Three", 3, "A(0,0) B(1,0) C(2,0)"},
                                         ResizeCase{"One", 1, "A(0,0) B(0,1) C(0,2)"}),
                         [](const auto& info) { return info.param.name; });

TEST(PluginsListModel, NewModelIsEmptyAtWidthTwo)
{
    PluginsListModel model;
    EXPECT_EQ(model.rowCount(), 0);
    // A new model starts at width 2, the width the packed-form tests also expect.
    EXPECT_EQ(widthOf(model), 2);
    // instance() points at the model just built.
    EXPECT_EQ(PluginsListModel::instance(), &model);
}

TEST(PluginsListModel, SingletonIsClearedWithTheModel)
{
    {
        PluginsListModel model;
    }
    // The model is destroyed at the end of the block, and the test expects instance() to be null
    // afterwards rather than left pointing at it.
    EXPECT_EQ(PluginsListModel::instance(), nullptr);
}

TEST(PluginsListModel, GroupsKeepRepeatsAndLoseOneAtATime)
{
    // B is row 1, so every group change is expected on row 1 in role 259.
    const auto model = modelWith(2, {{'A', p00}, {'B', p10}});
    Reports reports(*model);
    model->addToGroup(uid('B'), 5);
    model->addToGroup(uid('B'), 5);
    model->addToGroup(uid('B'), 7);
    // Only one 5 is removed, which leaves {5, 7}.
    model->removeFromGroup(uid('B'), 5);
    model->removeFromGroup(uid('B'), 9); // not a group of B
    model->removeFromGroup(uid('Z'), 5); // no such item
    // An unknown uid is ignored without a signal. Only the three adds and the one effective
    // removal report, which makes four lines.
    model->addToGroup(uid('Z'), 5);
    EXPECT_EQ(model->index(1).data(PluginsListModel::GroupsRole).value<QVector<int>>(),
              (QVector<int>{5, 7}));
    EXPECT_EQ(model->index(0).data(PluginsListModel::GroupsRole).value<QVector<int>>(),
              QVector<int>{});
    EXPECT_EQ(
        reports.lines,
        (QStringList{"changed 1-1 259", "changed 1-1 259", "changed 1-1 259", "changed 1-1 259"}));
}

TEST(PluginsListModel, ItemIndexByCellAndByUid)
{
    // B and C share p10 because addItemInPosition does not check the cell.
    const auto model = modelWith(2, {{'A', p00}, {'B', p10}, {'C', p10}});
    // The cell lookup returns the first row on that cell, so B at row 1 and never C at row 2.
    EXPECT_EQ(model->getItemIndex(p10), 1);
    EXPECT_EQ(model->getItemIndex(p11), std::nullopt);
    // The uid lookup returns the row of C; an absent cell or uid gives nullopt rather than -1.
    EXPECT_EQ(model->getItemIndex(uid('C')), 2);
    EXPECT_EQ(model->getItemIndex(uid('Z')), std::nullopt);
}

TEST(PluginsListModel, RolesAndTheirValues)
{
    const auto model = modelWith(2, {{'A', p10}});
    EXPECT_EQ(model->roleNames(),
              (QHash<int, QByteArray>{
                  {256, "uid"}, {257, "displayNameCache"}, {258, "position"}, {259, "groups"}}));
    const QModelIndex row = model->index(0);
    EXPECT_EQ(row.data(256), uid('A').toVariant());
    // The display name reads as an empty string until it is set.
    EXPECT_EQ(row.data(257), QVariant(QString()));
    EXPECT_EQ(row.data(258), QVariant(p10));
    // Groups come back as a QVector<int> variant even when the list is empty.
    EXPECT_EQ(row.data(259).userType(), qMetaTypeId<QVector<int>>());
    // Only the four roles give values; DisplayRole and 260 give invalid variants.
    EXPECT_FALSE(row.data(Qt::DisplayRole).isValid());
    EXPECT_FALSE(row.data(260).isValid());
    EXPECT_FALSE(model->data(QModelIndex(), 256).isValid());
    // Row 1 is past the single row, so it reads like an invalid index.
    EXPECT_FALSE(model->data(model->index(1), 256).isValid());
    EXPECT_EQ(model->rowCount(row), 1) << "one list whatever the parent";
}

TEST(PluginsListModel, DisplayNameWritesReportEvenTheSameText)
{
    const auto model = modelWith(2, {{'A', p00}, {'B', p10}});
    Reports reports(*model);
    // Both writes return true and both report. The same text is stored again without any equality
    // check.
    EXPECT_TRUE(model->setData(model->index(1), QStringLiteral("Heron"), 257));
    EXPECT_TRUE(model->setData(model->index(1), QStringLiteral("Heron"), 257));
    EXPECT_EQ(model->index(1).data(257), QVariant(QStringLiteral("Heron")));
    EXPECT_EQ(reports.lines, (QStringList{"changed 1-1 257", "changed 1-1 257"}));
}

struct GroupsWriteCase
{
    const char* name;
    // Made when the case runs: a variant of a registered type must not
    // outlive Qt's type registry in a static table.
    std::function<QVariant()> value;
    // The expected stored list after value() is written.
    QVector<int> groups;
};

void PrintTo(const GroupsWriteCase& c, std::ostream* out)
{
    *out << c.name;
}

class PluginsListModelGroupsWrite : public testing::TestWithParam<GroupsWriteCase>
{};

TEST_P(PluginsListModelGroupsWrite, StoresTheConvertedListAndReports)
{
    const auto model = modelWith(2, {{'A', p00}});
    // A starts in group 9, so the result shows the write replaces the whole list instead of
    // appending.
    model->addToGroup(uid('A'), 9);
    Reports reports(*model);
    EXPECT_TRUE(model->setData(model->index(0), GetParam().value(), 259));
    EXPECT_EQ(model->index(0).data(259).value<QVector<int>>(), GetParam().groups);
    // Exactly one report, even when the written value converts to an empty list.
    EXPECT_EQ(reports.lines, QStringList{"changed 0-0 259"});
}

INSTANTIATE_TEST_SUITE_P(
    Values, PluginsListModelGroupsWrite,
    testing::Values(GroupsWriteCase{"Vector",
                                    [] {
                                        // Order and repeats survive: {3, 1, 3} is stored as given.
                                        return QVariant::fromValue(QVector<int>{3, 1, 3});
                                    },
                                    {3, 1, 3}},
                    GroupsWriteCase{"ListOfNumbers",
                                    [] {
                                        // Each element converts to an int, so 2, 4.0 and "6"
                                        // become {2, 4, 6}.
                                        return QVariant(QVariantList{2, 4.0, QStringLiteral("6")});
                                    },
                                    {2, 4, 6}},
                    GroupsWriteCase{"EmptyList", [] { return QVariant(QVariantList{}); }, {}},
                    GroupsWriteCase{"ListWithANonNumber",
                                    [] {
                                        // One element that is not a number empties the whole
                                        // result, so {1, QPoint} is stored as {} and never {1}.
                                        return QVariant(QVariantList{1, QPoint(1, 1)});
                                    },
                                    {}},
                    GroupsWriteCase{"Point", [] { return QVariant(QPoint(1, 1)); }, {}},
                    GroupsWriteCase{"Null", [] { return QVariant(); }, {}}),
    [](const auto& info) { return info.param.name; });

TEST(PluginsListModel, WritesOutsideTheRolesOrRows)
{
    const auto model = modelWith(2, {{'A', p00}});
    Reports reports(*model);
    // An unknown role is accepted and returns true, yet nothing changes and nothing reports.
    EXPECT_TRUE(model->setData(model->index(0), 1, 260)) << "accepted, changing nothing";
    EXPECT_TRUE(model->setData(model->index(0), 1, Qt::DisplayRole));
    // An invalid index or a row past the end is refused with false.
    EXPECT_FALSE(model->setData(QModelIndex(), QStringLiteral("x"), 257));
    EXPECT_FALSE(model->setData(model->index(1), QStringLiteral("x"), 257));
    // The refused writes left the display name empty.
    EXPECT_EQ(model->index(0).data(257), QVariant(QString()));
    EXPECT_THAT(reports.lines, IsEmpty());
}

// In the dying child the records go to stderr, where the death test reads
// them.
void logToStderr()
{
    // Static, so the logger outlives the statement that aborts inside EXPECT_DEATH.
    static Logging::Internal::DefaultLoggerHolder holder;
    // Synchronous mode makes each record written by the call that logs it, before the child
    // process dies.
    holder.logger()->setMode(Logging::Logger::Synchronous);
    holder.logger()->pipeline().sinks().set(
        std::make_shared<Logging::Sinks::Console>(Logging::Sinks::Console::Stderr));
    // Marked ready only after the stderr sink is in place.
    holder.setReady();
}

TEST(PluginsListModelDeathTest, UidIsReadOnly)
{
    // The block runs in a child process, and the message is matched as a regular expression
    // against what the child writes to stderr.
    EXPECT_DEATH(
        {
            logToStderr();
            PluginsListModel model;
            model.addItem(uid('A'));
            model.setData(model.index(0), uid('B').toVariant(), 256);
        },
        "UID is read-only role");
}

TEST(PluginsListModelDeathTest, PositionIsReadOnly)
{
    EXPECT_DEATH(
        {
            logToStderr();
            PluginsListModel model;
            model.addItem(uid('A'));
            model.setData(model.index(0), QPoint(1, 1), 258);
        },
        "Position is read-only role");
}

// Packing and unpacking.

QByteArray compact(const QJsonValue& value)
{
    // A QJsonObject keeps its keys sorted, so the compact text has a fixed order and can be
    // compared as a string. A non-object value yields "{}".
    return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
}

// The record's body with its hash made anew.
QJsonValue rehashed(const QJsonValue& body)
{
    // Lets a damage case change the body and still pass the hash check, so the edit itself is what
    // the model must refuse.
    return StructIO::Internal::jsonProtect(body);
}

class PluginsListModelRecord : public testing::Test
{
protected:
    // LogCapture is one instance shared by all tests, so each test starts it empty.
    PluginsListModelRecord() { log().clear(); }

    static tessel_test::LogCapture& log() { return tessel_test::LogCapture::instance(); }

    // messages() and severities() are parallel by index; only Warn and above count as errors.
    std::vector<std::string> errors() const
    {
        std::vector<std::string> lines;
        const auto messages = log().messages();
        const auto severities = log().severities();
        for (std::size_t i = 0; i < messages.size(); ++i) {
            if (severities.at(i) >= Logging::Warn)
                lines.push_back(messages.at(i));
        }
        return lines;
    }
};

TEST_F(PluginsListModelRecord, NewModelPacksToTheStoredForm)
{
    PluginsListModel model;
    // Each level is an object with "content" and "version"; the outer object adds "hash", computed
    // from the body.
    EXPECT_EQ(compact(model.pack()),
              R"({"content":{"content":{"gridWidth":2,"items":{"content":[],"version":0}},)"
              R"("version":0},"hash":"2513108956"})");
}

TEST_F(PluginsListModelRecord, OneItemPacksToTheStoredForm)
{
    PluginsListModel model;
    // A uid from a string, not from uid(), so the stored uid fields are fixed by that string.
    model.addItem(UidType::fromString(QStringLiteral("G1")));
    model.setData(model.index(0), QStringLiteral("Heron"), 257);
    const QJsonValue packed = model.pack();
    EXPECT_EQ(packed["hash"], QJsonValue(QStringLiteral("1115713502")));
    // The path to the first item record: versioned grid, grid, items list, first element.
    const QJsonValue item = packed["content"]["content"]["items"]["content"][0];
    EXPECT_EQ(compact(item),
              R"({"content":{"displayName":{"content":"Heron","version":0},)"
              R"("groups":{"content":[],"version":0},)"
              R"("position":{"content":{"x":0,"y":0},"version":0},)"
              R"("uid":{"content":{"highValue":"0","isSyntheticId":false,"lowValue":"193"},)"
              R"("version":0}},"version":0})");
}

TEST_F(PluginsListModelRecord, RoundTrip)
{
    // Items are added out of reading order, so the round trip must keep row order and not sort by
    // cell.
    const auto model = modelWith(3, {{'A', p20}, {'B', p00}, {'C', p11}});
    model->setData(model->index(0), QStringLiteral("Heron"), 257);
    model->addToGroup(uid('B'), 4);
    // Group 4 twice must survive packing as a repeat.
    model->addToGroup(uid('B'), 4);
    UidType synthetic = UidType::fromString(QStringLiteral("ffffffffffffffff0000000000000001"));
    // The synthetic flag is set by hand, so the round trip must carry isSyntheticId as well as
    // both halves.
    synthetic.isSyntheticId = true;
    model->addItemInPosition(synthetic, p01);
    const QJsonValue packed = model->pack();

    // The copy starts with other content, so equal packs prove unpack replaced all of it.
    const auto copy = modelWith(3, {{'Z', p00}});
    Reports reports(*copy);
    copy->unpack(packed);
    EXPECT_EQ(copy->pack(), packed);
    // Row 3 is the fourth item added, the synthetic one, so rows keep their stored order.
    EXPECT_EQ(copy->index(3).data(256), synthetic.toVariant());
    // Loading resets the model once, with no per-row insert or change signals.
    EXPECT_EQ(reports.lines, (QStringList{"resetting", "reset"}));
    EXPECT_THAT(errors(), IsEmpty());
}

TEST_F(PluginsListModelRecord, HashGivenAsANumber)
{
    const auto model = modelWith(2, {{'A', p10}});
    QJsonObject packed = model->pack().toObject();
    // The packed hash is a string; here it is written as a number instead, and it must still be
    // accepted.
    packed["hash"] = packed["hash"].toString().toDouble();
    PluginsListModel copy;
    copy.unpack(packed);
    EXPECT_EQ(layoutOf(copy), "A(1,0)");
    EXPECT_THAT(errors(), IsEmpty());
}

TEST_F(PluginsListModelRecord, EmptyRecordEmptiesTheModelAndKeepsItsWidth)
{
    PluginsListModel empty;
    const auto model = modelWith(3, {{'A', p20}});
    // The empty model packs at width 2, yet the model keeps its own width 3 and only loses its
    // rows.
    model->unpack(empty.pack());
    EXPECT_EQ(model->rowCount(), 0);
    EXPECT_EQ(widthOf(*model), 3);
}

TEST_F(PluginsListModelRecord, StoredLayoutTakesTheCurrentWidth)
{
    // At width 4, A at (3,0) is item 3 and B at (1,1) is item 5 in reading order.
    const auto wide = modelWith(4, {{'A', QPoint(3, 0)}, {'B', QPoint(1, 1)}});
    const auto model = modelWith(2, {});
    model->unpack(wide->pack());
    // Re-flowed to width 2, item 3 lands at (1,1) and item 5 at (1,2).
    EXPECT_EQ(layoutOf(*model), "A(1,1) B(1,2)");
    EXPECT_EQ(widthOf(*model), 2);
}

// What a damaged record may look like: each is refused.
struct DamageCase
{
    const char* name;
    // Receives the pack of a width-2 model whose single item S is at (1,1), and returns the
    // damaged record.
    std::function<QJsonValue(const QJsonValue& packed)> damage;
};

void PrintTo(const DamageCase& c, std::ostream* out)
{
    *out << c.name;
}

// QJson values are copies, so each level is copied out, edited and written back from the inside
// out. Only the first item is edited. The result is the versioned body without a hash, for the
// caller to rehash or not.
QJsonValue withContent(const QJsonValue& packed,
                       const std::function<void(QJsonObject& grid, QJsonObject& item)>& edit)
{
    QJsonObject versioned = packed["content"].toObject();
    QJsonObject grid = versioned["content"].toObject();
    QJsonObject items = grid["items"].toObject();
    QJsonArray list = items["content"].toArray();
    QJsonObject item = list.at(0).toObject();
    edit(grid, item);
    list[0] = item;
    items["content"] = list;
    grid["items"] = items;
    versioned["content"] = grid;
    return versioned;
}

QJsonObject itemField(const QJsonObject& item, const char* field)
{
    // Reads the inner content of one item field, skipping its version wrapper.
    return item["content"][QLatin1String(field)]["content"].toObject();
}

void setItemField(QJsonObject& item, const char* field, const QJsonValue& content)
{
    // Replaces only the field's content and keeps its "version" key.
    QJsonObject fields = item["content"].toObject();
    QJsonObject versioned = fields[QLatin1String(field)].toObject();
    versioned["content"] = content;
    fields[QLatin1String(field)] = versioned;
    item["content"] = fields;
}

QJsonValue withCell(const QJsonValue& packed, const QJsonObject& cell)
{
    // Rehashed, so the cell alone makes the record wrong.
    return rehashed(withContent(
        packed, [&](QJsonObject&, QJsonObject& item) { setItemField(item, "position", cell); }));
}

class PluginsListModelDamagedRecord : public PluginsListModelRecord,
                                      public testing::WithParamInterface<DamageCase>
{};

TEST_P(PluginsListModelDamagedRecord, IsRefusedAndTheLayoutStays)
{
    // A width-2 record is damaged and fed to a width-3 model with different items, so any partial
    // load would show in the pack.
    const auto stored = modelWith(2, {{'S', p11}});
    const QJsonValue damaged = GetParam().damage(stored->pack());

    const auto model = modelWith(3, {{'A', p00}, {'B', p20}});
    const QJsonValue before = model->pack();
    Reports reports(*model);
    // Cleared after setup so only messages from unpack count.
    log().clear();
    model->unpack(damaged);
    // The refused record leaves the packed form, width included, exactly as before.
    EXPECT_EQ(model->pack(), before);
    EXPECT_THAT(errors(), ElementsAre("PluginsListModel::unpack failed!"));
    // The reset signals still fire although nothing is loaded.
    EXPECT_EQ(reports.lines, (QStringList{"resetting", "reset"}));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, PluginsListModelDamagedRecord,
    testing::Values(
        DamageCase{"NotAnObject", [](const QJsonValue&) { return QJsonValue(QJsonArray{1, 2}); }},
        DamageCase{"Null", [](const QJsonValue&) { return QJsonValue(); }},
        DamageCase{"WithoutHash", [](const QJsonValue& p) {
            // Without a hash field the record is refused even though the body is intact.
            QJsonObject o = p.toObject(); o.remove("hash"); return QJsonValue(o); }},
        DamageCase{"WrongHash", [](const QJsonValue& p) {
            QJsonObject o = p.toObject(); o["hash"] = QStringLiteral("12345"); return QJsonValue(o); }},
        DamageCase{"NameEditedWithoutANewHash", [](const QJsonValue& p) {
            // The body is edited but the old hash is kept, so the hash mismatch alone refuses it.
            QJsonObject o = p.toObject();
            o["content"] = withContent(p, [](QJsonObject&, QJsonObject& item) {
                setItemField(item, "displayName", QStringLiteral("Edited")); });
            return QJsonValue(o); }},
        DamageCase{"WithoutGridWidth", [](const QJsonValue& p) {
            // Rehashed, so the missing width is what is refused.
            return rehashed(withContent(p, [](QJsonObject& grid, QJsonObject&) { grid.remove("gridWidth"); })); }},
        DamageCase{"NonNumericGridWidth", [](const QJsonValue& p) {
            return rehashed(withContent(p, [](QJsonObject& grid, QJsonObject&) { grid["gridWidth"] = true; })); }},
        DamageCase{"CellWithoutX", [](const QJsonValue& p) { return withCell(p, {{"y", 1}}); }},
        DamageCase{"CellWithoutY", [](const QJsonValue& p) { return withCell(p, {{"x", 1}}); }},
        DamageCase{"UidWithoutLowHalf", [](const QJsonValue& p) {
            return rehashed(withContent(p, [](QJsonObject&, QJsonObject& item) {
                QJsonObject id = itemField(item, "uid"); id.remove("lowValue"); setItemField(item, "uid", id); })); }},
        DamageCase{"UidWithoutHighHalf", [](const QJsonValue& p) {
            return rehashed(withContent(p, [](QJsonObject&, QJsonObject& item) {
                QJsonObject id = itemField(item, "uid"); id.remove("highValue"); setItemField(item, "uid", id); })); }},
        DamageCase{"GridWidthZero", [](const QJsonValue& p) {
            // A width of zero is refused on load, while resizeByWidth(0) is ignored.
            return rehashed(withContent(p, [](QJsonObject& grid, QJsonObject&) { grid["gridWidth"] = 0; })); }},
        DamageCase{"GridWidthNegative", [](const QJsonValue& p) {
            return rehashed(withContent(p, [](QJsonObject& grid, QJsonObject&) { grid["gridWidth"] = -2; })); }},
        DamageCase{"NegativeColumn", [](const QJsonValue& p) { return withCell(p, {{"x", -1}, {"y", 0}}); }},
        DamageCase{"NegativeRow", [](const QJsonValue& p) { return withCell(p, {{"x", 0}, {"y", -1}}); }},
        DamageCase{"ColumnBeyondTheLimit", [](const QJsonValue& p) { return withCell(p, {{"x", 65536}, {"y", 0}}); }},
        DamageCase{"RowBeyondTheLimit", [](const QJsonValue& p) { return withCell(p, {{"x", 0}, {"y", 65536}}); }},
        DamageCase{"HugeWidthWhoseCellsLeaveTheIntRange", [](const QJsonValue& p) {
            return rehashed(withContent(p, [](QJsonObject& grid, QJsonObject& item) {
                // With y 65535, y times width plus x leaves the int range.
                grid["gridWidth"] = 2147483647;
                setItemField(item, "position", QJsonObject{{"x", 0}, {"y", 65535}}); })); }},
        // Loaded, the row would lie beyond the limit, and the layout it
        // leaves could not be loaded back.
        DamageCase{"WideGridWhoseRowsReflowBeyondTheLimit", [](const QJsonValue& p) {
            return rehashed(withContent(p, [](QJsonObject& grid, QJsonObject& item) {
                // Item index 100000 × 1000 = 100,000,000, re-flowed to width 3, lands near row
                // 33,333,333, far beyond 65535.
                grid["gridWidth"] = 100000;
                setItemField(item, "position", QJsonObject{{"x", 0}, {"y", 1000}}); })); }},
        // The grid would build a cell in every place up to that row.
        DamageCase{"RowFarBeyondWhatThePanelsNeed", [](const QJsonValue& p) { return withCell(p, {{"x", 0}, {"y", 65535}}); }},
        // Re-flowed from two columns to three: row 65, one beyond the
        // single panel's row and the 64 rows it may leave empty.
        DamageCase{"RowJustBeyondTheSpareRows", [](const QJsonValue& p) { return withCell(p, {{"x", 0}, {"y", 98}}); }}),
    [](const testing::TestParamInfo<DamageCase>& info) { return info.param.name; });
// clang-format on

TEST_F(PluginsListModelRecord, CellsAtTheLimitsLoad)
{
    const auto stored = modelWith(2, {{'S', p11}});
    // Builds a width-65536 record with S moved to (x, y), rehashed so it is valid.
    const auto edge = [&stored](int x, int y) {
        return rehashed(withContent(stored->pack(), [x, y](QJsonObject& grid, QJsonObject& item) {
            grid["gridWidth"] = 65536;
            setItemField(item, "position", QJsonObject{{"x", x}, {"y", y}});
        }));
    };
    PluginsListModel model;
    // The model already has the record's width, so the cells load as given with no re-flow.
    model.resizeByWidth(65536);
    // Column 65535 is the largest accepted; ColumnBeyondTheLimit shows 65536 refused.
    model.unpack(edge(65535, 0));
    EXPECT_EQ(layoutOf(model), "S(65535,0)");
    // One panel, and the last of the rows it may leave empty above it.
    model.unpack(edge(65535, 64));
    // Row 64 loads, while row 65 is refused in RowJustBeyondTheSpareRows.
    EXPECT_EQ(layoutOf(model), "S(65535,64)");
    EXPECT_THAT(errors(), IsEmpty());
}

TEST_F(PluginsListModelRecord, EveryInvokableButResizeWritesAnEntryRecord)
{
    PluginsListModel model;
    // resizeByWidth writes no entry record, and pack writes none either, since neither appears in
    // the expected list.
    model.resizeByWidth(3);
    model.addItem(uid('A'));
    model.addItemInPosition(uid('B'), p10);
    model.moveInsert(p00, p10, false);
    // The capture was cleared before the model was built, so the constructor's record is first.
    model.unpack(model.pack());
    const auto functions = log().functions();
    const auto messages = log().messages();
    const auto severities = log().severities();
    std::vector<std::string> entries;
    for (std::size_t i = 0; i < functions.size(); ++i) {
        // Entry records are Debug with an empty message; only the function name tells them apart.
        EXPECT_EQ(severities.at(i), Logging::Debug);
        EXPECT_EQ(messages.at(i), "");
        entries.push_back(functions.at(i));
    }
    EXPECT_THAT(entries,
                ElementsAre("PluginsListModel", "addItem", "addItemInPosition", "addItemInPosition",
                            "moveInsert", "shiftPositionToRight", "unpack"));
}

} // namespace
