/*
 * Tests QtTools::onProperty, which watches a property through its notify signal and runs a handler
 * when the value compares to an expected one as asked, either once or at every matching
 * notification. If the watched object or the context goes first, it hands a cancel reason to an
 * optional cancel handler. Each test gets a fresh Gauge and context from the fixture and drives
 * the property with setLevel. It then counts handler runs and collected reasons. processEvents
 * lets a finished watcher's deferred deletion happen between steps.
 */
#include "testsupport.h"

#include <futures/onproperty.h>

#include <QObject>

#include <memory>
#include <vector>

namespace FuturesTest {
using QtTools::CancelReason;

namespace {

class Gauge : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int level READ level WRITE setLevel NOTIFY levelChanged)

public:
    int level() const { return m_level; }
    void setLevel(int level)
    {
        m_level = level;
        Q_EMIT levelChanged(level); // also when unchanged, to test repeats
    }

Q_SIGNALS:
    void levelChanged(int level);

private:
    int m_level = 0;
};

class OnPropertyTest : public testing::Test
{
protected:
    // The gauge goes before the context, and deferred deletions are flushed, so no watcher from
    // one test survives into the next.
    void TearDown() override
    {
        gauge.reset();
        context.reset();
        processEvents();
    }

    // The handler counts runs and the cancel handler records each reason in order. A null ctx
    // falls back to the fixture's context, which lets the cancel cases pass the gauge itself as
    // context.
    void watch(int expected, QtTools::Comparison comparison, bool once, QObject* ctx = nullptr)
    {
        QtTools::onProperty(
            gauge.get(), &Gauge::level, &Gauge::levelChanged, expected, comparison, once,
            ctx ? ctx : context.get(), [this] { ++runs; }, 0,
            [this](CancelReason reason) { reasons.push_back(reason); });
    }

    std::unique_ptr<Gauge> gauge = std::make_unique<Gauge>();
    std::unique_ptr<QObject> context = std::make_unique<QObject>();
    int runs = 0;
    std::vector<CancelReason> reasons;
};

} // namespace

TEST_F(OnPropertyTest, PropertyAlreadyThereRunsTheHandlerAtOnce)
{
    // The value already matches, so the handler runs inside onProperty itself before any
    // notification. The later repeat doesn't count again because the watch was once.
    gauge->setLevel(3);
    watch(3, QtTools::Equal, true);
    EXPECT_EQ(runs, 1);
    gauge->setLevel(3);
    processEvents();
    EXPECT_EQ(runs, 1);
}

TEST_F(OnPropertyTest, OnceRunsAtTheFirstMatchingNotificationOnly)
{
    watch(5, QtTools::Equal, true);
    gauge->setLevel(1);
    gauge->setLevel(2);
    EXPECT_EQ(runs, 0);
    gauge->setLevel(5);
    EXPECT_EQ(runs, 1);
    gauge->setLevel(5); // while the watcher awaits deletion
    EXPECT_EQ(runs, 1);
    // After the deferred deletion the watcher is gone, so a further match still leaves runs at 1.
    processEvents();
    gauge->setLevel(5);
    EXPECT_EQ(runs, 1);
}

TEST_F(OnPropertyTest, RepeatingRunsAtEveryMatchingNotification)
{
    // Notifications with 5 count each time and 4 doesn't, and flushing events between them doesn't
    // end a repeating watch: 3 runs in all.
    watch(5, QtTools::Equal, false);
    gauge->setLevel(5);
    gauge->setLevel(4);
    gauge->setLevel(5);
    processEvents();
    gauge->setLevel(5);
    EXPECT_EQ(runs, 3);
}

TEST_F(OnPropertyTest, NotEqualRunsAsSoonAsThePropertyDiffers)
{
    // NotEqual against 0 while the level is 0 runs nothing at once. Setting 0 again still shows no
    // difference, and only 8 does.
    watch(0, QtTools::NotEqual, true);
    EXPECT_EQ(runs, 0);
    gauge->setLevel(0);
    EXPECT_EQ(runs, 0);
    gauge->setLevel(8);
    EXPECT_EQ(runs, 1);
}

TEST_F(OnPropertyTest, HandlerChangingThePropertyRunsOnlyOnce)
{
    // The handler emits a matching notification from inside itself; a once watch must not reenter,
    // so runs stays 1.
    QtTools::onProperty(gauge.get(), &Gauge::level, &Gauge::levelChanged, 1, QtTools::Equal, true,
                        context.get(), [this] {
                            ++runs;
                            gauge->setLevel(1);
                        });
    gauge->setLevel(1);
    EXPECT_EQ(runs, 1);
}

// A dependency destroyed before the trigger cancels the wait with its reason.
struct CancelCase
{
    const char* name;
    bool destroyGauge;
    bool gaugeIsContext;
    CancelReason reason;
};

class OnPropertyCancel : public OnPropertyTest, public testing::WithParamInterface<CancelCase>
{};

TEST_P(OnPropertyCancel, ReportsWhy)
{
    const CancelCase& c = GetParam();
    // When gaugeIsContext, the gauge is both the watched object and the context, and the reason
    // expected is ObjectDestroyed.
    watch(9, QtTools::Equal, true, c.gaugeIsContext ? gauge.get() : nullptr);
    // A non-matching level first, so the watch is live but not triggered when its dependency dies.
    gauge->setLevel(2);
    if (c.destroyGauge)
        gauge.reset();
    else
        context.reset();
    processEvents();

    EXPECT_EQ(runs, 0);
    // Exactly one reason, even when the object and the context are the same object.
    EXPECT_EQ(reasons, std::vector<CancelReason>{c.reason});
    // The gauge remains only in the context case, and a later match must then not run the handler.
    if (gauge) {
        gauge->setLevel(9);
        EXPECT_EQ(runs, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Dependencies, OnPropertyCancel,
    testing::Values(CancelCase{"ObjectDestroyed", true, false, QtTools::ObjectDestroyed},
                    CancelCase{"ContextDestroyed", false, false, QtTools::ContextDestroyed},
                    CancelCase{"ObjectIsTheContext", true, true, QtTools::ObjectDestroyed}),
    [](const testing::TestParamInfo<CancelCase>& info) { return info.param.name; });

TEST_F(OnPropertyTest, DependencyDestroyedAfterTheTriggerCancelsNothing)
{
    watch(4, QtTools::Equal, false);
    gauge->setLevel(4);
    // The repeating watch has already run once, so destroying both dependencies afterwards reports
    // no reason.
    gauge.reset();
    context.reset();
    processEvents();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(reasons.empty());
}

TEST_F(OnPropertyTest, DefaultCancelHandlerIgnoresTheCancel)
{
    // No cancel handler is given. The context's death still ends the watch silently, and a later
    // match runs nothing.
    QtTools::onProperty(gauge.get(), &Gauge::level, &Gauge::levelChanged, 1, QtTools::Equal, true,
                        context.get(), [this] { ++runs; });
    context.reset();
    processEvents();
    gauge->setLevel(1);
    EXPECT_EQ(runs, 0);
}

} // namespace FuturesTest

#include "onproperty_test.moc"
