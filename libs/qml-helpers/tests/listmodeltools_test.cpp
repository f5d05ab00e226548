/*
 * Checks ListModelTools against a TestListModel: reading cells, whole rows and role lists, writing
 * one or several roles, the signals it relays from row changes and resets, replacing or losing its
 * model, the tester function it gives to QML, and its static searches. ToolsRecorder turns each
 * tools signal into a text line, so a test can compare a whole sequence at once. ToolsFixture
 * supplies a two-row model that is already attached. Recorders are created after the fixture, so
 * the signals from attaching the model are never recorded, and take() clears the lines between
 * steps.
 */
#include "modelsignalrecorder.h"
#include "testlistmodel.h"

#include <qml-helpers/listmodeltools.h>

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Every signal of the tools as a line, in order of arrival.
struct ToolsRecorder
{
    // Connects one lambda per signal. Row positions are recorded and the QJSValue arguments are
    // dropped, so the lines compare as plain strings.
    explicit ToolsRecorder(ListModelTools& tools)
    {
        const auto add = [this](const QString& line) { lines.append(line); };
        QObject::connect(&tools, &ListModelTools::beforeModelReset,
                         [add] { add("beforeModelReset"); });
        QObject::connect(&tools, &ListModelTools::modelReset, [add] { add("modelReset"); });
        QObject::connect(&tools, &ListModelTools::beforeInserted, [add](int a, int b) {
            add(QStringLiteral("beforeInserted %1 %2").arg(a).arg(b));
        });
        QObject::connect(&tools, &ListModelTools::inserted, [add](int a, int b) {
            add(QStringLiteral("inserted %1 %2").arg(a).arg(b));
        });
        QObject::connect(&tools, &ListModelTools::beforeRemoved, [add](int a, int b, QJSValue) {
            add(QStringLiteral("beforeRemoved %1 %2").arg(a).arg(b));
        });
        QObject::connect(&tools, &ListModelTools::removed, [add](int a, int b, QJSValue) {
            add(QStringLiteral("removed %1 %2").arg(a).arg(b));
        });
        QObject::connect(&tools, &ListModelTools::changed,
                         [add](int a, int b, QJSValue, QStringList roles) {
                             // Roles are sorted so the line does not depend on the order in which
                             // they are emitted. The line is trimmed so an empty role list leaves
                             // no trailing space: with no roles, "changed 1 1 " becomes "changed 1
                             // 1".
                             roles.sort();
                             add(QStringLiteral("changed %1 %2 %3")
                                     .arg(a)
                                     .arg(b)
                                     .arg(roles.join(','))
                                     .trimmed());
                         });
        QObject::connect(&tools, &ListModelTools::modelChanged, [add] { add("modelChanged"); });
        QObject::connect(&tools, &ListModelTools::itemsCountChanged, [add](int count) {
            add(QStringLiteral("itemsCountChanged %1").arg(count));
        });
        QObject::connect(&tools, &ListModelTools::rolesChanged, [add] { add("rolesChanged"); });
    }

    // Swapping with an empty list returns everything recorded so far and leaves the recorder empty
    // for the next step.
    QStringList take()
    {
        QStringList taken;
        taken.swap(lines);
        return taken;
    }

    QStringList lines;
};

struct ToolsFixture
{
    ToolsFixture()
    {
        // Row 1 sets no state, so its state reads back as the null marker that Reading checks.
        model->append({{"uid", "A"}, {"name", "a"}, {"state", 1}});
        model->append({{"uid", "B"}, {"name", "b"}});
        tools.setModel(model.get());
    }

    // Held by pointer so DestroyedModelCountsAsNone can destroy it mid-test. It is declared before
    // tools, so tools is destroyed first at the end.
    std::unique_ptr<TestListModel> model =
        std::make_unique<TestListModel>(QList<QByteArray>{"uid", "name", "state"});
    ListModelTools tools;
};

// The tools report a role that a row lacks as a QVariant of type nullptr, which is distinct from
// an invalid QVariant.
bool isNullValue(const QVariant& value)
{
    return value.userType() == QMetaType::Nullptr;
}

TEST(ListModelTools, Reading)
{
    ToolsFixture f;
    EXPECT_EQ(f.tools.getData(0, "name").toString(), "a");
    // An unknown role and a known role that is missing from the row both give the null marker.
    EXPECT_TRUE(isNullValue(f.tools.getData(0, "unknown")));
    EXPECT_TRUE(isNullValue(f.tools.getData(1, "state")));

    // A row out of range gives a QVariant holding an empty map, not an
    // invalid one.
    for (int row : {2, -1}) {
        const QVariant outside = f.tools.getData(row, "name");
        EXPECT_EQ(outside.userType(), QMetaType::QVariantMap);
        EXPECT_TRUE(outside.toMap().isEmpty());
        EXPECT_TRUE(f.tools.getDataByRoles(row).isEmpty());
    }

    // A whole row comes back as a map keyed by the model's role names, including the roles this
    // row lacks. QVariantMap keeps the keys sorted.
    const QVariantMap whole = f.tools.getData(1).toMap();
    EXPECT_EQ(whole.keys(), QStringList({"name", "state", "uid"}));
    EXPECT_EQ(whole.value("uid").toString(), "B");
    EXPECT_TRUE(isNullValue(whole.value("state")));
    // Without a role list, getDataByRoles returns the same map as getData with no role.
    EXPECT_EQ(f.tools.getDataByRoles(0), f.tools.getData(0).toMap());

    // Requested names come back even when the model lacks them, with the null marker as their
    // value.
    const QVariantMap some = f.tools.getDataByRoles(0, {"state", "zzz"});
    EXPECT_EQ(some.keys(), QStringList({"state", "zzz"}));
    EXPECT_EQ(some.value("state").toInt(), 1);
    EXPECT_TRUE(isNullValue(some.value("zzz")));

    QStringList roles = f.tools.roles();
    roles.sort();
    EXPECT_EQ(roles, QStringList({"name", "state", "uid"}));
    EXPECT_EQ(f.tools.listRoles(), f.tools.roles());
    EXPECT_EQ(f.tools.roleNameToInt("state"), f.model->role("state"));
    // An unknown role name maps to -1.
    EXPECT_EQ(f.tools.roleNameToInt("zzz"), -1);
    EXPECT_EQ(f.tools.modelIndexByRow(1), f.model->index(1));
    EXPECT_EQ(f.tools.itemsCount(), 2);

    // With no model attached, reads give empty results and an invalid index.
    ListModelTools empty;
    EXPECT_TRUE(empty.getData(0).toMap().isEmpty());
    EXPECT_TRUE(empty.roles().isEmpty());
    EXPECT_EQ(empty.roleNameToInt("uid"), -1);
    EXPECT_FALSE(empty.modelIndexByRow(0).isValid());
}

TEST(ListModelTools, WritingOneRole)
{
    ToolsFixture f;
    // Only the first and last calls reach the model. The call without a role name, row 2 past the
    // end and row -1 record no write.
    f.tools.setData(1, "bb", "name");
    f.tools.setData(1, "x");
    f.tools.setData(2, "c", "name");
    f.tools.setData(-1, "c", "name");
    f.tools.setData(0, "z", "zzz");
    ASSERT_EQ(f.model->writes.size(), 2);
    EXPECT_EQ(f.model->writes[0].role, "name");
    EXPECT_EQ(f.model->value(1, "name").toString(), "bb");
    // A name the model lacks is written as role -1, which the model refuses.
    EXPECT_EQ(f.model->writes[1].row, 0);
    EXPECT_TRUE(f.model->writes[1].role.isEmpty());
}

TEST(ListModelTools, WritingSeveralRoles)
{
    struct WriteCase
    {
        const char* what;
        bool bufferChanges;
        bool allowRoles;
        bool accept;
        QStringList lines;
    };
    // Each case sets buffering, role reporting and whether the model accepts writes, then lists
    // the changed lines expected from one two-role write to row 1. Buffered writes announce once,
    // naming the written roles, or all three model roles when the model refused them. Unbuffered
    // writes announce once per accepted write and nothing for refused ones.
    const QList<WriteCase> writeCases{
        {"buffered", true, false, true, {"changed 1 1"}},
        {"buffered with roles", true, true, true, {"changed 1 1 name,state"}},
        {"buffered, nothing changed, with roles",
         true,
         true,
         false,
         {"changed 1 1 name,state,uid"}},
        {"one by one", false, false, true, {"changed 1 1", "changed 1 1"}},
        {"one by one with roles", false, true, true, {"changed 1 1 name", "changed 1 1 state"}},
        {"one by one, nothing changed", false, true, false, {}},
    };
    for (const WriteCase& writeCase : writeCases) {
        SCOPED_TRACE(writeCase.what);
        ToolsFixture f;
        f.tools.setBufferChanges(writeCase.bufferChanges);
        f.tools.setAllowRoles(writeCase.allowRoles);
        f.model->acceptWrites = writeCase.accept;
        ToolsRecorder recorder(f.tools);
        f.tools.setDataByRoles(1, {{"state", 5}, {"name", "bb"}});
        EXPECT_EQ(recorder.take(), writeCase.lines);
        // In each case both roles are written whether or not the model accepts them, so the log
        // holds two entries.
        EXPECT_EQ(f.model->writes.size(), 2);
        // Ascending name order.
        EXPECT_EQ(f.model->writes[0].role, "name");

        // An empty map, and row 3 past the end, write and announce nothing.
        f.tools.setDataByRoles(1, {});
        f.tools.setDataByRoles(3, {{"name", "x"}});
        EXPECT_TRUE(recorder.take().isEmpty());
        EXPECT_EQ(f.model->writes.size(), 2);
    }
}

TEST(ListModelTools, ChangesOfOtherRowsPassDuringABufferedWrite)
{
    ToolsFixture f;
    ToolsRecorder recorder(f.tools);
    // While the tools write row 1, this handler makes the model announce a change of row 0.
    QObject::connect(f.model.get(), &QAbstractItemModel::dataChanged, f.model.get(),
                     [&f](const QModelIndex& index) {
                         if (index.row() == 1)
                             f.model->announce(0, 0, {"uid"});
                     });
    // The row 0 change is relayed at once, ahead of the change for the row being written.
    f.tools.setDataByRoles(1, {{"name", "bb"}});
    EXPECT_EQ(recorder.take(), QStringList({"changed 0 0", "changed 1 1"}));
}

TEST(ListModelTools, RowSignals)
{
    ToolsFixture f;
    ToolsRecorder recorder(f.tools);
    // Inserting three rows at position 2 gives "beforeInserted 2 4". itemsCountChanged fires
    // between the before and after signals and carries the new count, here 5 and then 3.
    f.model->insert(2, {{}, {}, {}});
    f.model->remove(0, 2);
    f.model->set(0, "name", "c");
    EXPECT_EQ(
        recorder.take(),
        QStringList({"beforeInserted 2 4", "itemsCountChanged 5", "inserted 2 4",
                     "beforeRemoved 0 1", "itemsCountChanged 3", "removed 0 1", "changed 0 0"}));

    // A reset that keeps the same role names emits no rolesChanged.
    QSignalSpy roles(&f.tools, &ListModelTools::rolesChanged);
    f.model->reset({{}});
    EXPECT_EQ(recorder.take(),
              QStringList({"beforeModelReset", "itemsCountChanged 1", "modelReset"}));
    EXPECT_EQ(roles.count(), 0);

    // Testers are null outside a QML engine.
    f.tools.setAllowJsValues(true);
    QSignalSpy removed(&f.tools, &ListModelTools::removed);
    f.model->remove(0);
    ASSERT_EQ(removed.count(), 1);
    EXPECT_TRUE(removed[0][2].value<QJSValue>().isNull());
}

TEST(ListModelTools, SettingTheModel)
{
    ToolsFixture f;
    ToolsRecorder recorder(f.tools);
    // Setting the same model again emits nothing.
    f.tools.setModel(f.model.get());
    EXPECT_TRUE(recorder.take().isEmpty());

    TestListModel twin({"uid", "name", "state"});
    twin.insert(0, {{}, {}});
    // A different model emits rolesChanged even though its role names match the old ones.
    f.tools.setModel(&twin);
    EXPECT_EQ(recorder.take(),
              QStringList({"modelChanged", "itemsCountChanged 2", "rolesChanged"}));
    // The old model is no longer followed, so changing it emits nothing.
    f.model->append({});
    EXPECT_TRUE(recorder.take().isEmpty());

    // setRoles limits the roles the tools report, and repeating the same list emits nothing.
    f.tools.setRoles({"uid"});
    EXPECT_EQ(recorder.take(), QStringList({"rolesChanged"}));
    f.tools.setRoles({"uid"});
    EXPECT_TRUE(recorder.take().isEmpty());
    EXPECT_EQ(f.tools.getData(0).toMap().keys(), QStringList({"uid"}));
}

TEST(ListModelTools, DestroyedModelCountsAsNone)
{
    ToolsFixture f;
    ToolsRecorder recorder(f.tools);
    // Destroying the model is handled like setting none: it emits the same three signals as a
    // model change, with a count of 0.
    f.model.reset();
    EXPECT_EQ(recorder.take(),
              QStringList({"modelChanged", "itemsCountChanged 0", "rolesChanged"}));
    EXPECT_EQ(f.tools.model(), nullptr);
    EXPECT_TRUE(f.tools.roles().isEmpty());
    EXPECT_TRUE(f.tools.getData(0).toMap().isEmpty());
    // A write after the model is gone ends the test; only that the call returns is checked.
    f.tools.setData(0, 1, "uid");
}

TEST(ListModelTools, TestersInQml)
{
    ToolsFixture f;
    QQmlEngine engine;
    engine.rootContext()->setContextProperty("testModel", f.model.get());
    // Registers the QML types so the component below can import QtTools and create ListModelTools.
    ListModelTools::registerTypes();
    QQmlComponent component(&engine);
    // On each removal, the QML handler asks tester about rows 1 to 5 and stores the answers.
    component.setData(R"(
        import QtQml 2.15
        import QtTools 1.0
        ListModelTools {
            property var answers: []
            model: testModel
            allowJsValues: true
            onRemoved: {
                var found = []
                for (var row = 1; row <= 5; ++row)
                    found.push(tester(row))
                answers = found
            }
        })",
                      QUrl());
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root) << component.errorString().toStdString();
    // Rows 2 to 5 are inserted and then rows 2 to 4 removed. tester answers true only for those
    // three removed rows, and false for rows 1 and 5.
    f.model->insert(2, {{}, {}, {}, {}});
    f.model->remove(2, 3);
    EXPECT_EQ(root->property("answers").toList(), QVariantList({false, true, true, true, false}));
}

TEST(ListModelTools, Searches)
{
    TestListModel model({"uid", "kind", "name"});
    model.append({{"uid", "A"}, {"kind", 1}, {"name", "a"}});
    model.append({{"uid", "B"}, {"kind", 2}, {"name", "b"}});
    model.append({{"uid", "C"}, {"kind", 2}, {"name", "c"}});

    // findIndexByValue gives the first matching row, or nullopt for an absent value or an absent
    // role.
    EXPECT_EQ(ListModelTools::findIndexByValue(model, "uid", "B"), 1);
    EXPECT_EQ(ListModelTools::findIndexByValue(model, "uid", "Z"), std::nullopt);
    EXPECT_EQ(ListModelTools::findIndexByValue(model, "missing", "A"), std::nullopt);

    // findValueByValues returns the role value of the first row that matches all conditions. kind
    // 2 alone matches B first, and kind 2 together with uid C picks C.
    EXPECT_EQ(ListModelTools::findValueByValues(model, {{"kind", 2}}, "name"), QVariant("b"));
    EXPECT_EQ(ListModelTools::findValueByValues(model, {{"kind", 2}, {"uid", "C"}}, "name"),
              QVariant("c"));
    EXPECT_EQ(ListModelTools::findValueByValues(model, {{"kind", 3}}, "name"), std::nullopt);
    // No conditions match the first row. An empty role name returns the whole row as a map, and an
    // empty model gives nullopt.
    EXPECT_EQ(ListModelTools::findValueByValues(model, {}, "uid"), QVariant("A"));
    const auto row = ListModelTools::findValueByValues(model, {{"uid", "C"}}, QString());
    ASSERT_TRUE(row);
    EXPECT_EQ(row->toMap(), QVariantMap({{"uid", "C"}, {"kind", 2}, {"name", "c"}}));
    TestListModel empty({"uid"});
    EXPECT_EQ(ListModelTools::findValueByValues(empty, {}, "uid"), std::nullopt);

    // collectValuesByRole lists the role's values in row order.
    EXPECT_EQ(ListModelTools::collectValuesByRole(model, "name"), QVariantList({"a", "b", "c"}));
    EXPECT_TRUE(ListModelTools::collectValuesByRole(empty, "uid").isEmpty());
}

} // namespace
