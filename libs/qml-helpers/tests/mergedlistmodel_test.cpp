/*
 * Tests MergedListModel, which joins the rows of two list models on a key role into one list. Each
 * merged row has a source of 1 (model 1 only), 2 (model 2 only) or 3 (both). Cells of a side the
 * row never had read as invalid, while cells of a side that left read as null or as a resetter's
 * value. MergedFixture wires devices and panels in through setUp() and prints the merged list with
 * rows(). A table of cases checks rows, recorded signals and checkConsistency after each step, and
 * other tests cover naming, keys, resets, resetters, QML and a random sequence.
 */
#include "modelsignalrecorder.h"
#include "testlistmodel.h"

#include <qml-helpers/mergedlistmodel.h>

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QPointF>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>

namespace {

QVariantMap device(const QVariant& uid, const QString& name, const QString& state = "on")
{
    return {{"uid", uid}, {"displayName", name}, {"state", state}};
}

QVariantMap panel(const QVariant& uid, const QString& name, int x)
{
    return {{"uid", uid}, {"displayName", name}, {"x", x}};
}

// Looks up a role number by name, giving -1 when the model lacks it.
int roleOf(const QAbstractItemModel& model, const QByteArray& name)
{
    return model.roleNames().key(name, -1);
}

// Prints "-" for an invalid value (a side the row never had) and "null" for a null one (a side
// that left), so rows() tells the two apart.
QString text(const QVariant& value)
{
    if (!value.isValid())
        return QStringLiteral("-");
    if (value.isNull())
        return QStringLiteral("null");
    return value.toString();
}

// Devices (model 1) and panels (model 2) joined on "uid", as the device
// lists join them.
struct MergedFixture
{
    // Rows go in before set-up, so the merged model first sees them when setUp() wires the sources
    // in.
    MergedFixture(const QList<QVariantMap>& devices, const QList<QVariantMap>& panels)
    {
        this->devices.insert(0, devices);
        this->panels->insert(0, panels);
    }

    // Wires in both models and both key roles. As SetUpRolesAndResets shows, the merged model
    // fills itself once all four are in place.
    void setUp()
    {
        merged.setModel1(&devices);
        merged.setModel2(panels.get());
        merged.setJoinRole1("uid");
        merged.setJoinRole2("uid");
    }

    QVariant cell(int row, const QByteArray& role) const
    {
        return merged.data(merged.index(row), roleOf(merged, role));
    }

    // One line per merged row: "uid:source displayName state displayName_mlm1 x".
    QStringList rows() const
    {
        QStringList lines;
        for (int row = 0; row < merged.rowCount(); ++row) {
            // For joined row B this yields "B:3 b1 on b2 1": the key, source 3, the device name
            // and state, then the panel name and x.
            QStringList cells{text(cell(row, "uid")) + ':' + text(cell(row, "source"))};
            for (const char* role : {"displayName", "state", "displayName_mlm1", "x"})
                cells.append(text(cell(row, role)));
            lines.append(cells.join(' '));
        }
        return lines;
    }

    TestListModel devices{{"uid", "displayName", "state"}};
    // Held by pointer so SourceDestroyed can destroy the panels mid-test.
    std::unique_ptr<TestListModel> panels =
        std::make_unique<TestListModel>(QList<QByteArray>{"uid", "displayName", "x"});
    MergedListModel merged;
    // Declared after merged, so it is constructed once merged exists and records every signal from
    // set-up onward.
    ModelSignalRecorder recorder{&merged};
};

// A resetter that gives the value a cell takes when its side leaves a joined row: the old value
// prefixed with "was ", so state "on" becomes "was on".
QVariant wasResetter(int, const QLatin1String&, int, const QVariant& value)
{
    return QStringLiteral("was ") + value.toString();
}

// One operation, followed by the merged rows and signal lines expected right after it.
struct Step
{
    const char* what;
    std::function<void(MergedFixture&)> operation;
    QStringList rows;
    QStringList signalLines;
};

// A named table row: an optional hook run on the merged model before set-up, then the steps.
struct Case
{
    const char* name;
    std::function<void(MergedListModel&)> beforeSetUp;
    QList<Step> steps;
};

// Devices A and B and panels B and C give A alone from the devices, B joined, and C alone from the
// panels.
const QStringList initialRows{"A:1 a1 on - -", "B:3 b1 on b2 1", "C:2 - - c2 2"};

// The expected rows show that merged order is kept. A new key is appended at the end even when it
// is inserted first in its source. Source rows that shift still reach their own merged rows. A
// side leaving a joined row turns its cells null, and a merged row is removed only once no side
// holds it. A changed key splits or rejoins rows in the same way. The exception is a row alone
// under a key that no panel has: it is updated in place.
const QList<Case> cases{
    {"SetUp", nullptr, {}},
    {"InsertDeviceWithPanel",
     nullptr,
     {{"device C arrives",
       [](MergedFixture& f) { f.devices.append(device("C", "c1", "off")); },
       {"A:1 a1 on - -", "B:3 b1 on b2 1", "C:3 c1 off c2 2"},
       {"changed 2 2 displayName,source,state"}}}},
    {"InsertDeviceWithoutPanel",
     nullptr,
     {{"device D arrives first",
       [](MergedFixture& f) { f.devices.insert(0, {device("D", "d1")}); },
       initialRows + QStringList{"D:1 d1 on - -"},
       {"aboutToInsert 3 3", "inserted 3 3"}},
      {"the device rows after it moved down",
       [](MergedFixture& f) { f.devices.set(1, "state", "off"); },
       {"A:1 a1 off - -", "B:3 b1 on b2 1", "C:2 - - c2 2", "D:1 d1 on - -"},
       {"changed 0 0 state"}}}},
    {"InsertPanelWithDevice",
     nullptr,
     {{"panel A arrives",
       [](MergedFixture& f) { f.panels->insert(0, {panel("A", "a2", 7)}); },
       {"A:3 a1 on a2 7", "B:3 b1 on b2 1", "C:2 - - c2 2"},
       {"changed 0 0 displayName_mlm1,source,x"}},
      {"the panel rows after it moved down",
       [](MergedFixture& f) { f.panels->set(2, "x", 9); },
       {"A:3 a1 on a2 7", "B:3 b1 on b2 1", "C:2 - - c2 9"},
       {"changed 2 2 x"}}}},
    {"RemoveDeviceRange",
     nullptr,
     {{"devices A and B leave",
       [](MergedFixture& f) { f.devices.remove(0, 2); },
       {"B:2 null null b2 1", "C:2 - - c2 2"},
       {"aboutToRemove 0 0", "removed 0 0", "changed 0 0 displayName,source,state"}},
      {"device B returns",
       [](MergedFixture& f) { f.devices.append(device("B", "b1")); },
       {"B:3 b1 on b2 1", "C:2 - - c2 2"},
       {"changed 0 0 displayName,source,state"}}}},
    {"RemovePanels",
     nullptr,
     {{"panel-only row leaves",
       [](MergedFixture& f) { f.panels->remove(1); },
       {"A:1 a1 on - -", "B:3 b1 on b2 1"},
       {"aboutToRemove 2 2", "removed 2 2"}},
      {"joined panel leaves",
       [](MergedFixture& f) { f.panels->remove(0); },
       {"A:1 a1 on - -", "B:1 b1 on null null"},
       {"changed 1 1 displayName_mlm1,source,x"}}}},
    {"RemoveMovesLaterRowsUp",
     nullptr,
     {{"device A leaves",
       [](MergedFixture& f) { f.devices.remove(0); },
       {"B:3 b1 on b2 1", "C:2 - - c2 2"},
       {"aboutToRemove 0 0", "removed 0 0"}},
      {"panel C follows its new row",
       [](MergedFixture& f) { f.panels->set(1, "x", 5); },
       {"B:3 b1 on b2 1", "C:2 - - c2 5"},
       {"changed 1 1 x"}},
      {"device B follows its new row",
       [](MergedFixture& f) { f.devices.set(0, "state", "off"); },
       {"B:3 b1 off b2 1", "C:2 - - c2 5"},
       {"changed 0 0 state"}}}},
    {"DataChangeQuickPath",
     nullptr,
     {{"one role of one row",
       [](MergedFixture& f) { f.devices.set(1, "displayName", "bb"); },
       {"A:1 a1 on - -", "B:3 bb on b2 1", "C:2 - - c2 2"},
       {"changed 1 1 displayName"}},
      {"device D arrives first",
       [](MergedFixture& f) { f.devices.insert(0, {device("D", "d1")}); },
       {"A:1 a1 on - -", "B:3 bb on b2 1", "C:2 - - c2 2", "D:1 d1 on - -"},
       {"aboutToInsert 3 3", "inserted 3 3"}},
      {"a span over merged rows 3 and 0, nothing changed",
       [](MergedFixture& f) { f.devices.announce(0, 1, {"displayName"}); },
       {"A:1 a1 on - -", "B:3 bb on b2 1", "C:2 - - c2 2", "D:1 d1 on - -"},
       {"changed 0 3 displayName"}},
      {"a range without rows of ours announces nothing",
       [](MergedFixture& f) { f.devices.announce(5, 6, {"displayName"}); },
       {"A:1 a1 on - -", "B:3 bb on b2 1", "C:2 - - c2 2", "D:1 d1 on - -"},
       {}}}},
    {"DataChangeAllRoles",
     nullptr,
     {{"changed values only",
       [](MergedFixture& f) {
           // The first write is silent and the second announces all roles. The merged model
           // compares values and names only the two that differ, displayName_mlm1 and x.
           f.panels->set(0, "displayName", "bb2", TestListModel::Notify::Silent);
           f.panels->set(0, "x", 4, TestListModel::Notify::AllRoles);
       },
       {"A:1 a1 on - -", "B:3 b1 on bb2 4", "C:2 - - c2 2"},
       {"changed 1 1 displayName_mlm1,x"}},
      {"nothing changed, nothing announced",
       [](MergedFixture& f) { f.panels->set(0, "x", 4, TestListModel::Notify::AllRoles); },
       {"A:1 a1 on - -", "B:3 b1 on bb2 4", "C:2 - - c2 2"},
       {}}}},
    {"KeyChangeJoinedToNew",
     nullptr,
     {{"device B becomes D",
       [](MergedFixture& f) { f.devices.set(1, "uid", "D"); },
       {"A:1 a1 on - -", "B:2 null null b2 1", "C:2 - - c2 2", "D:1 b1 on - -"},
       {"changed 1 1 displayName,source,state", "aboutToInsert 3 3", "inserted 3 3"}}}},
    {"KeyChangeAloneToPanel",
     nullptr,
     {{"device A becomes C",
       [](MergedFixture& f) { f.devices.set(0, "uid", "C"); },
       {"B:3 b1 on b2 1", "C:3 a1 on c2 2"},
       {"aboutToRemove 0 0", "removed 0 0", "changed 1 1 displayName,source,state"}}}},
    {"KeyChangeAloneToNew",
     nullptr,
     {{"device A becomes Z",
       [](MergedFixture& f) { f.devices.set(0, "uid", "Z"); },
       {"Z:1 a1 on - -", "B:3 b1 on b2 1", "C:2 - - c2 2"},
       {"changed 0 0 uid"}},
      {"panel Z joins under its new key",
       [](MergedFixture& f) { f.panels->append(panel("Z", "z2", 3)); },
       {"Z:3 a1 on z2 3", "B:3 b1 on b2 1", "C:2 - - c2 2"},
       {"changed 0 0 displayName_mlm1,source,x"}},
      {"the old key joins nothing",
       [](MergedFixture& f) { f.panels->append(panel("A", "a2", 4)); },
       {"Z:3 a1 on z2 3", "B:3 b1 on b2 1", "C:2 - - c2 2", "A:2 - - a2 4"},
       {"aboutToInsert 3 3", "inserted 3 3"}}}},
    {"KeyChangeAllRoles",
     nullptr,
     {{"device A becomes Y with all roles announced",
       [](MergedFixture& f) {
           // state changes silently, then the key changes with all roles announced. With no panel
           // Y, the row stays in place and both changed roles are named.
           f.devices.set(0, "state", "off", TestListModel::Notify::Silent);
           f.devices.set(0, "uid", "Y", TestListModel::Notify::AllRoles);
       },
       {"Y:1 a1 off - -", "B:3 b1 on b2 1", "C:2 - - c2 2"},
       {"changed 0 0 state,uid"}}}},
    {"KeyChangePanelJoinedToDevice",
     nullptr,
     {{"panel B becomes A",
       [](MergedFixture& f) { f.panels->set(0, "uid", "A"); },
       {"A:3 a1 on b2 1", "B:1 b1 on null null", "C:2 - - c2 2"},
       {"changed 1 1 displayName_mlm1,source,x", "changed 0 0 displayName_mlm1,source,x"}}}},
    {"KeyChangePanelAloneToDevice",
     nullptr,
     {{"panel C becomes A",
       [](MergedFixture& f) { f.panels->set(1, "uid", "A"); },
       {"A:3 a1 on c2 2", "B:3 b1 on b2 1"},
       {"aboutToRemove 2 2", "removed 2 2", "changed 0 0 displayName_mlm1,source,x"}}}},
    {"SourceReset",
     nullptr,
     {{"devices reset",
       [](MergedFixture& f) { f.devices.reset({device("C", "c1")}); },
       {"C:3 c1 on c2 2", "B:2 - - b2 1"},
       {"aboutToReset", "reset", "aboutToReset", "reset"}},
      {"panels reset",
       [](MergedFixture& f) { f.panels->reset({}); },
       {"C:1 c1 on - -"},
       {"aboutToReset", "reset", "aboutToReset", "reset"}}}},
    {"SourceDestroyed",
     nullptr,
     {{"panels destroyed",
       [](MergedFixture& f) {
           // Destroying the panels clears model 2 with a nullptr notification, empties the role
           // names and leaves no rows, after one reset pair.
           QSignalSpy changed(&f.merged, &MergedListModel::model2Changed);
           f.panels.reset();
           ASSERT_EQ(changed.count(), 1);
           EXPECT_EQ(changed[0][0].value<QAbstractListModel*>(), nullptr);
           EXPECT_EQ(f.merged.model2(), nullptr);
           EXPECT_TRUE(f.merged.roleNames().isEmpty());
       },
       {},
       {"aboutToReset", "reset"}}}},
    {"SetData",
     nullptr,
     {{"a device role of a joined row reaches the devices",
       [](MergedFixture& f) {
           // A write to a device role of merged row 1 is passed on to device row 1 under the same
           // role name.
           EXPECT_TRUE(f.merged.setData(f.merged.index(1), "bx", roleOf(f.merged, "displayName")));
           ASSERT_EQ(f.devices.writes.size(), 1);
           EXPECT_EQ(f.devices.writes[0].row, 1);
           EXPECT_EQ(f.devices.writes[0].role, "displayName");
       },
       {"A:1 a1 on - -", "B:3 bx on b2 1", "C:2 - - c2 2"},
       {"changed 1 1 displayName"}},
      {"a refused write still answers true",
       [](MergedFixture& f) {
           // The device model refuses the write but still logs the attempt. setData reports true
           // and nothing is announced.
           f.devices.acceptWrites = false;
           EXPECT_TRUE(f.merged.setData(f.merged.index(0), "ax", roleOf(f.merged, "state")));
           EXPECT_EQ(f.devices.writes.size(), 2);
       },
       {"A:1 a1 on - -", "B:3 bx on b2 1", "C:2 - - c2 2"},
       {}},
      {"writes that cannot be passed on",
       [](MergedFixture& f) {
           // Each of these is refused before any source sees it: the key role, source, x on row 0
           // (which has no panel), state on row 2 (which has no device), a role outside the merged
           // role names, and an invalid index.
           const int before = f.devices.writes.size() + f.panels->writes.size();
           EXPECT_FALSE(f.merged.setData(f.merged.index(1), "K", roleOf(f.merged, "uid")));
           EXPECT_FALSE(f.merged.setData(f.merged.index(1), 1, roleOf(f.merged, "source")));
           EXPECT_FALSE(f.merged.setData(f.merged.index(0), 5, roleOf(f.merged, "x")));
           EXPECT_FALSE(f.merged.setData(f.merged.index(2), "s", roleOf(f.merged, "state")));
           EXPECT_FALSE(f.merged.setData(f.merged.index(1), "d", Qt::DisplayRole));
           EXPECT_FALSE(f.merged.setData(QModelIndex(), "d", roleOf(f.merged, "state")));
           EXPECT_EQ(f.devices.writes.size() + f.panels->writes.size(), before);
       },
       {"A:1 a1 on - -", "B:3 bx on b2 1", "C:2 - - c2 2"},
       {}}}},
    {"ResetterBeforeSetUp",
     [](MergedListModel& m) { m.registerCustomResetter("state", wasResetter); },
     {{"device B leaves",
       [](MergedFixture& f) { f.devices.remove(1); },
       {"A:1 a1 on - -", "B:2 null was on b2 1", "C:2 - - c2 2"},
       {"changed 1 1 displayName,source,state"}}}},
    {"ResetterWhileSetUp",
     nullptr,
     {{"registering applies nothing",
       [](MergedFixture& f) { f.merged.registerCustomResetter("state", wasResetter); },
       initialRows,
       {}},
      {"device B leaves",
       [](MergedFixture& f) { f.devices.remove(1); },
       {"A:1 a1 on - -", "B:2 null was on b2 1", "C:2 - - c2 2"},
       {"changed 1 1 displayName,source,state"}}}},
    {"ResetterReplacedAtNextSetUp",
     [](MergedListModel& m) {
         // Registered before set-up, this resetter is the one used when device B leaves.
         m.registerCustomResetter("state", [](int, const QLatin1String&, int, const QVariant&) {
             return QVariant("first");
         });
     },
     {{"a second resetter waits for the next set-up",
       [](MergedFixture& f) {
           // Registering a second resetter while set up changes nothing yet; the removal below
           // still yields "first".
           f.merged.registerCustomResetter(
               "state",
               [](int, const QLatin1String&, int, const QVariant&) { return QVariant("second"); });
           f.devices.remove(1);
       },
       {"A:1 a1 on - -", "B:2 null first b2 1", "C:2 - - c2 2"},
       {"changed 1 1 displayName,source,state"}},
      {"after a reset the second one is in force",
       [](MergedFixture& f) {
           // The reset runs set-up again, after which removing device B yields "second".
           f.devices.reset({device("B", "b1")});
           f.devices.remove(0);
       },
       {"B:2 null second b2 1", "C:2 - - c2 2"},
       {"aboutToReset", "reset", "aboutToReset", "reset",
        "changed 0 0 displayName,source,state"}}}},
    {"DefaultAndBrokenResetters",
     [](MergedListModel& m) {
         // A resetter with no role name covers roles that have none of their own. When panel B
         // leaves, displayName_mlm1 and x read "default" followed by the role name.
         m.registerCustomResetter([](int, const QLatin1String& name, int, const QVariant&) {
             return QVariant(QLatin1String("default ") + name);
         });
         // A name the merged model lacks, an empty resetter for state and a spec of another type
         // are registered as well. The steps leave state untouched, and the row is simply removed
         // once both sides are gone.
         m.registerCustomResetter("nothing", wasResetter);
         m.registerCustomResetter("state", MergedListModel::Resetter());
         m.registerCustomResetter(QVariant::fromValue(QPointF()), wasResetter);
     },
     {{"panel B leaves",
       [](MergedFixture& f) { f.panels->remove(0); },
       {"A:1 a1 on - -", "B:1 b1 on default displayName_mlm1 default x", "C:2 - - c2 2"},
       {"changed 1 1 displayName_mlm1,source,x"}},
      {"device B leaves too",
       [](MergedFixture& f) { f.devices.remove(1); },
       {"A:1 a1 on - -", "C:2 - - c2 2"},
       {"aboutToRemove 1 1", "removed 1 1"}}}},
};

// Lets gtest print a case by its name instead of its bytes.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class MergedListModelOperations : public testing::TestWithParam<Case>
{};

TEST_P(MergedListModelOperations, RowsSignalsAndConsistency)
{
    const Case& c = GetParam();
    MergedFixture f({device("A", "a1"), device("B", "b1")},
                    {panel("B", "b2", 1), panel("C", "c2", 2)});
    // The hook runs before set-up, so a resetter registered there is in force from the first
    // set-up.
    if (c.beforeSetUp)
        c.beforeSetUp(f.merged);
    f.setUp();
    // Set-up signals are dropped, so only the signals of the steps are compared.
    f.recorder.take();
    EXPECT_EQ(f.rows(), initialRows);
    f.merged.checkConsistency();
    for (const Step& step : c.steps) {
        SCOPED_TRACE(step.what);
        step.operation(f);
        EXPECT_EQ(f.rows(), step.rows);
        EXPECT_EQ(f.recorder.take(), step.signalLines);
        f.merged.checkConsistency();
    }
}

// Each instance is named after its case, so case names must be valid, distinct gtest names.
INSTANTIATE_TEST_SUITE_P(Table, MergedListModelOperations, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(MergedListModel, SetUpRolesAndResets)
{
    MergedFixture f({device("A", "a1"), device("B", "b1")},
                    {panel("B", "b2", 1), panel("C", "c2", 2)});
    QSignalSpy model1(&f.merged, &MergedListModel::model1Changed);
    QSignalSpy role2(&f.merged, &MergedListModel::joinRole2Changed);
    f.setUp();
    // Every setter runs the set-up: an empty reset each, and a full one once
    // everything is in place.
    EXPECT_EQ(f.recorder.take(),
              QStringList({"aboutToReset", "reset", "aboutToReset", "reset", "aboutToReset",
                           "reset", "aboutToReset", "reset", "aboutToReset", "reset"}));
    // model1Changed fires once, and joinRole2Changed fires once carrying the new key spec.
    EXPECT_EQ(model1.count(), 1);
    ASSERT_EQ(role2.count(), 1);
    EXPECT_EQ(role2[0][0].toString(), "uid");

    // Model 2's key role is left out, and its displayName, which clashes with model 1's, is listed
    // as displayName_mlm1.
    QStringList names;
    for (const QByteArray& name : f.merged.roleNames())
        names.append(QString::fromLatin1(name));
    names.sort();
    EXPECT_EQ(names,
              QStringList({"displayName", "displayName_mlm1", "source", "state", "uid", "x"}));
    // source sits at Qt::UserRole plus the role count minus one, which is UserRole + 5 here.
    EXPECT_EQ(f.merged.roleNames().value(Qt::UserRole + f.merged.roleNames().size() - 1), "source");
    // C has no device, so its displayName is invalid rather than null; source is reported as an
    // int.
    EXPECT_FALSE(f.cell(2, "displayName").isValid());
    EXPECT_EQ(f.cell(1, "source").userType(), QMetaType::Int);

    // Setting the same model and key again emits nothing.
    f.merged.setModel1(&f.devices);
    f.merged.setJoinRole1("uid");
    EXPECT_TRUE(f.recorder.take().isEmpty());
    EXPECT_EQ(model1.count(), 1);

    // Reads outside the merged roles, past the last row, or at UserRole + 6 (one past source) give
    // invalid values.
    EXPECT_FALSE(f.merged.data(f.merged.index(0), Qt::DisplayRole).isValid());
    EXPECT_FALSE(f.merged.data(f.merged.index(3), roleOf(f.merged, "uid")).isValid());
    EXPECT_FALSE(f.merged.data(f.merged.index(0), Qt::UserRole + 6).isValid());

    // deinit clears the rows with one reset pair but keeps the source pointers.
    f.merged.deinit();
    EXPECT_EQ(f.recorder.take(), QStringList({"aboutToReset", "reset"}));
    EXPECT_EQ(f.merged.rowCount(), 0);
    EXPECT_EQ(f.merged.model1(), &f.devices);
    // Deinitialised, it no longer follows its sources.
    f.devices.append(device("D", "d1"));
    EXPECT_TRUE(f.recorder.take().isEmpty());
}

TEST(MergedListModel, RepeatedNamesAreNumbered)
{
    TestListModel first({"uid", "displayName", "source"});
    TestListModel second({"id", "displayName", "displayName_mlm1"});
    MergedListModel merged;
    merged.setModel1(&first);
    merged.setModel2(&second);
    merged.setJoinRole1("uid");
    // The key spec carries further bytes after a NUL. The expected names show that set-up still
    // succeeded, with model 2's key "id" left out of the names.
    merged.setJoinRole2(QByteArray("id\0junk", 7));
    QStringList names;
    for (const QByteArray& name : merged.roleNames())
        names.append(QString::fromLatin1(name));
    names.sort();
    // Each clash gets a numbered _mlm suffix, so three displayName roles and two source roles all
    // stay distinct.
    EXPECT_EQ(names,
              QStringList({"displayName", "displayName_mlm1", "displayName_mlm2", "source",
                           "source_mlm1", "uid"}));
}

TEST(MergedListModel, KeyRoleSpecs)
{
    struct KeyCase
    {
        const char* what;
        QHash<int, QByteArray> roles;
        QVariant spec;
        bool setUp;
    };
    // A spec is a role name or a role number, signed or unsigned. A number or name the model
    // lacks, a name carried by two roles, or a value of another type leaves the model not set up,
    // with no rows and no role names.
    const QList<KeyCase> keyCases{
        {"by name", {{300, "uid"}, {301, "n"}}, "uid", true},
        {"by number", {{300, "uid"}, {301, "n"}}, 300, true},
        {"by unsigned number", {{300, "uid"}, {301, "n"}}, 300u, true},
        {"a number the model lacks", {{300, "uid"}, {301, "n"}}, 302, false},
        {"a name the model lacks", {{300, "uid"}, {301, "n"}}, "id", false},
        {"a name two roles carry", {{300, "uid"}, {301, "uid"}}, "uid", false},
        {"a spec of another type", {{300, "uid"}}, QPointF(), false},
    };
    for (const KeyCase& keyCase : keyCases) {
        SCOPED_TRACE(keyCase.what);
        TestListModel first({"uid"});
        TestListModel second(keyCase.roles);
        first.append({{"uid", "A"}});
        second.append({{"uid", "B"}});
        MergedListModel merged;
        merged.setModel1(&first);
        merged.setModel2(&second);
        merged.setJoinRole1("uid");
        merged.setJoinRole2(keyCase.spec);
        // When set up, keys A and B do not match, so each gives its own row.
        EXPECT_EQ(merged.rowCount(), keyCase.setUp ? 2 : 0);
        EXPECT_EQ(merged.roleNames().isEmpty(), !keyCase.setUp);
        merged.checkConsistency();
    }
}

TEST(MergedListModel, KeysJoinOnlyWhenEqualAndOfOneType)
{
    // Key 1 as an int and "1" as a string do not join. Invalid keys and null strings join nothing,
    // not even each other, so only the two int 1 rows merge.
    MergedFixture f(
        {device(1, "int"), device(QVariant(), "invalid"), device(QVariant(QString()), "null")},
        {panel("1", "text", 1), panel(QVariant(), "invalid", 2),
         panel(QVariant(QString()), "null", 3), panel(1, "int", 4)});
    f.setUp();
    EXPECT_EQ(f.rows(),
              QStringList({"1:3 int on int 4", "-:1 invalid on - -", "null:1 null on - -",
                           "1:2 - - text 1", "-:2 - - invalid 2", "null:2 - - null 3"}));
    f.merged.checkConsistency();
}

TEST(MergedListModel, SourceResetWaitsForItsEnd)
{
    MergedFixture f({device("A", "a1")}, {panel("A", "a2", 1)});
    f.setUp();
    f.recorder.take();
    // A source between its two reset signals: the cache still answers and
    // other changes are ignored.
    QMetaObject::invokeMethod(&f.devices, "modelAboutToBeReset", Qt::DirectConnection);
    EXPECT_TRUE(f.recorder.take().isEmpty());
    // A panel change during the device reset is not announced, and the cache still shows x as 1.
    f.panels->set(0, "x", 2);
    EXPECT_TRUE(f.recorder.take().isEmpty());
    EXPECT_EQ(f.rows(), QStringList({"A:3 a1 on a2 1"}));
    // When the reset ends, the merged model sets itself up again with two reset pairs and picks up
    // the panel's x of 2.
    QMetaObject::invokeMethod(&f.devices, "modelReset", Qt::DirectConnection);
    EXPECT_EQ(f.recorder.take(), QStringList({"aboutToReset", "reset", "aboutToReset", "reset"}));
    EXPECT_EQ(f.rows(), QStringList({"A:3 a1 on a2 2"}));
}

TEST(MergedListModel, ResetterArguments)
{
    MergedFixture f({device("A", "a1"), device("B", "b1", "off")}, {panel("B", "b2", 1)});
    QList<QVariantList> calls;
    f.merged.registerCustomResetter(
        "state", [&calls](int position, const QLatin1String& name, int row, const QVariant& value) {
            // Records each call and returns an invalid value.
            calls.append({position, QString(name), row, value});
            return QVariant();
        });
    f.setUp();
    f.devices.remove(1);
    ASSERT_EQ(calls.size(), 1);
    // The resetter receives the role's position counted from Qt::UserRole, the role name, the
    // merged row, and the value the cell held before device B left.
    EXPECT_EQ(calls[0],
              QVariantList({roleOf(f.merged, "state") - Qt::UserRole, "state", 1, "off"}));
}

TEST(MergedListModel, RepeatedKeysStayRowsOfTheirOwn)
{
    // With repeated keys, the first device A joins the first panel A, and the second of each stays
    // alone.
    MergedFixture f({device("A", "a1"), device("A", "a1bis")},
                    {panel("A", "a2", 1), panel("A", "a2bis", 2)});
    f.setUp();
    EXPECT_EQ(f.rows(), QStringList({"A:3 a1 on a2 1", "A:1 a1bis on - -", "A:2 - - a2bis 2"}));
    f.merged.selfCheckModel(0);
    f.merged.selfCheckModel(1);

    // A later panel A joins nothing, and a device row switched to B and back to A does not join
    // the waiting panels either. Removing device 0 leaves its joined row with panel cells only.
    f.panels->append(panel("A", "a2ter", 3));
    f.devices.set(1, "uid", "B");
    f.devices.set(1, "uid", "A");
    f.devices.remove(0);
    EXPECT_EQ(f.rows(),
              QStringList({"A:2 null null a2 1", "A:1 a1bis on - -", "A:2 - - a2bis 2",
                           "A:2 - - a2ter 3"}));
    f.merged.selfCheckModel(0);
    f.merged.selfCheckModel(1);
}

TEST(MergedListModel, LeftAndAbsentPartsInQml)
{
    MergedFixture f({device("A", "a1"), device("B", "b1")}, {panel("B", "b2", 1)});
    f.setUp();
    f.panels->remove(0);
    QQmlEngine engine;
    engine.rootContext()->setContextProperty("merged", &f.merged);
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQml 2.15
        Instantiator {
            model: merged
            delegate: QtObject {
                function kind(v) { return v === undefined ? "undefined" : v === null ? "null" : "value" }
                property string x: kind(model.x)
                property string name: kind(model.displayName)
            }
        })",
                      QUrl());
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root) << component.errorString().toStdString();
    QObject* a = nullptr;
    QObject* b = nullptr;
    QMetaObject::invokeMethod(root.get(), "objectAt", Q_RETURN_ARG(QObject*, a), Q_ARG(int, 0));
    QMetaObject::invokeMethod(root.get(), "objectAt", Q_RETURN_ARG(QObject*, b), Q_ARG(int, 1));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->property("x").toString(), "undefined");
    EXPECT_EQ(b->property("x").toString(), "null");
    EXPECT_EQ(b->property("name").toString(), "value");
}

// Random inserts, removals, changes, key changes, resets and writes on both
// models, keys unique per model; the merged model must stay consistent and
// join exactly the keys both models hold.
TEST(MergedListModel, RandomSequenceStaysConsistent)
{
    // A fixed seed makes every run repeat the same 600 steps, so a failure can be replayed.
    std::mt19937 random(20261214);
    // pick(n) draws uniformly from 0 to n - 1.
    const auto pick = [&random](int below) {
        return std::uniform_int_distribution<int>(0, below - 1)(random);
    };
    TestListModel models[2]{TestListModel({"uid", "displayName", "state"}),
                            TestListModel({"uid", "displayName", "x"})};
    const QByteArray other[2]{"state", "x"};
    MergedListModel merged;
    merged.setModel1(&models[0]);
    merged.setModel2(&models[1]);
    merged.setJoinRole1("uid");
    merged.setJoinRole2("uid");

    // One time in ten the key is invalid, and an invalid key never joins. Otherwise it is a number
    // from 0 to 39 not yet used in that model, so valid keys stay unique per model. Inserts stop
    // at 30 rows and resets create at most 7, so a free number always exists.
    const auto freeKey = [&](const TestListModel& model) -> QVariant {
        if (pick(10) == 0)
            return QVariant();
        for (;;) {
            const QString key = QString::number(pick(40));
            bool used = false;
            for (int row = 0; row < model.rowCount(); ++row)
                used = used || model.value(row, "uid") == key;
            if (!used)
                return key;
        }
    };
    // A row for model n with a fresh key, a name from 0 to 4, and that model's own third role from
    // 0 to 2.
    const auto newRow = [&](int n, const TestListModel& keys) {
        return QVariantMap{{"uid", freeKey(keys)},
                           {"displayName", QString::number(pick(5))},
                           {QString::fromLatin1(other[n]), pick(3)}};
    };

    for (int step = 0; step < 600; ++step) {
        const int n = pick(2);
        TestListModel& model = models[n];
        const int rows = model.rowCount();
        // Models with fewer than 3 rows always grow, which keeps the range picks below valid.
        // Cases 0 and 1 double the odds of an insert.
        const int operation = rows < 3 ? 0 : pick(9);
        switch (operation) {
        case 0:
        case 1:
            if (rows < 30)
                model.insert(pick(rows + 1), {newRow(n, model)});
            break;
        case 2: {
            const int first = pick(rows);
            // Removes 1 to 3 rows, never past the end: when first is rows - 1, only one row can
            // go.
            model.remove(first, 1 + pick(std::min(3, rows - first)));
            break;
        }
        case 3:
            // Either announces the one role or announces all roles.
            model.set(pick(rows), "displayName", QString::number(pick(5)),
                      pick(2) ? TestListModel::Notify::Role : TestListModel::Notify::AllRoles);
            break;
        case 4:
        case 5:
            model.set(pick(rows), "uid", freeKey(model),
                      pick(2) ? TestListModel::Notify::Role : TestListModel::Notify::AllRoles);
            break;
        case 6: {
            // Keys for the fresh rows are drawn against this scratch model, so they are unique
            // among themselves.
            TestListModel scratch({"uid"});
            QList<QVariantMap> fresh;
            for (int i = pick(8); i > 0; --i) {
                fresh.append(newRow(n, scratch));
                scratch.append(fresh.last());
            }
            model.reset(fresh);
            break;
        }
        case 7: {
            const int first = pick(rows);
            // Announces a span of rows whose values are unchanged.
            model.announce(first, first + pick(rows - first), {"displayName", other[n]});
            break;
        }
        case 8:
            // A write through the merged model to one side's display name. It may name a side the
            // row lacks.
            if (merged.rowCount() > 0) {
                const int row = pick(merged.rowCount());
                merged.setData(merged.index(row), QString::number(pick(5)),
                               roleOf(merged, pick(2) ? "displayName" : "displayName_mlm1"));
            }
            break;
        }
        SCOPED_TRACE(step);
        merged.checkConsistency();

        // Counts the valid keys held by both models. With keys unique per model, each such key is
        // one joined row, so the merged count is the sum of the rows less the joined ones.
        int common = 0;
        for (int row = 0; row < models[0].rowCount(); ++row) {
            const QVariant key = models[0].value(row, "uid");
            for (int other = 0; key.isValid() && other < models[1].rowCount(); ++other)
                common += models[1].value(other, "uid") == key ? 1 : 0;
        }
        ASSERT_EQ(merged.rowCount(), models[0].rowCount() + models[1].rowCount() - common);
    }
}

} // namespace

namespace {

// Model 1 is destroyed after being wired in but before model 2 is added. The merged model drops
// the pointer, reports that it cannot be set up, and has no rows.
TEST(MergedListModel, ModelDestroyedBeforeSetUpIsNotReachedLater)
{
    auto first = std::make_unique<TestListModel>(QList<QByteArray>{"uid"});
    TestListModel second({"uid"});
    second.append({{"uid", "A"}});
    MergedListModel merged;
    merged.setModel1(first.get());
    merged.setJoinRole1("uid");
    first.reset();
    EXPECT_EQ(merged.model1(), nullptr);
    merged.setModel2(&second);
    merged.setJoinRole2("uid");
    EXPECT_FALSE(merged.initable());
    EXPECT_EQ(merged.rowCount(), 0);
}

} // namespace
