/*
 * Tests ListModelItemProxy, which shows one row of a list model as a QQmlPropertyMap of role
 * values. ProxyRecorder turns each proxy signal into a text line, so tests compare exact signal
 * sequences. ProxyFixture loads five rows U0..U4 and points the proxy at row 2, with or without
 * keepIndexTrack. With tracking, the index follows the row through insertions and removals and the
 * map keeps its contents. Without tracking, the index stays put, suggestedNewIndex reports where
 * the row went, and the map reloads whatever row is now at the index. Other tests cover data
 * changes, resets, model swaps and destruction, and QML writes that reach the model.
 */
#include "modelsignalrecorder.h"
#include "testlistmodel.h"

#include <qml-helpers/listmodelitemproxy.h>

#include <QPointer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlPropertyMap>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The proxy's signals as lines, in order of arrival.
struct ProxyRecorder
{
    explicit ProxyRecorder(ListModelItemProxy& proxy)
    {
        // Every slot appends to the same list, so lines keep the order in which the signals were
        // emitted.
        const auto add = [this](const QString& line) { lines.append(line); };
        QObject::connect(&proxy, &ListModelItemProxy::changed, [add] { add("changed"); });
        QObject::connect(&proxy, &ListModelItemProxy::removed, [add] { add("removed"); });
        QObject::connect(&proxy, &ListModelItemProxy::suggestedNewIndex, [add](int from, int to) {
            add(QStringLiteral("suggestedNewIndex %1 %2").arg(from).arg(to));
        });
        QObject::connect(&proxy, &ListModelItemProxy::modelChanged, [add] { add("modelChanged"); });
        QObject::connect(&proxy, &ListModelItemProxy::countChanged,
                         [add](int count) { add(QStringLiteral("countChanged %1").arg(count)); });
        QObject::connect(&proxy, &ListModelItemProxy::indexChanged,
                         [add](int index) { add(QStringLiteral("indexChanged %1").arg(index)); });
        QObject::connect(&proxy, &ListModelItemProxy::readyChanged, [add](bool ready) {
            add(QStringLiteral("readyChanged %1").arg(ready ? "true" : "false"));
        });
        QObject::connect(&proxy, &ListModelItemProxy::propertyMapChanged,
                         [add] { add("propertyMapChanged"); });
    }

    // Swapping the list empties it, so each check sees only the signals emitted since the previous
    // take.
    QStringList take()
    {
        QStringList taken;
        taken.swap(lines);
        return taken;
    }

    QStringList lines;
};

QVariantMap row(int n)
{
    return {{"uid", QStringLiteral("U%1").arg(n)}, {"name", QStringLiteral("n%1").arg(n)}};
}

// A proxy on row 2 of five rows U0..U4.
struct ProxyFixture
{
    // keepIndexTrack is set before the model and index, so row 2 loads under the chosen mode.
    explicit ProxyFixture(bool keepIndexTrack = true)
    {
        model->insert(0, {row(0), row(1), row(2), row(3), row(4)});
        proxy.setKeepIndexTrack(keepIndexTrack);
        proxy.setModel(model.get());
        proxy.setIndex(2);
    }

    // A role missing from the map reads as an empty string.
    QString shown(const char* role) const { return proxy.propertyMap()->value(role).toString(); }

    // Held by unique_ptr so a test can destroy the model mid-test. It is declared before proxy, so
    // at teardown it is destroyed after the proxy.
    std::unique_ptr<TestListModel> model =
        std::make_unique<TestListModel>(QList<QByteArray>{"uid", "name"});
    ListModelItemProxy proxy;
};

TEST(ListModelItemProxy, LoadsTheRow)
{
    ListModelItemProxy fresh;
    EXPECT_EQ(fresh.propertyMap(), nullptr);
    EXPECT_FALSE(fresh.ready());

    ProxyFixture f;
    EXPECT_TRUE(f.proxy.ready());
    EXPECT_EQ(f.shown("uid"), "U2");
    EXPECT_EQ(f.proxy.count(), 5);

    ProxyRecorder recorder(f.proxy);
    f.proxy.setIndex(3);
    // Moving to another loaded row empties and refills the map, announcing each step, before ready
    // returns and the index change is reported.
    EXPECT_EQ(recorder.take(),
              QStringList({"readyChanged false", "propertyMapChanged", "propertyMapChanged",
                           "readyChanged true", "changed", "indexChanged 3"}));
    EXPECT_EQ(f.shown("uid"), "U3");

    // Index 7 is accepted although only five rows exist. The map is left empty and ready goes
    // false.
    f.proxy.setIndex(7);
    EXPECT_EQ(
        recorder.take(),
        QStringList({"readyChanged false", "propertyMapChanged", "changed", "indexChanged 7"}));
    EXPECT_FALSE(f.proxy.ready());
    EXPECT_TRUE(f.proxy.propertyMap()->keys().isEmpty());
}

TEST(ListModelItemProxy, FollowsTheRowWhenTracking)
{
    ProxyFixture f;
    ProxyRecorder recorder(f.proxy);
    QQmlPropertyMap* map = f.proxy.propertyMap();
    // Two rows inserted before row 2 move the tracked index to 4. The same map object keeps
    // showing U2 without a changed signal.
    f.model->insert(0, {row(10), row(11)});
    EXPECT_EQ(recorder.take(), QStringList({"indexChanged 4", "countChanged 7"}));
    EXPECT_EQ(f.proxy.propertyMap(), map);
    EXPECT_EQ(f.shown("uid"), "U2");

    f.model->remove(0);
    EXPECT_EQ(recorder.take(), QStringList({"indexChanged 3", "countChanged 6"}));
    EXPECT_EQ(f.shown("uid"), "U2");

    // Changes after the shown row only move the count.
    f.model->insert(5, {row(12)});
    f.model->remove(5);
    EXPECT_EQ(recorder.take(), QStringList({"countChanged 7", "countChanged 6"}));
}

TEST(ListModelItemProxy, SuggestsWhenNotTracking)
{
    ProxyFixture f(false);
    ProxyRecorder recorder(f.proxy);
    QQmlPropertyMap* map = f.proxy.propertyMap();
    f.model->insert(0, {row(10), row(11)});
    // Without tracking, the index stays 2 and reloads. Rows are now U10,U11,U0,..., so U0 appears,
    // and the old row's new position 4 is suggested.
    EXPECT_EQ(recorder.take(), QStringList({"suggestedNewIndex 2 4", "changed", "countChanged 7"}));
    EXPECT_EQ(f.proxy.index(), 2);
    EXPECT_EQ(f.proxy.propertyMap(), map);
    EXPECT_EQ(f.shown("uid"), "U0");

    f.model->remove(0);
    // Removing U10 leaves U11,U0,U1,... Index 2 now shows U1, and the previously shown U0 is
    // suggested at 1.
    EXPECT_EQ(recorder.take(), QStringList({"suggestedNewIndex 2 1", "changed", "countChanged 6"}));
    EXPECT_EQ(f.shown("uid"), "U1");
}

TEST(ListModelItemProxy, RemovalOfTheRow)
{
    ProxyFixture f;
    ProxyRecorder recorder(f.proxy);
    // Two rows starting at row 1 go, U1 and U2, leaving U0,U3,U4. The shown row is gone, so -1 is
    // suggested. Even with tracking the index stays 2 and U4 loads there.
    f.model->remove(1, 2);
    EXPECT_EQ(recorder.take(),
              QStringList({"removed", "suggestedNewIndex 2 -1", "changed", "countChanged 3"}));
    EXPECT_EQ(f.proxy.index(), 2);
    EXPECT_EQ(f.shown("uid"), "U4");

    // The last row goes: nothing is left to show.
    f.model->remove(2);
    // Only U0 and U3 remain, so index 2 points past the end.
    EXPECT_EQ(recorder.take(),
              QStringList({"removed", "suggestedNewIndex 2 -1", "readyChanged false",
                           "propertyMapChanged", "changed", "countChanged 2"}));
    EXPECT_FALSE(f.proxy.ready());
    EXPECT_TRUE(f.proxy.propertyMap()->keys().isEmpty());

    // A later insertion before the index does not move it by a stale count.
    f.model->insert(0, {row(20)});
    // Rows are now U20,U0,U3. Even with tracking, an index past the end is not shifted, and the
    // row that lands at it loads.
    EXPECT_EQ(f.proxy.index(), 2);
    EXPECT_TRUE(f.proxy.ready());
    EXPECT_EQ(f.shown("uid"), "U3");
}

TEST(ListModelItemProxy, IndexSetToTheComingIndexIsIgnored)
{
    ProxyFixture f;
    ProxyRecorder recorder(f.proxy);
    // During rowsAboutToBeInserted the index is set to 4, which is where tracked row 2 will be
    // once two rows go in before it. The only lines are one indexChanged 4 and the count, and U2
    // stays shown.
    QObject::connect(f.model.get(), &QAbstractItemModel::rowsAboutToBeInserted, &f.proxy,
                     [&f] { f.proxy.setIndex(4); });
    f.model->insert(0, {row(10), row(11)});
    EXPECT_EQ(recorder.take(), QStringList({"indexChanged 4", "countChanged 7"}));
    EXPECT_EQ(f.shown("uid"), "U2");
}

TEST(ListModelItemProxy, InsertionReachingAnIndexBeyondTheEnd)
{
    ProxyFixture f;
    // 6 is past the last of five rows. Two rows inserted at the front make seven, and U4 lands at
    // index 6 and loads.
    f.proxy.setIndex(6);
    ASSERT_FALSE(f.proxy.ready());
    ProxyRecorder recorder(f.proxy);
    f.model->insert(0, {row(10), row(11)});
    EXPECT_EQ(f.proxy.index(), 6);
    EXPECT_TRUE(f.proxy.ready());
    EXPECT_EQ(f.shown("uid"), "U4");
    EXPECT_EQ(recorder.lines.last(), "countChanged 7");
}

TEST(ListModelItemProxy, DataChanges)
{
    ProxyFixture f;
    ProxyRecorder recorder(f.proxy);
    // Changes to other rows emit nothing, even when they announce every role.
    f.model->set(1, "name", "other");
    f.model->set(3, "name", "other", TestListModel::Notify::AllRoles);
    EXPECT_TRUE(recorder.take().isEmpty());

    // The silent change to uid is not seen. The later change announces only "name", so only that
    // role is re-read and uid still shows U2.
    f.model->set(2, "uid", "V2", TestListModel::Notify::Silent);
    f.model->set(2, "name", "m2");
    EXPECT_EQ(recorder.take(), QStringList({"changed"}));
    EXPECT_EQ(f.shown("name"), "m2");
    EXPECT_EQ(f.shown("uid"), "U2");

    // An empty role list means every role, so the shown row is re-read and the silent uid change
    // appears.
    f.model->announce(1, 3, {});
    EXPECT_EQ(f.shown("uid"), "V2");
}

TEST(ListModelItemProxy, ResetsMovesAndLayoutsReload)
{
    ProxyFixture f;
    ProxyRecorder recorder(f.proxy);
    // A reset reloads the map from scratch, and index 2 of the new rows holds U9.
    f.model->reset({row(7), row(8), row(9)});
    EXPECT_EQ(recorder.take(),
              QStringList({"readyChanged false", "propertyMapChanged", "propertyMapChanged",
                           "readyChanged true", "changed", "countChanged 3"}));
    EXPECT_EQ(f.shown("uid"), "U9");
    // A layout change emitted alone still ends in a changed signal.
    Q_EMIT f.model->layoutChanged();
    EXPECT_EQ(recorder.take().last(), "changed");
}

TEST(ListModelItemProxy, SettingTheModel)
{
    ProxyFixture f;
    ProxyRecorder recorder(f.proxy);
    // Setting the model already in use emits nothing.
    f.proxy.setModel(f.model.get());
    EXPECT_TRUE(recorder.take().isEmpty());

    TestListModel other({"uid"});
    other.insert(0, {row(0), row(1), row(2)});
    // The new model has only a uid role, so the map holds only uid. Removals in the old model are
    // no longer followed.
    f.proxy.setModel(&other);
    EXPECT_EQ(recorder.take(),
              QStringList({"readyChanged false", "propertyMapChanged", "propertyMapChanged",
                           "readyChanged true", "changed", "modelChanged"}));
    EXPECT_EQ(f.proxy.propertyMap()->keys(), QStringList({"uid"}));
    f.model->remove(0);
    EXPECT_TRUE(recorder.take().isEmpty());
}

TEST(ListModelItemProxy, DestroyedModelCountsAsNone)
{
    ProxyFixture f;
    ProxyRecorder recorder(f.proxy);
    // Destroying the model counts as having none: the model becomes null, the count 0, and the map
    // empties.
    f.model.reset();
    EXPECT_EQ(recorder.take(),
              QStringList({"readyChanged false", "propertyMapChanged", "changed", "modelChanged"}));
    EXPECT_EQ(f.proxy.model(), nullptr);
    EXPECT_EQ(f.proxy.count(), 0);
    EXPECT_FALSE(f.proxy.ready());
}

TEST(ListModelItemProxy, QmlWritesReachTheModel)
{
    ProxyFixture f;
    QQmlEngine engine;
    engine.rootContext()->setContextProperty("testModel", f.model.get());
    // Registers the QML types so the component below can use ListModelItemProxy from QtTools 1.0.
    ListModelItemProxy::registerTypes();
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQml 2.15
        import QtTools 1.0
        ListModelItemProxy {
            property string uid: propertyMap ? propertyMap.uid : ""
            model: testModel
            index: 3
            function rename() { propertyMap.name = "renamed"; propertyMap.other = 1 }
        })",
                      QUrl());
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root) << component.errorString().toStdString();
    EXPECT_EQ(root->property("uid").toString(), "U3");
    // rename writes one existing role and one key that is no role. Each write is recorded by the
    // model.
    QMetaObject::invokeMethod(root.get(), "rename");
    ASSERT_EQ(f.model->writes.size(), 2);
    EXPECT_EQ(f.model->writes[0].row, 3);
    EXPECT_EQ(f.model->writes[0].role, "name");
    EXPECT_EQ(f.model->value(3, "name").toString(), "renamed");
    // A key that is no role goes to the display role, which this model lacks.
    EXPECT_EQ(f.model->writes[1].role, QByteArray());

    f.model->insert(0, {row(10)});
    // The index moves from 3 to 4 on an insertion at the front, so a proxy created from QML tracks
    // its row without setting keepIndexTrack.
    EXPECT_EQ(root->property("index").toInt(), 4);
    // The tracked row is now at 4, and a notified change there reaches the QML binding on uid.
    f.model->set(4, "uid", "W");
    EXPECT_EQ(root->property("uid").toString(), "W");
}

} // namespace
