/*
 * Tests AugmentedModel, a proxy that passes on a source list model's rows and roles and adds
 * calculated roles, each computed on every read from listed source roles by a function.
 * AugmentedFixture builds a two-row source under two calculated roles. ModelSignalRecorder turns
 * the model's signals into strings and role lists that the tests compare. The cases cover role
 * numbering, reads, how dataChanged is widened to dependent roles, updaters, roles added late,
 * forwarded structural signals, a destroyed source, and writes.
 */
#include "modelsignalrecorder.h"
#include "testlistmodel.h"

#include <qml-helpers/augmentedmodel.h>

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Joins the values that a calculated role receives with '+', writing an invalid value as "-"; for
// example "a" and 1 give "a+1".
QVariant joined(const QList<QVariant>& values)
{
    QStringList texts;
    for (const QVariant& value : values)
        texts.append(value.isValid() ? value.toString() : QStringLiteral("-"));
    return texts.join('+');
}

// A source with the roles "uid", "name" and "state" and two rows, under a
// model with "label" (name, state) and "tag" (uid).
struct AugmentedFixture
{
    AugmentedFixture()
    {
        source->append({{"uid", "A"}, {"name", "a"}, {"state", 1}});
        source->append({{"uid", "B"}, {"name", "b"}, {"state", 2}});
        // Dependencies can be given by name as a QString or by role number, as the next line does.
        updateLabel = model.addCalculatedRole("label", {QString("name"), QString("state")}, joined);
        updateTag = model.addCalculatedRole("tag", {source->role("uid")}, joined);
        // The calculated roles are added before the source is set, so they take effect at once.
        model.setSourceModel(source.get());
    }

    // Returns -1 for a name the model does not have.
    int role(const QByteArray& name) const { return model.roleNames().key(name, -1); }
    QVariant read(int row, const QByteArray& name) const
    {
        return model.data(model.index(row, 0), role(name));
    }

    std::unique_ptr<TestListModel> source =
        std::make_unique<TestListModel>(QList<QByteArray>{"uid", "name", "state"});
    AugmentedModel model;
    AugmentedModel::Updater updateLabel;
    AugmentedModel::Updater updateTag;
};

TEST(AugmentedModel, NumbersCalculatedRolesAfterTheSourceRoles)
{
    struct NumberCase
    {
        const char* what;
        QHash<int, QByteArray> roles;
        int first;
    };
    QHash<int, QByteArray> userRoles;
    // Fourteen user roles, 256 to 269, so the first calculated role comes right after the highest
    // one.
    for (int role = 256; role <= 269; ++role)
        userRoles.insert(role, "r" + QByteArray::number(role));
    // The first calculated number is one past the highest source role, but never below 257; both a
    // source with only low roles and an empty source start at 257.
    const QList<NumberCase> numberCases{
        {"source roles 256 to 269", userRoles, 270},
        {"source roles below 256", {{0, "display"}, {5, "five"}}, 257},
        {"no source roles", {}, 257},
    };
    for (const NumberCase& numberCase : numberCases) {
        SCOPED_TRACE(numberCase.what);
        TestListModel source(numberCase.roles);
        AugmentedModel model;
        model.addCalculatedRole("c1", {0}, joined);
        model.addCalculatedRole("c2", {0}, joined);
        model.setSourceModel(&source);
        EXPECT_EQ(model.roleNames().value(numberCase.first), "c1");
        EXPECT_EQ(model.roleNames().value(numberCase.first + 1), "c2");
        EXPECT_EQ(model.roleNames().size(), numberCase.roles.size() + 2);
        EXPECT_TRUE(model.isCalculatedRole(numberCase.first));
        EXPECT_TRUE(model.isCalculatedRole(numberCase.first + 1));
        // Only the two added roles are calculated, nothing past them.
        EXPECT_FALSE(model.isCalculatedRole(numberCase.first + 2));
    }
}

TEST(AugmentedModel, ReadsWorkOutCalculatedRolesEachTime)
{
    AugmentedFixture f;
    EXPECT_EQ(f.read(0, "label").toString(), "a+1");
    EXPECT_EQ(f.read(1, "tag").toString(), "B");
    EXPECT_EQ(f.read(1, "name").toString(), "b");
    // The source sends no signal here, yet the next read shows the new state because nothing is
    // cached.
    f.source->set(1, "state", 5, TestListModel::Notify::Silent);
    EXPECT_EQ(f.read(1, "label").toString(), "b+5");
    EXPECT_EQ(f.model.rowCount(), 2);
    EXPECT_EQ(f.model.columnCount(), 1);
    // Rows are the source's own indexes, passed through unchanged.
    EXPECT_EQ(f.model.index(1, 0), f.source->index(1, 0));

    // A name the source lacks reads the display role; a number is used as
    // given; one source role listed twice arrives twice.
    TestListModel source(QHash<int, QByteArray>{{Qt::DisplayRole, "display"}, {300, "uid"}});
    source.append({{"display", "shown"}, {"uid", "A"}});
    AugmentedModel model;
    // "c" takes number 301, one past the source's 300. Reading it: "missing" falls back to display
    // ("shown"), 301 is absent from the source ("-"), then 300 and "uid" both give "A", for
    // "shown+-+A+A".
    model.addCalculatedRole("c", {QString("missing"), 301, 300, QString("uid")}, joined);
    model.addCalculatedRole("empty", {300}, AugmentedModel::Function());
    model.setSourceModel(&source);
    EXPECT_EQ(model.data(model.index(0, 0), 301).toString(), "shown+-+A+A");
    // Role 302 is "empty", whose function is null, so it reads as invalid.
    EXPECT_FALSE(model.data(model.index(0, 0), 302).isValid());
}

TEST(AugmentedModel, DataChangesListDependentRolesSorted)
{
    AugmentedFixture f;
    ModelSignalRecorder recorder(&f.model);
    const int state = f.source->role("state");
    const int label = f.role("label");
    const int tag = f.role("tag");

    f.source->set(1, "state", 3);
    f.source->set(0, "uid", "Z");
    // The source reports three roles at once for rows 0 to 1.
    f.source->announce(0, 1, {"name", "state", "uid"});
    // A change reported with an empty role list is passed on still empty, not widened.
    f.source->set(0, "name", "z", TestListModel::Notify::AllRoles);
    QVector<int> all{f.source->role("name"), state, f.source->role("uid"), label, tag};
    std::sort(all.begin(), all.end());
    // Each source role list gets the calculated roles that read from it, and the result is sorted:
    // state adds label, uid adds tag, and the three-role report adds both.
    EXPECT_EQ(recorder.changedRoles,
              QList<QVector<int>>({{state, label}, {f.source->role("uid"), tag}, all, {}}));
    recorder.take();

    // Roles that feed nothing pass on alone; a role read twice is announced
    // once.
    TestListModel source({"a", "b"});
    source.append({{"a", 1}, {"b", 2}});
    AugmentedModel model;
    model.addCalculatedRole("twice", {QString("a"), QString("a")}, joined);
    model.addCalculatedRole("also", {QString("a")}, joined);
    model.setSourceModel(&source);
    ModelSignalRecorder other(&model);
    source.set(0, "b", 3);
    source.set(0, "a", 4);
    // b feeds nothing and is passed on alone; a adds also and twice, and twice appears only once
    // although it reads a twice.
    EXPECT_EQ(other.take(), QStringList({"changed 0 0 b", "changed 0 0 a,also,twice"}));
    source.set(0, "a", 5);
    const QHash<int, QByteArray> names = model.roleNames();
    // twice was added before also and so has the lower number, which places it first in the sorted
    // list.
    EXPECT_EQ(other.changedRoles,
              QList<QVector<int>>({{source.role("a"), names.key("twice"), names.key("also")}}));
    // Both dependencies of twice read the same role, so 5 arrives twice.
    EXPECT_EQ(model.data(model.index(0, 0), names.key("twice")).toString(), "5+5");
}

TEST(AugmentedModel, SortsRoleListsAscending)
{
    AugmentedFixture f;
    ModelSignalRecorder recorder(&f.model);
    f.source->announce(0, 0, {"state", "name"});
    ASSERT_EQ(recorder.changedRoles.size(), 1);
    EXPECT_TRUE(std::is_sorted(recorder.changedRoles[0].cbegin(), recorder.changedRoles[0].cend()));
    // The source named state before name, but the list comes out sorted by number.
    EXPECT_EQ(recorder.take(), QStringList({"changed 0 0 label,name,state"}));
}

TEST(AugmentedModel, UpdatersAnnounceTheirRole)
{
    AugmentedFixture f;
    ModelSignalRecorder recorder(&f.model);
    // An updater announces only its own role, over the given rows.
    f.updateTag(f.model.index(0, 0), f.model.index(1, 0));
    EXPECT_EQ(recorder.take(), QStringList({"changed 0 1 tag"}));
    // This covers every row and every calculated role.
    f.model.updateAllCalculatedRoles();
    EXPECT_EQ(recorder.take(), QStringList({"changed 0 1 label,tag"}));

    AugmentedModel bare;
    bare.setSourceModel(f.source.get());
    ModelSignalRecorder bareRecorder(&bare);
    // With no calculated roles there is nothing to announce, so no signal is sent.
    bare.updateAllCalculatedRoles();
    EXPECT_TRUE(bareRecorder.take().isEmpty());

    // An updater outliving its model does nothing.
    AugmentedModel::Updater orphan;
    {
        AugmentedModel gone;
        orphan = gone.addCalculatedRole("x", {0}, joined);
        // gone is destroyed at the end of this block while orphan is still held.
        gone.setSourceModel(f.source.get());
    }
    orphan(f.source->index(0), f.source->index(0));
}

TEST(AugmentedModel, WithoutSource)
{
    AugmentedModel model;
    model.addCalculatedRole("c", {0}, joined);
    EXPECT_FALSE(model.ready());
    EXPECT_FALSE(model.initable());
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.columnCount(), 0);
    EXPECT_FALSE(model.index(0, 0).isValid());
    EXPECT_FALSE(model.parent(QModelIndex()).isValid());
    EXPECT_TRUE(model.roleNames().isEmpty());
    EXPECT_FALSE(model.data(QModelIndex(), Qt::DisplayRole).isValid());
    EXPECT_FALSE(model.setData(QModelIndex(), 1, Qt::DisplayRole));
    EXPECT_FALSE(model.isCalculatedRole(257));
}

TEST(AugmentedModel, LateRolesWaitForAResetOrLayoutChange)
{
    AugmentedFixture f;
    ModelSignalRecorder recorder(&f.model);
    // A role added after the source is set is not yet numbered or visible.
    f.model.addCalculatedRole("late", {QString("uid")}, joined);
    EXPECT_FALSE(f.model.roleNames().values().contains("late"));
    // The number that "late" would take is not yet counted as calculated.
    EXPECT_FALSE(f.model.isCalculatedRole(f.role("tag") + 1));

    // The reset picks up the late role, and the model passes on only the reset signals.
    f.source->reset({{{"uid", "C"}, {"name", "c"}, {"state", 7}}});
    EXPECT_EQ(recorder.take(), QStringList({"aboutToReset", "reset"}));
    EXPECT_EQ(f.read(0, "late").toString(), "C");
    EXPECT_EQ(f.model.rowCount(), 1);

    f.model.addCalculatedRole("later", {QString("name")}, joined);
    // A layout change picks up a pending role just as a reset does.
    Q_EMIT f.source->layoutAboutToBeChanged();
    Q_EMIT f.source->layoutChanged();
    EXPECT_EQ(recorder.take(), QStringList({"aboutToChangeLayout", "layoutChanged"}));
    EXPECT_EQ(f.read(0, "later").toString(), "c");
    EXPECT_TRUE(f.model.ready());

    // Still connected once, after both rebuilds.
    f.source->set(0, "name", "d");
    // One change gives exactly one signal, so the source connections were not doubled by the two
    // rebuilds.
    EXPECT_EQ(recorder.take(), QStringList({"changed 0 0 label,later,name"}));
}

TEST(AugmentedModel, ForwardsStructuralSignals)
{
    AugmentedFixture f;
    ModelSignalRecorder recorder(&f.model);
    f.source->insert(1, {{{"uid", "C"}}});
    // Rows 0 to 1 of the three are removed, which is passed on as first 0, last 1.
    f.source->remove(0, 2);
    EXPECT_EQ(
        recorder.take(),
        QStringList({"aboutToInsert 1 1", "inserted 1 1", "aboutToRemove 0 1", "removed 0 1"}));
    EXPECT_EQ(f.model.rowCount(), 1);
}

TEST(AugmentedModel, SourceDestroyed)
{
    AugmentedFixture f;
    ModelSignalRecorder recorder(&f.model);
    const int label = f.role("label");
    // Destroying the source makes the model reset to an empty state with no roles.
    f.source.reset();
    EXPECT_EQ(recorder.take(), QStringList({"aboutToReset", "reset"}));
    EXPECT_FALSE(f.model.ready());
    EXPECT_EQ(f.model.rowCount(), 0);
    EXPECT_TRUE(f.model.roleNames().isEmpty());
    // With no source, the updater still emits, over invalid indexes.
    f.updateLabel(QModelIndex(), QModelIndex());
    // The updater still announces the number its role had.
    EXPECT_EQ(recorder.take(), QStringList({QStringLiteral("changed -1 -1 %1").arg(label)}));
}

TEST(AugmentedModel, SetDataRefusesCalculatedRoles)
{
    AugmentedFixture f;
    // A calculated role is refused before the source is asked, so the source records no write.
    EXPECT_FALSE(f.model.setData(f.model.index(0, 0), "x", f.role("label")));
    EXPECT_TRUE(f.source->writes.isEmpty());
    EXPECT_TRUE(f.model.setData(f.model.index(0, 0), "x", f.role("name")));
    EXPECT_EQ(f.source->value(0, "name").toString(), "x");
    // With writes refused, the call is still passed to the source, which is why two writes are
    // recorded, and the source's false is returned.
    f.source->acceptWrites = false;
    EXPECT_FALSE(f.model.setData(f.model.index(0, 0), "y", f.role("name")));
    EXPECT_EQ(f.source->writes.size(), 2);
}

TEST(AugmentedModel, SameSourceAgainRunsTheWholeCycle)
{
    AugmentedFixture f;
    ModelSignalRecorder recorder(&f.model);
    // Setting the same source again still resets the model.
    f.model.setSourceModel(f.source.get());
    EXPECT_EQ(recorder.take(), QStringList({"aboutToReset", "reset"}));
    f.source->set(0, "state", 9);
    // After the reset, one change gives one signal, so the connections were not doubled.
    EXPECT_EQ(recorder.take(), QStringList({"changed 0 0 label,state"}));
}

} // namespace
