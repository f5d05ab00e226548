/*
 * Tests the Multibinding group and its MultibindingItem endpoints through inline QML: targets a
 * and b start at 5 and 7 and are tied through endpoints ea and eb. Each test builds the tree,
 * changes a target, the group or an endpoint setting, then checks values, emitted signals and each
 * target's written list. Timed cases poll with waitFor rather than sleeping a fixed time, and the
 * loopback guard is reached as the group's QTimer child.
 */
#include "qmltestsupport.h"

#include <tessel_test/eventloop.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>

namespace {

using tessel_test::waitFor;

// Two controller-like properties a (5) and b (7) tied by one group whose
// endpoints ea and eb take extra bindings from each test.
class MultibindingTest : public QmlFixture
{
protected:
    // The arguments fill the template in arg() order: groupExtra goes into the group, ebExtra into
    // eb, eaExtra into ea, and ebProperty names eb's property. So build({}, "delayMsW: 20") puts
    // the delay on eb alone. A second call in one test replaces root, which destroys the first
    // tree.
    bool build(const QString& groupExtra = {}, const QString& ebExtra = {},
               const QString& eaExtra = {}, const QString& ebProperty = QStringLiteral("v"))
    {
        root = create(QStringLiteral(R"(
            Item {
                TestTarget { id: a; objectName: "a"; v: 5 }
                TestTarget { id: b; objectName: "b"; v: 7 }
                Multibinding {
                    id: group; objectName: "group"
                    %1
                    MultibindingItem { id: ea; objectName: "ea"; object: a; propertyName: "v"; %3 }
                    MultibindingItem { id: eb; objectName: "eb"; object: b; propertyName: "%4"; %2 }
                }
            })")
                          .arg(groupExtra, ebExtra, eaExtra, ebProperty)
                          .toUtf8());
        if (!root)
            return false;
        a = find<TestTarget>(root.get(), "a");
        b = find<TestTarget>(root.get(), "b");
        group = find<Multibinding>(root.get(), "group");
        ea = find<MultibindingItem>(root.get(), "ea");
        eb = find<MultibindingItem>(root.get(), "eb");
        // Drops the writes made at completion, such as 5 written into b, so each test sees only
        // the writes it causes.
        a->written.clear();
        b->written.clear();
        return a && b && group && ea && eb;
    }

    std::unique_ptr<QObject> root;
    TestTarget* a = nullptr;
    TestTarget* b = nullptr;
    Multibinding* group = nullptr;
    MultibindingItem* ea = nullptr;
    MultibindingItem* eb = nullptr;
};

TEST_F(MultibindingTest, FirstEndpointWinsAtCompletion)
{
    // At completion ea, the first endpoint, gives the group its 5, which overwrites b's 7; the
    // first endpoint takes SyncMultibinding and the next one SyncNewProperty.
    ASSERT_TRUE(build());
    EXPECT_EQ(group->value(), QVariant(5));
    EXPECT_EQ(a->v(), QVariant(5));
    EXPECT_EQ(b->v(), QVariant(5));
    EXPECT_EQ(ea->reAttachBehvior(), MultibindingItem::SyncMultibinding);
    EXPECT_EQ(eb->reAttachBehvior(), MultibindingItem::SyncNewProperty);
}

TEST_F(MultibindingTest, EnumerationsAreRegisteredByName)
{
    // Both enums must be known to the meta-type system under their bare names, matching the ids
    // qMetaTypeId gives.
    EXPECT_EQ(QMetaType::type("ReAttachBehavior"),
              qMetaTypeId<MultibindingItem::ReAttachBehavior>());
    EXPECT_EQ(QMetaType::type("DelayBehvior"), qMetaTypeId<MultibindingItem::DelayBehvior>());
}

TEST_F(MultibindingTest, ExplicitReAttachBehaviourOfFirstEndpointIsKept)
{
    // Here ea is set to SyncNewProperty in QML, and that setting survives completion; the group
    // still ends with a's 5.
    ASSERT_TRUE(build({}, {}, QStringLiteral("reAttachBehvior: MultibindingItem.SyncNewProperty")));
    EXPECT_EQ(ea->reAttachBehvior(), MultibindingItem::SyncNewProperty);
    EXPECT_EQ(group->value(), QVariant(5));
}

TEST_F(MultibindingTest, FirstChildNotAnEndpointTakesNoValue)
{
    // With a plain Item first, no endpoint is the first child, so completion syncs nothing and a
    // and b keep 5 and 7; later reports still flow.
    root = create(R"(
        Item {
            TestTarget { id: a; objectName: "a"; v: 5 }
            TestTarget { id: b; objectName: "b"; v: 7 }
            Multibinding {
                objectName: "group"
                Item {}
                MultibindingItem { object: a; propertyName: "v" }
                MultibindingItem { object: b; propertyName: "v" }
            }
        })");
    ASSERT_TRUE(root);
    auto* group = find<Multibinding>(root.get(), "group");
    auto* a = find<TestTarget>(root.get(), "a");
    auto* b = find<TestTarget>(root.get(), "b");
    EXPECT_FALSE(group->value().isValid());
    EXPECT_EQ(a->v(), QVariant(5));
    EXPECT_EQ(b->v(), QVariant(7));

    b->setV(9);
    EXPECT_EQ(group->value(), QVariant(9));
    EXPECT_EQ(a->v(), QVariant(9));
}

TEST_F(MultibindingTest, ChangeIsTakenOnceAndEchoesAreIgnored)
{
    ASSERT_TRUE(build());
    QStringList events;
    QObject::connect(group, &Multibinding::triggered,
                     [&](MultibindingItem* s) { events << "triggered " + s->objectName(); });
    QObject::connect(group, &Multibinding::valueChanged,
                     [&](const QVariant& v) { events << "value " + v.toString(); });
    QObject::connect(group, &Multibinding::triggeredAfter,
                     [&](MultibindingItem* s) { events << "after " + s->objectName(); });
    QSignalSpy eaTriggered(ea, &MultibindingItem::triggered);
    QSignalSpy eaAfter(ea, &MultibindingItem::triggeredAfter);

    // The order shows the group's own signals wrapping the value change. a->written holds only the
    // 11 from setV itself, and b is written exactly once.
    a->setV(11);
    // b's echo of the group's own write arrives during sync and is dropped;
    // the source itself is not written back.
    EXPECT_EQ(events, QStringList({"triggered ea", "value 11", "after ea"}));
    EXPECT_EQ(eaTriggered.count(), 1);
    EXPECT_EQ(eaAfter.count(), 1);
    EXPECT_EQ(b->written, QVariantList{11});
    EXPECT_EQ(a->written, QVariantList{11});

    // A report of the value the group holds changes nothing.
    events.clear();
    // Announcing reports 11 again; since it equals the group's value, no valueChanged fires
    // between the two trigger signals.
    ea->announce();
    EXPECT_EQ(events, QStringList({"triggered ea", "after ea"}));
}

TEST_F(MultibindingTest, EqualWritesAreSkippedWithFuzzyNumbers)
{
    ASSERT_TRUE(build());
    b->setV(0.3);
    ASSERT_EQ(group->value(), QVariant(0.3));
    b->written.clear();

    // 0.1 + 0.2 is not bit-equal to 0.3 as a double, yet no write happens, because numbers are
    // compared fuzzily.
    eb->setProperty("value", 0.1 + 0.2);
    EXPECT_TRUE(b->written.isEmpty());

    b->setV(0.0);
    b->written.clear();
    // Against 0.0 even 1e-300 counts as different and is written, so the fuzzy check is not an
    // absolute tolerance near zero.
    eb->setProperty("value", 1e-300);
    EXPECT_EQ(b->written, QVariantList{1e-300});
}

TEST_F(MultibindingTest, EqualWritesCompareScriptValuesStrictly)
{
    ASSERT_TRUE(build());
    // Script values wrapped in a QVariant are compared with JavaScript strict equality, so the
    // number 1 and the string "1" differ.
    const auto js = [](const QJSValue& v) { return QVariant::fromValue(v); };
    b->setV(js(QJSValue(1)));
    b->written.clear();
    eb->setProperty("value", js(QJSValue(1)));
    EXPECT_TRUE(b->written.isEmpty());
    eb->setProperty("value", js(QJSValue(QStringLiteral("1")))); // 1 !== "1"
    EXPECT_EQ(b->written.size(), 1);

    // Other values compare as variants.
    b->setV(QStringLiteral("x"));
    b->written.clear();
    eb->setProperty("value", QStringLiteral("x"));
    EXPECT_TRUE(b->written.isEmpty());
}

TEST_F(MultibindingTest, NotRunningIgnoresChangesButForcedWritesReachTheProperty)
{
    ASSERT_TRUE(build());
    QSignalSpy running(group, &Multibinding::runningChanged);
    // The second call sets the same state, so only one runningChanged arrives.
    group->setRunning(false);
    group->setRunning(false);
    EXPECT_EQ(running.count(), 1);

    a->setV(20);
    EXPECT_EQ(group->value(), QVariant(5));
    EXPECT_EQ(b->v(), QVariant(5));

    // Setting "value" through the meta-object is the QML path, which writes b even while the group
    // is off; the group itself keeps 5.
    eb->setProperty("value", 30); // a QML write is forced
    EXPECT_EQ(b->v(), QVariant(30));
    EXPECT_EQ(group->value(), QVariant(5));

    // While off, setValue changes only the group's stored value; neither target is written, so a
    // keeps 20 and b keeps 30.
    group->setValue(40); // stored, not synced
    EXPECT_EQ(group->value(), QVariant(40));
    EXPECT_EQ(a->v(), QVariant(20));
    EXPECT_EQ(b->v(), QVariant(30));

    // Back on: the first SyncMultibinding endpoint's value propagates.
    group->setRunning(true);
    EXPECT_EQ(running.count(), 2);
    EXPECT_EQ(group->value(), QVariant(20));
    EXPECT_EQ(b->v(), QVariant(20));
}

TEST_F(MultibindingTest, SwitchingBackOnForcesEvenAnEqualValue)
{
    // On resume the group re-reads a's 5, equal to its own value, and still writes b, so b goes
    // from 30 back to 5.
    ASSERT_TRUE(build());
    group->setRunning(false);
    eb->setProperty("value", 30);
    group->setRunning(true);
    EXPECT_EQ(group->value(), QVariant(5));
    EXPECT_EQ(b->v(), QVariant(5));
}

TEST_F(MultibindingTest, SetValueWhileOffCancelsTheForcedPropagation)
{
    ASSERT_TRUE(build());
    group->setRunning(false);
    eb->setProperty("value", 30);
    // The equal value is taken once while off and cancels the forced propagation on resume, so b
    // keeps its 30.
    group->setValue(5); // equal, but accepted once while off
    group->setRunning(true);
    EXPECT_EQ(group->value(), QVariant(5));
    EXPECT_EQ(b->v(), QVariant(30));
}

TEST_F(MultibindingTest, SetValueSyncsAllEndpoints)
{
    ASSERT_TRUE(build());
    QSignalSpy valueChanged(group, &Multibinding::valueChanged);
    group->setValue(8);
    // The repeated equal value is skipped, so valueChanged fires once.
    group->setValue(8);
    EXPECT_EQ(valueChanged.count(), 1);
    EXPECT_EQ(a->v(), QVariant(8));
    EXPECT_EQ(b->v(), QVariant(8));
}

TEST_F(MultibindingTest, LoopbackGuardHoldsOffEchoesUntilItsEnd)
{
    // ea is guarded for 30 ms: a change coming from ea starts the guard, and while it runs the
    // group holds off reports from other endpoints.
    ASSERT_TRUE(build(QStringLiteral("loopbackGuardMs: 30; loopbackGuarded: [ea]")));
    ASSERT_EQ(group->loopbackGuarded(), QList<QObject*>{ea});
    auto* guard = group->findChild<QTimer*>();
    ASSERT_TRUE(guard);

    a->setV(1); // the user's control
    EXPECT_TRUE(guard->isActive());
    EXPECT_EQ(b->v(), QVariant(1));

    QSignalSpy after(group, &Multibinding::triggeredAfter);
    // b's report still passes through triggeredAfter, but the group value stays 1 and a is not
    // touched.
    b->setV(99); // a late device echo, held off
    EXPECT_EQ(after.count(), 1);
    EXPECT_EQ(group->value(), QVariant(1));
    EXPECT_EQ(a->v(), QVariant(1));

    // At the guard's end the last reporting endpoint is read again.
    ASSERT_TRUE(waitFor([&] { return group->value() == QVariant(99); }));
    EXPECT_EQ(a->v(), QVariant(99));
    EXPECT_FALSE(guard->isActive()); // eb is not guarded: no restart
}

TEST_F(MultibindingTest, GuardedSourceRestartsTheGuardAtEachEnd)
{
    // Each guard end re-reads ea, the last source; being guarded, it triggers again and restarts
    // the guard, so triggered reaches three or more. b is written only once because the value
    // stays 1.
    ASSERT_TRUE(build(QStringLiteral("loopbackGuardMs: 10; loopbackGuarded: [ea]")));
    QSignalSpy triggered(ea, &MultibindingItem::triggered);
    a->setV(1);
    ASSERT_TRUE(waitFor([&] { return triggered.count() >= 3; }));
    EXPECT_EQ(group->value(), QVariant(1));
    EXPECT_EQ(b->written, QVariantList{1});
}

TEST_F(MultibindingTest, GuardEndSkipsADestroyedSource)
{
    ASSERT_TRUE(build(QStringLiteral("loopbackGuardMs: 10; loopbackGuarded: [ea]")));
    auto* guard = group->findChild<QTimer*>();
    a->setV(1);
    // After this eb is the last source; deleting it leaves the guard end nothing to read, so no
    // trigger follows and the group keeps 1.
    b->setV(99); // held off; eb is now the last source
    QSignalSpy triggered(group, &Multibinding::triggered);
    delete eb;
    ASSERT_TRUE(waitFor([&] { return !guard->isActive(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(triggered.count(), 0);
    EXPECT_EQ(group->value(), QVariant(1));
}

TEST_F(MultibindingTest, RestartingWriteDelayWritesTheLastValueOnce)
{
    // A restarting 20 ms write delay on eb: each change of a starts the delay again, so the three
    // values collapse into one write of 3.
    ASSERT_TRUE(build({}, QStringLiteral("delayMsW: 20")));
    a->setV(1);
    a->setV(2);
    a->setV(3);
    EXPECT_TRUE(b->written.isEmpty());
    ASSERT_TRUE(waitFor([&] { return !b->written.isEmpty(); }));
    // Lets any further due events run, so a second write would show before the check.
    QCoreApplication::processEvents();
    EXPECT_EQ(b->written, QVariantList{3});
}

TEST_F(MultibindingTest, RestartingWriteDelayWaitsForTheBurstToEnd)
{
    // Five changes 2 ms apart, each restarting a 1500 ms delay, should leave b unwritten until the
    // burst ends.
    ASSERT_TRUE(build({}, QStringLiteral("delayMsW: 1500")));
    QElapsedTimer burst;
    burst.start();
    for (int i = 1; i <= 5; ++i) {
        a->setV(i);
        QTest::qWait(2);
    }
    // A burst longer than the delay would let a write land in the middle, so the check below would
    // no longer hold.
    if (burst.elapsed() >= 1500)
        GTEST_SKIP() << "the machine stalled longer than the delay";
    EXPECT_TRUE(b->written.isEmpty());
    ASSERT_TRUE(waitFor([&] { return !b->written.isEmpty(); }));
    EXPECT_EQ(b->written, QVariantList{5});
}

TEST_F(MultibindingTest, NonRestartingWriteDelayWritesDuringABurst)
{
    ASSERT_TRUE(build(
        {}, QStringLiteral("delayMsW: 20; delayBehW: MultibindingItem.DontRestartTimerOnChange")));
    int i = 0;
    // a changes on every poll; because the delay is not restarted, it runs out during the burst
    // and writes whatever value a had then, somewhere between 1 and i.
    const bool written = waitFor([&] {
        a->setV(++i);
        return !b->written.isEmpty();
    });
    ASSERT_TRUE(written);
    // The write took the value current when the delay ran out.
    EXPECT_EQ(b->written.size(), 1);
    EXPECT_GE(b->written.first().toInt(), 1);
    EXPECT_LE(b->written.first().toInt(), i);
}

TEST_F(MultibindingTest, DisabledWriteSkipsTheEndpointButItStillReports)
{
    // With eb's write disabled, completion leaves b at 7, and neither sync call writes it.
    ASSERT_TRUE(build({}, QStringLiteral("enableW: false")));
    EXPECT_EQ(b->v(), QVariant(7)); // not even written at completion
    a->setV(8);
    eb->sync();
    group->sync();
    EXPECT_TRUE(b->written.isEmpty());
    EXPECT_EQ(b->v(), QVariant(7));

    // Reads still work: b's 9 reaches the group and a.
    b->setV(9);
    EXPECT_EQ(group->value(), QVariant(9));
    EXPECT_EQ(a->v(), QVariant(9));

    // Enabled again with resyncW: the group's value is written at once.
    b->setV(4);
    a->setV(6);
    eb->setEnableW(true);
    // a's 6 is now the group value while b holds 4; enabling the write puts 6 into b at once.
    EXPECT_EQ(b->v(), QVariant(6));
}

TEST_F(MultibindingTest, DisabledReadNeitherReportsNorSkipsEqualWrites)
{
    // With eb's read disabled, b's 9 is not reported, so the group and a stay at 5.
    ASSERT_TRUE(build({}, QStringLiteral("enableR: false")));
    b->setV(9);
    EXPECT_EQ(group->value(), QVariant(5));
    EXPECT_EQ(a->v(), QVariant(5));

    b->setV(5);
    b->written.clear();
    group->sync();
    // b equals the group's 5, yet sync writes it, because with reads off there is no known value
    // to compare against.
    EXPECT_EQ(b->written, QVariantList{5}); // equal, written anyway

    // Enabled again with resyncR: its value is reported at once.
    b->setV(12);
    eb->setEnableR(true);
    // Enabling the read reports b's 12 at once, and it flows on to a.
    EXPECT_EQ(group->value(), QVariant(12));
    EXPECT_EQ(a->v(), QVariant(12));
}

TEST_F(MultibindingTest, PendingQueuedWriteIsSkippedBySync)
{
    // With queuedW, eb's writes go through the event loop, so even the completion write of 5 is
    // still pending here.
    ASSERT_TRUE(build({}, QStringLiteral("queuedW: true")));
    // Even the completion's write is queued.
    EXPECT_TRUE(eb->queuedWPending());
    ASSERT_TRUE(waitFor([&] { return !eb->queuedWPending(); }));
    EXPECT_EQ(b->v(), QVariant(5));
    b->written.clear();

    QSignalSpy pending(eb, &MultibindingItem::queuedWPendingChanged);
    a->setV(1);
    EXPECT_TRUE(eb->queuedWPending());
    // The change to 2 passes eb by while its write of 1 is pending, so b receives 1 first and
    // queuedWPending goes true, then false.
    a->setV(2); // eb skipped: its write of 1 is still pending
    EXPECT_TRUE(b->written.isEmpty());
    ASSERT_TRUE(waitFor([&] { return !eb->queuedWPending(); }));
    EXPECT_EQ(b->written.first(), QVariant(1));
    EXPECT_EQ(pending.at(0).at(0).toBool(), true);
    EXPECT_EQ(pending.at(1).at(0).toBool(), false);
}

TEST_F(MultibindingTest, QueuedAndDelayedReadsReportLater)
{
    // With queuedR, b's 3 is reported only once the event loop runs, so the group still holds 5
    // right after the change.
    ASSERT_TRUE(build({}, QStringLiteral("queuedR: true")));
    b->setV(3);
    EXPECT_EQ(group->value(), QVariant(5));
    ASSERT_TRUE(waitFor([&] { return group->value() == QVariant(3); }));
    EXPECT_EQ(a->v(), QVariant(3));

    // This replaces the first tree. A 10 ms read delay merges the reports of 4 and 6 into one
    // change to 6.
    ASSERT_TRUE(build({}, QStringLiteral("delayMsR: 10")));
    b->setV(4);
    b->setV(6);
    EXPECT_EQ(group->value(), QVariant(5));
    QSignalSpy valueChanged(group, &Multibinding::valueChanged);
    ASSERT_TRUE(waitFor([&] { return group->value() == QVariant(6); }));
    EXPECT_EQ(valueChanged.count(), 1);
}

TEST_F(MultibindingTest, EnableDelaysApplyThePendingStateAtExpiry)
{
    // Switching eb's write off waits 10 ms; until then enableW still reads true, and a second
    // request while one is pending yields only one change signal.
    ASSERT_TRUE(build({}, QStringLiteral("enableWDelayOff: 10; enableWDelayOn: 10")));
    QSignalSpy enableW(eb, &MultibindingItem::enableWChanged);
    eb->setEnableW(false);
    EXPECT_TRUE(eb->enableW());
    eb->setEnableW(false); // already pending
    ASSERT_TRUE(waitFor([&] { return enableW.count() == 1; }));
    EXPECT_FALSE(eb->enableW());

    a->setV(2);
    // With eb's write off, a's 2 never reaches b, which keeps 5.
    EXPECT_EQ(b->v(), QVariant(5));

    // Switched back on: applied at its expiry, with the group's value.
    eb->setEnableW(true);
    EXPECT_EQ(b->v(), QVariant(5));
    ASSERT_TRUE(waitFor([&] { return enableW.count() == 2; }));
    EXPECT_TRUE(eb->enableW());
    EXPECT_EQ(b->v(), QVariant(2));
}

TEST_F(MultibindingTest, EnableDelayReversedBeforeExpiry)
{
    ASSERT_TRUE(build({}, QStringLiteral("enableRDelayOff: 10")));
    QSignalSpy enableR(eb, &MultibindingItem::enableRChanged);
    eb->setEnableR(false);
    // Turning it back on before expiry stops the off delay and, with no on delay, applies through
    // the immediate form, which notifies without comparing, so one signal arrives even though the
    // value stays true.
    eb->setEnableR(true); // the off delay is stopped; the on delay is 0
    EXPECT_EQ(enableR.count(), 1);
    EXPECT_TRUE(eb->enableR());

    // The immediate form applies without comparison and notifies each time.
    eb->setEnableRImpl(true);
    EXPECT_EQ(enableR.count(), 2);
    // The immediate form turns the read off at once, so b's 1 is not reported.
    eb->setEnableRImpl(false);
    EXPECT_FALSE(eb->enableR());
    b->setV(1);
    EXPECT_EQ(group->value(), QVariant(5));
}

TEST_F(MultibindingTest, TransformerParameterChangeRescalesTheProperty)
{
    ASSERT_TRUE(build({}, QStringLiteral("transformer: ScaleNum { objectName: \"scale\" }")));
    auto* scale = find<ScaleNum>(root.get(), "scale");
    // The default ScaleNum passes 10 through, so b holds 10.0.
    group->setValue(10);
    EXPECT_EQ(b->v(), QVariant(10.0));

    // Changing the factor rewrites b from the unchanged group value, 10 × 2 = 20.0, and read()
    // maps 20.0 back to 10.0.
    scale->setFactor(2);
    EXPECT_EQ(b->v(), QVariant(20.0));
    EXPECT_EQ(group->value(), QVariant(10));
    EXPECT_EQ(eb->read(), QVariant(10.0));
}

TEST_F(MultibindingTest, TransformerSwapKeepsTheShownValue)
{
    ASSERT_TRUE(build({}, QStringLiteral("transformer: ScaleNum { factor: 2 }")));
    QSignalSpy transformerChanged(eb, &MultibindingItem::transformerChanged);
    // At completion the factor 2 turns the group's 5 into b's 10.0.
    EXPECT_EQ(b->v(), QVariant(10.0));

    ScaleNum tenfold;
    tenfold.setFactor(10);
    // Swapping in a factor of 10 rewrites b as 5 × 10 = 50.0; setting the same transformer again
    // emits nothing.
    eb->setTransformer(&tenfold);
    eb->setTransformer(&tenfold);
    EXPECT_EQ(transformerChanged.count(), 1);
    EXPECT_EQ(b->v(), QVariant(50.0));
    EXPECT_EQ(group->value(), QVariant(5));

    // With no transformer, b gets the group's 5 unscaled.
    eb->setTransformer(nullptr);
    EXPECT_EQ(b->v(), QVariant(5.0));
}

TEST_F(MultibindingTest, DestroyedTransformerCountsAsNone)
{
    ASSERT_TRUE(build());
    QSignalSpy transformerChanged(eb, &MultibindingItem::transformerChanged);
    {
        ScaleNum doubling;
        doubling.setFactor(2);
        eb->setTransformer(&doubling);
        EXPECT_EQ(b->v(), QVariant(10.0));
    }
    // Destroying the transformer clears it and emits a second transformerChanged; read() now
    // returns b's 10.0 unscaled.
    EXPECT_EQ(eb->transformer(), nullptr);
    EXPECT_EQ(transformerChanged.count(), 2);
    EXPECT_EQ(eb->read(), QVariant(10.0));

    group->setValue(3);
    EXPECT_EQ(b->v(), QVariant(3));
}

TEST_F(MultibindingTest, DestroyedObjectFallsBackToTheStoredValue)
{
    ASSERT_TRUE(build());
    QSignalSpy objectChanged(eb, &MultibindingItem::objectChanged);
    // Deleting b clears eb's object and emits objectChanged with null, after which read() is
    // invalid.
    delete b;
    ASSERT_EQ(objectChanged.count(), 1);
    EXPECT_EQ(objectChanged.at(0).at(0).value<QObject*>(), nullptr);
    EXPECT_EQ(eb->object(), nullptr);
    EXPECT_FALSE(eb->read().isValid());

    a->setV(3);
    // With no object, eb keeps the value the group hands it, so read() returns 3.
    EXPECT_EQ(eb->read(), QVariant(3));
}

TEST_F(MultibindingTest, ReattachingSyncsByBehaviour)
{
    ASSERT_TRUE(build());
    TestTarget other;
    other.setV(40);

    // eb (SyncNewProperty) gets the group's value written into it.
    eb->setObject(&other);
    EXPECT_EQ(other.v(), QVariant(5));
    EXPECT_EQ(group->value(), QVariant(5));

    // ea (SyncMultibinding) hands the new property's value to the group.
    TestTarget third;
    third.setV(41);
    // ea, being SyncMultibinding, gives third's 41 to the group, which passes it on to other.
    ea->setObject(&third);
    EXPECT_EQ(group->value(), QVariant(41));
    EXPECT_EQ(other.v(), QVariant(41));

    // A new property name re-attaches as well.
    third.setSilent(42);
    // Changing the property name re-attaches ea, so the silent value 42 becomes the group value.
    ea->setPropertyName(QStringLiteral("silent"));
    EXPECT_EQ(group->value(), QVariant(42));
}

TEST_F(MultibindingTest, PropertyWithoutNotifySignalIsAnnouncedByHand)
{
    // eb is tied to b's property without a notify signal; completion still writes 5 into it.
    ASSERT_TRUE(build({}, {}, {}, QStringLiteral("silent")));
    EXPECT_EQ(b->silent(), QVariant(5));
    // The change goes unnoticed until announce() reports it, and then 13 reaches the group.
    b->setSilent(13);
    EXPECT_EQ(group->value(), QVariant(5));
    eb->announce();
    EXPECT_EQ(group->value(), QVariant(13));
}

TEST_F(MultibindingTest, UnknownPropertyReadsInvalidAndDropsWrites)
{
    // An unknown property leaves eb not ready and reading invalid; the group's 6 still reaches a.
    ASSERT_TRUE(build({}, {}, {}, QStringLiteral("nothing")));
    EXPECT_FALSE(eb->isReady());
    EXPECT_FALSE(eb->read().isValid());
    group->setValue(6);
    EXPECT_EQ(a->v(), QVariant(6));
}

TEST_F(MultibindingTest, EndpointOutsideAGroupIsNotRunning)
{
    root = create(R"(
        Item {
            TestTarget { id: a; objectName: "a"; v: 5 }
            MultibindingItem { objectName: "lone"; object: a; propertyName: "v" }
        })");
    ASSERT_TRUE(root);
    auto* a = find<TestTarget>(root.get(), "a");
    auto* lone = find<MultibindingItem>(root.get(), "lone");
    // An endpoint outside any group is not running, so this write leaves a at 5, while the
    // meta-object write of "value" still goes through.
    lone->write(3, false);
    EXPECT_EQ(a->v(), QVariant(5));
    lone->setProperty("value", 4); // forced
    EXPECT_EQ(a->v(), QVariant(4));
}

} // namespace
