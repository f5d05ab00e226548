/*
 * Tests SubcontrollerBase through ProbeSubcontroller, a small subclass with a gain and a delay,
 * run against FakeFeatureSet fakes of the two features. initialaizeProperty hands the base a
 * lambda that starts one fetchProperty per property. The base retries a failed fetch, sets
 * readingError when it gives up, and announces initialized once every fetch has succeeded.
 * readFailedAgain repeats only the failed fetches and ends with rereadFinished. setGain sends
 * through whenSent, which stores the value on success; on failure it records send id 1 and
 * re-signals the old value. Each test clears the captured log first and calls settle() at the end.
 */
#include "subcontrollertest.h"

#include <logging/log.h>

#include <algorithm>

// The lines checked with linesOf("ProbeSubcontroller") are written under this module name.
LOG_MODULE("ProbeSubcontroller")

using namespace subcontroller_test;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// A subcontroller of two properties, the gain (send id 1) and the delay,
// fetched and sent by the base's pattern.
class ProbeSubcontroller : public SubcontrollerBase
{
    Q_OBJECT

public:
    // featuresAvailable is decided once, here: a null pool or one lacking either feature makes
    // every later fetch and send do nothing. Tests change single timing fields later through
    // setFetchTimings.
    ProbeSubcontroller(const std::shared_ptr<TransportFeaturePool>& pool)
        : SubcontrollerBase(QJsonValue(), pool)
    {
        featuresAvailable = pool && pool->hasFeature(QStringLiteral("IInputGain")) &&
            pool->hasFeature(QStringLiteral("IDelay"));
        setFetchTimings(shortTimings());
    }

    // As if the check above had passed: lookups then meet a pool without
    // the features.
    void assumeFeaturesAvailable() { featuresAvailable = true; }

    // Settings storage is not exercised, so these overrides return empty results.
    QJsonValue pack() override { return {}; }
    QFuture<QStringList> unpack(const QJsonValue&) override
    {
        return QtTools::createReadyFuture(QStringList());
    }
    void applyLastSettings(const QJsonValue&) override {}
    // When fetch is false or the features are missing, the lambda starts nothing, and the
    // NoFeatures and FetchFalse cases expect initialized before the call returns. The gain goes
    // through storeGain, so a fetched value emits gainChanged; the delay is assigned directly and
    // emits nothing.
    void initialaizeProperty(bool fetch) override
    {
        initializeProperties([this, fetch]() {
            if (!fetch || !featuresAvailable)
                return;
            fetchProperty<DeviceFeatures::IInputGain, double>(
                &DeviceFeatures::IInputGain::getGain,
                {tesselLogModule, "Fetching gain...", "Gain fetched", "Gain fetch failed!"},
                [this](const double& value) { storeGain(value); });
            fetchProperty<DeviceFeatures::IDelay, double>(
                &DeviceFeatures::IDelay::getMillisecondDelay,
                {tesselLogModule, "Fetching delay...", "Delay fetched", "Delay fetch failed!"},
                [this](const double& value) { delay = value; });
        });
    }

    // Returns a ready false future, with no call and no log line, when the constructor check
    // failed or the lookup finds no feature. Otherwise it returns the feature's own future, and
    // whenSent, with send id 1, stores the value on success or re-emits the unchanged gain on
    // failure.
    QFuture<bool> setGain(double value)
    {
        if (!featuresAvailable)
            return QtTools::createReadyFuture(false);
        const auto found = feature<DeviceFeatures::IInputGain>();
        if (!found)
            return QtTools::createReadyFuture(false);
        const QFuture<bool> sent = found->setGain(value);
        whenSent(
            sent, 1, tesselLogModule, "Failed to change gain",
            [this, value]() { storeGain(value); }, [this]() { Q_EMIT gainChanged(gain); });
        return sent;
    }

    // qFuzzyCompare makes this emit only on a real change, so storing the 0.0 already held emits
    // nothing.
    void storeGain(double value)
    {
        if (qFuzzyCompare(gain, value))
            return;
        gain = value;
        Q_EMIT gainChanged(gain);
    }

    // Public so tests read them directly; the starting 0.0 shows that no fetched value has
    // arrived.
    double gain = 0.0;
    double delay = 0.0;

Q_SIGNALS:
    void gainChanged(double gain);
};

class SubcontrollerBaseTest : public testing::Test
{
protected:
    void SetUp() override { capturedLog().clear(); }
    void TearDown() override { settle(); }
};

// Answers of the two getters and the readiness they lead to.
struct InitialisationCase
{
    const char* name;
    // InputGain alone leaves out IDelay, so the probe fetches nothing.
    FakeFeatureSet::Kinds kinds;
    bool fetch;
    // Canceled at once on every attempt, else answered at once.
    bool gainFails;
    bool delayFails;
    int initializedBeforeReturn; // initializedChanged(true) emitted inside the call
    // initializedChanged emissions counted once retries have ended and settle() has run.
    int initializedInTheEnd;
    // readingErrorChanged emissions; each property that gives up adds one.
    int readingErrors;
    int getterCalls; // of both getters together
};

void PrintTo(const InitialisationCase& c, std::ostream* out)
{
    *out << c.name;
}

class Initialisation : public testing::TestWithParam<InitialisationCase>
{
protected:
    void SetUp() override { capturedLog().clear(); }
};

TEST_P(Initialisation, CountsTheFirstFetches)
{
    const InitialisationCase& c = GetParam();
    FakeFeatureSet device(c.kinds);
    // answerCanceled ends every attempt at once, so a failing fetch runs through all its retries
    // quickly.
    if (device.inputGain && c.gainFails)
        device.inputGain->reply<double>("getGain").answerCanceled();
    if (device.delay && c.delayFails)
        device.delay->reply<double>("getMillisecondDelay").answerCanceled();
    ProbeSubcontroller probe(device.pool);
    QSignalSpy initialized(&probe, &SubcontrollerBase::initializedChanged);
    QSignalSpy readingError(&probe, &SubcontrollerBase::readingErrorChanged);

    probe.initialaizeProperty(c.fetch);
    EXPECT_EQ(initialized.count(), c.initializedBeforeReturn);

    // Failing fetches end after their retries.
    waitFor([&]() { return readingError.count() >= c.readingErrors; });
    settle();
    EXPECT_EQ(initialized.count(), c.initializedInTheEnd);
    EXPECT_EQ(readingError.count(), c.readingErrors);
    // The getters must agree with the signals seen: initialized with at least one announcement,
    // readingError with at least one error.
    EXPECT_EQ(probe.initialized(), c.initializedInTheEnd > 0);
    EXPECT_EQ(probe.readingError(), c.readingErrors > 0);
    EXPECT_EQ(device.log->count("getGain") + device.log->count("getMillisecondDelay"),
              c.getterCalls);
    // Every emission during initialisation carries true; false is never announced.
    for (const QList<QVariant>& emission : initialized)
        EXPECT_EQ(emission.value(0), QVariant(true));
    for (const QList<QVariant>& emission : readingError)
        EXPECT_EQ(emission.value(0), QVariant(true));
}

constexpr FakeFeatureSet::Kinds Both = FakeFeatureSet::InputGain | FakeFeatureSet::Delay;

// Getter calls: two when both answer at once; with the gain failing, four gain attempts plus one
// delay make five; with both failing, four each make eight.
INSTANTIATE_TEST_SUITE_P(
    Protocol, Initialisation,
    testing::Values(
        InitialisationCase{"NoFeatures", FakeFeatureSet::InputGain, true, false, false, 1, 1, 0, 0},
        InitialisationCase{"FetchFalse", Both, false, false, false, 1, 1, 0, 0},
        InitialisationCase{"AnswersAlreadyFinished", Both, true, false, false, 1, 1, 0, 2},
        InitialisationCase{"OneFailedProperty", Both, true, true, false, 0, 0, 1, 5},
        InitialisationCase{"TwoFailedProperties", Both, true, true, true, 0, 0, 2, 8}),
    [](const testing::TestParamInfo<InitialisationCase>& info) { return info.param.name; });

// Only the first initialaizeProperty announces initialized, yet the second with fetch true fetches
// again, giving two getGain calls; fetch false starts none.
TEST_F(SubcontrollerBaseTest, SecondInitialisationAnnouncesNothingMore)
{
    FakeFeatureSet device(Both);
    ProbeSubcontroller probe(device.pool);
    QSignalSpy initialized(&probe, &SubcontrollerBase::initializedChanged);
    probe.initialaizeProperty(true);
    probe.initialaizeProperty(true);
    probe.initialaizeProperty(false);
    settle();
    EXPECT_EQ(initialized.count(), 1);
    EXPECT_EQ(device.log->count("getGain"), 2);
}

// With both answers held back, initialized waits for the last: the gain arriving emits gainChanged
// but not initialized. The log shows that both fetches started before either answer.
TEST_F(SubcontrollerBaseTest, AnswersAfterTheCallAnnounceOnceAllArrived)
{
    FakeFeatureSet device(Both);
    device.inputGain->reply<double>("getGain").answerLater();
    device.delay->reply<double>("getMillisecondDelay").answerLater();
    ProbeSubcontroller probe(device.pool);
    QSignalSpy initialized(&probe, &SubcontrollerBase::initializedChanged);
    QSignalSpy gain(&probe, &ProbeSubcontroller::gainChanged);
    probe.initialaizeProperty(true);
    EXPECT_EQ(initialized.count(), 0);

    device.inputGain->reply<double>("getGain").finish(-3.5);
    ASSERT_TRUE(waitFor([&]() { return gain.count() == 1; }));
    EXPECT_EQ(initialized.count(), 0);
    device.delay->reply<double>("getMillisecondDelay").finish(2.5);
    ASSERT_TRUE(waitFor([&]() { return initialized.count() == 1; }));
    EXPECT_EQ(probe.gain, -3.5);
    EXPECT_EQ(probe.delay, 2.5);
    EXPECT_THAT(linesOf("ProbeSubcontroller"),
                ElementsAre("D Fetching gain...", "D Fetching delay...", "D Gain fetched",
                            "D Delay fetched"));
}

// The repeated true is silent because setInitialized emits only on change; the final true comes
// from unpauseInitialization after the reset.
TEST_F(SubcontrollerBaseTest, InitialisedAgainAfterBeingReset)
{
    FakeFeatureSet device(Both);
    ProbeSubcontroller probe(device.pool);
    QSignalSpy initialized(&probe, &SubcontrollerBase::initializedChanged);
    probe.setInitialized(true);
    probe.setInitialized(true);
    probe.setInitialized(false);
    probe.unpauseInitialization();
    EXPECT_THAT(arguments(initialized),
                ElementsAre(QVariant(true), QVariant(false), QVariant(true)));
}

// Sending errors form an ordered list of ids without duplicates, and isReady is false while any id
// remains. Success on an id not in the list is ignored, and none of these calls emits
// sendingErrorChanged.
TEST_F(SubcontrollerBaseTest, SendingErrorsOncePerIdAndNeverSignalled)
{
    FakeFeatureSet device(Both);
    ProbeSubcontroller probe(device.pool);
    probe.initialaizeProperty(false);
    QSignalSpy sendingError(&probe, &SubcontrollerBase::sendingErrorChanged);
    ASSERT_TRUE(probe.isReady());

    probe.setSendingError(3);
    probe.setSendingError(3);
    probe.setSendingError(1);
    EXPECT_EQ(probe.sendingErrorIds(), (QVector<int>{3, 1}));
    EXPECT_FALSE(probe.isReady());
    probe.setSendingSuccessful(2);
    probe.setSendingSuccessful(3);
    EXPECT_EQ(probe.sendingErrorIds(), (QVector<int>{1}));
    probe.setSendingSuccessful(1);
    EXPECT_TRUE(probe.isReady());
    EXPECT_EQ(sendingError.count(), 0);
}

// Unlike the other setters, setReadingError emits on every call, even when it is already true; a
// null pool suffices because nothing is fetched.
TEST_F(SubcontrollerBaseTest, ReadingErrorSignalledOnEveryCall)
{
    ProbeSubcontroller probe(nullptr);
    QSignalSpy readingError(&probe, &SubcontrollerBase::readingErrorChanged);
    probe.setReadingError();
    probe.setReadingError();
    EXPECT_EQ(readingError.count(), 2);
    EXPECT_TRUE(probe.readingError());
}

// features() gives the pool while it lives and nullptr once the FakeFeatureSet releases it, so the
// probe does not keep the pool alive.
TEST_F(SubcontrollerBaseTest, PoolHeldWeakly)
{
    auto device = std::make_unique<FakeFeatureSet>(Both);
    ProbeSubcontroller probe(device->pool);
    EXPECT_EQ(probe.features(), device->pool.get());
    device.reset();
    EXPECT_EQ(probe.features(), nullptr);
}

// The fetch.

TEST_F(SubcontrollerBaseTest, FetchGivesUpAfterFourAttempts)
{
    // Runs once with canceled answers and once with a silent getter ended by the 30 ms watchdog.
    // Both cases give four gain attempts, one reading error and no initialized. The delay is
    // fetched between the first and the retried attempts, and only the final failure is logged, at
    // Error.
    for (const bool silent : {false, true}) {
        SCOPED_TRACE(silent ? "silent getter" : "canceled getter");
        capturedLog().clear();
        FakeFeatureSet device(Both);
        auto& getGain = device.inputGain->reply<double>("getGain");
        silent ? getGain.answerNever() : getGain.answerCanceled();
        ProbeSubcontroller probe(device.pool);
        SubcontrollerBase::FetchTimings timings = shortTimings();
        timings.watchdog = 30ms;
        probe.setFetchTimings(timings);
        QSignalSpy readingError(&probe, &SubcontrollerBase::readingErrorChanged);
        QSignalSpy initialized(&probe, &SubcontrollerBase::initializedChanged);

        probe.initialaizeProperty(true);
        ASSERT_TRUE(waitFor([&]() { return readingError.count() == 1; }));
        settle();
        EXPECT_EQ(readingError.count(), 1);
        EXPECT_EQ(initialized.count(), 0);
        EXPECT_EQ(device.log->count("getGain"), 4);
        EXPECT_THAT(linesOf("ProbeSubcontroller"),
                    ElementsAre("D Fetching gain...", "D Fetching delay...", "D Delay fetched",
                                "D Fetching gain...", "D Fetching gain...", "D Fetching gain...",
                                "E Gain fetch failed!"));
    }
}

// An answer finished after its attempt's watchdog fired is dropped: the gain stays 0.0 and
// initialized waits for the second attempt's -3.5.
TEST_F(SubcontrollerBaseTest, AnswerAfterItsWatchdogIgnored)
{
    FakeFeatureSet device(Both);
    auto& getGain = device.inputGain->reply<double>("getGain");
    getGain.answerLater();
    ProbeSubcontroller probe(device.pool);
    SubcontrollerBase::FetchTimings timings = shortTimings();
    // The second attempt must still be running when the test answers it,
    // however slowly a loaded machine gets there.
    timings.watchdog = 1000ms;
    probe.setFetchTimings(timings);
    QSignalSpy initialized(&probe, &SubcontrollerBase::initializedChanged);

    probe.initialaizeProperty(true);
    // Two pending replies mean the first attempt has timed out and the retry is waiting for its
    // answer.
    ASSERT_TRUE(waitFor([&]() { return getGain.pendingCount() == 2; }));
    // The first attempt's answer comes after its watchdog fired.
    getGain.finish(7.0);
    settle();
    EXPECT_EQ(probe.gain, 0.0);
    EXPECT_EQ(initialized.count(), 0);
    getGain.finish(-3.5);
    ASSERT_TRUE(waitFor([&]() { return initialized.count() == 1; }));
    EXPECT_EQ(probe.gain, -3.5);
    EXPECT_EQ(device.log->count("getGain"), 2);
}

// Once its last owners drop the pool, every fetch finds no pool: both properties fail, giving two
// reading errors, and no getter is ever called.
TEST_F(SubcontrollerBaseTest, PoolGoneFailsTheAttempts)
{
    // The pool is released after the check of the constructor.
    auto device = std::make_unique<FakeFeatureSet>(Both);
    auto pool = device->pool;
    ProbeSubcontroller probe(pool);
    QSignalSpy readingError(&probe, &SubcontrollerBase::readingErrorChanged);
    device->pool.reset();
    pool.reset();
    probe.initialaizeProperty(true);
    ASSERT_TRUE(waitFor([&]() { return readingError.count() == 2; }));
    EXPECT_FALSE(probe.initialized());
    EXPECT_TRUE(device->log->calls().isEmpty());
}

// assumeFeaturesAvailable bypasses the constructor check, so each of the four gain attempts fails
// at the pool lookup while the delay is still read once.
TEST_F(SubcontrollerBaseTest, MissingFeatureFailsTheAttempts)
{
    FakeFeatureSet device(FakeFeatureSet::Delay);
    ProbeSubcontroller probe(device.pool);
    probe.assumeFeaturesAvailable();
    QSignalSpy readingError(&probe, &SubcontrollerBase::readingErrorChanged);
    QSignalSpy initialized(&probe, &SubcontrollerBase::initializedChanged);

    probe.initialaizeProperty(true);
    ASSERT_TRUE(waitFor([&]() { return readingError.count() == 1; }));
    settle();
    EXPECT_EQ(readingError.count(), 1);
    EXPECT_EQ(initialized.count(), 0);
    EXPECT_EQ(calls(device), QStringList{"getMillisecondDelay()"});
    EXPECT_THAT(linesOf("ProbeSubcontroller"),
                ElementsAre("D Fetching gain...", "D Fetching delay...", "D Delay fetched",
                            "D Fetching gain...", "D Fetching gain...", "D Fetching gain...",
                            "E Gain fetch failed!"));
    // Each of the four attempts asked the pool in vain.
    const std::vector<std::string> poolLines = linesOf("TransportFeaturePool");
    EXPECT_EQ(
        std::count(poolLines.begin(), poolLines.end(), "E Don't have feature: \"IInputGain\""), 4);
}

// Destroys the probe at four points of a failing gain fetch, then finishes the gain reply; nothing
// may log or call the feature afterwards, so no callback touches the destroyed probe.
TEST_F(SubcontrollerBaseTest, DestroyedWhileAFetchWaits)
{
    enum Stage { Attempting, WaitingToRetry, FailedForGood, MadeAgain };
    for (const Stage stage : {Attempting, WaitingToRetry, FailedForGood, MadeAgain}) {
        SCOPED_TRACE(testing::Message() << "stage " << stage);
        FakeFeatureSet device(Both);
        auto& getGain = device.inputGain->reply<double>("getGain");
        stage == Attempting ? getGain.answerLater() : getGain.answerCanceled();
        auto probe = std::make_unique<ProbeSubcontroller>(device.pool);
        SubcontrollerBase::FetchTimings timings = shortTimings();
        timings.retryDelay = 30ms;
        timings.watchdog = 30ms;
        probe->setFetchTimings(timings);
        QSignalSpy readingError(probe.get(), &SubcontrollerBase::readingErrorChanged);
        probe->initialaizeProperty(true);
        if (stage >= FailedForGood)
            ASSERT_TRUE(waitFor([&]() { return readingError.count() == 1; }));
        if (stage == MadeAgain) {
            getGain.answerLater();
            // The repeat's single attempt is left waiting on its answer when the probe is
            // destroyed.
            probe->readFailedAgain();
            ASSERT_EQ(getGain.pendingCount(), 1);
        }
        settle();
        capturedLog().clear();
        device.log->clear();

        probe.reset();
        getGain.finish(1.0);
        // 100 ms outlasts the 30 ms watchdog and retry delay, so any timer left by the probe would
        // have fired by now.
        QTest::qWait(100);
        EXPECT_THAT(capturedLog().messages(), IsEmpty());
        EXPECT_TRUE(device.log->calls().isEmpty());
    }
}

// The fetch made again after it failed for good.

// The probe's reports in order: "error" (reading error), "initialized"
// (with the reading error it shows then) and "again" (a fetch made again
// ended).
class ProbeReports
{
public:
    // m_receiver is the context object of every connection, so they are cut when the ProbeReports
    // dies. The initialized handler reads readingError at emission, telling a clean announcement
    // from one made with an error standing.
    explicit ProbeReports(ProbeSubcontroller& probe)
    {
        QObject::connect(&probe, &SubcontrollerBase::readingErrorChanged, &m_receiver,
                         [this]() { events.push_back("error"); });
        QObject::connect(
            &probe, &SubcontrollerBase::initializedChanged, &m_receiver, [this, &probe]() {
                events.push_back(probe.readingError() ? "initialized with error" : "initialized");
            });
        QObject::connect(&probe, &SubcontrollerBase::rereadFinished, &m_receiver,
                         [this]() { events.push_back("again"); });
    }

    std::vector<std::string> events;

private:
    QObject m_receiver;
};

// After the first fetch gives up, readFailedAgain at once clears hasFailedReads and sets
// rereading. It repeats all four gain attempts and reports the error again, followed by
// rereadFinished. Only the gain is repeated.
TEST_F(SubcontrollerBaseTest, FailedFetchMadeAgainWithAllItsAttempts)
{
    for (const bool silent : {false, true}) {
        SCOPED_TRACE(silent ? "silent getter" : "canceled getter");
        FakeFeatureSet device(Both);
        auto& getGain = device.inputGain->reply<double>("getGain");
        silent ? getGain.answerNever() : getGain.answerCanceled();
        ProbeSubcontroller probe(device.pool);
        SubcontrollerBase::FetchTimings timings = shortTimings();
        timings.watchdog = 30ms;
        probe.setFetchTimings(timings);
        ProbeReports reports(probe);
        probe.initialaizeProperty(true);
        ASSERT_TRUE(waitFor([&]() { return reports.events.size() == 1; }));
        EXPECT_TRUE(probe.hasFailedReads());
        EXPECT_FALSE(probe.rereading());
        capturedLog().clear();
        device.log->clear();

        probe.readFailedAgain();
        EXPECT_FALSE(probe.hasFailedReads());
        EXPECT_TRUE(probe.rereading());
        ASSERT_TRUE(waitFor([&]() { return reports.events.size() == 3; }));
        settle();
        // As the first time, the delay that was read left alone.
        EXPECT_THAT(reports.events, ElementsAre("error", "error", "again"));
        EXPECT_TRUE(probe.readingError());
        EXPECT_TRUE(probe.hasFailedReads());
        EXPECT_FALSE(probe.rereading());
        EXPECT_EQ(calls(device), (QStringList{"getGain()", "getGain()", "getGain()", "getGain()"}));
        EXPECT_THAT(linesOf("ProbeSubcontroller"),
                    ElementsAre("D Fetching gain...", "D Fetching gain...", "D Fetching gain...",
                                "D Fetching gain...", "E Gain fetch failed!"));

        // answerNow makes the repeat finish within readFailedAgain, so the events can be checked
        // without waiting: initialized, then again.
        getGain.answerNow(-3.5);
        probe.readFailedAgain();
        EXPECT_THAT(reports.events, ElementsAre("error", "error", "again", "initialized", "again"));
        EXPECT_TRUE(probe.isReady());
        EXPECT_FALSE(probe.hasFailedReads());
        EXPECT_EQ(probe.gain, -3.5);
    }
}

// With both fetches failed, a try that fixes only the gain stores it at once, yet reading error
// and not-initialized remain, and the delay's failure is reported again. The next try repeats only
// the delay and then announces initialized.
TEST_F(SubcontrollerBaseTest, ReadingErrorLastsUntilEveryFailedFetchSucceeded)
{
    FakeFeatureSet device(Both);
    auto& getGain = device.inputGain->reply<double>("getGain");
    auto& getDelay = device.delay->reply<double>("getMillisecondDelay");
    getGain.answerCanceled();
    getDelay.answerCanceled();
    ProbeSubcontroller probe(device.pool);
    ProbeReports reports(probe);
    probe.initialaizeProperty(true);
    ASSERT_TRUE(waitFor([&]() { return reports.events.size() == 2; }));

    getGain.answerNow(-3.5);
    probe.readFailedAgain();
    EXPECT_EQ(probe.gain, -3.5);
    EXPECT_TRUE(probe.readingError());
    ASSERT_TRUE(waitFor([&]() { return reports.events.size() == 5; }));
    EXPECT_THAT(reports.events, ElementsAre("error", "error", "again", "error", "again"));
    EXPECT_FALSE(probe.initialized());
    EXPECT_TRUE(probe.readingError());

    // Only what failed is read again.
    device.log->clear();
    getDelay.answerNow(2.5);
    probe.readFailedAgain();
    EXPECT_EQ(calls(device), QStringList{"getMillisecondDelay()"});
    EXPECT_THAT(reports.events,
                ElementsAre("error", "error", "again", "error", "again", "initialized", "again"));
    EXPECT_TRUE(probe.isReady());
    EXPECT_EQ(probe.delay, 2.5);
}

// A quiet try writes its failure at Debug, the same text; the next loud one
// at Error again.
TEST_F(SubcontrollerBaseTest, QuietTryWritesItsFailureAtDebug)
{
    FakeFeatureSet device(Both);
    device.inputGain->reply<double>("getGain").answerCanceled();
    ProbeSubcontroller probe(device.pool);
    ProbeReports reports(probe);
    probe.initialaizeProperty(true);
    ASSERT_TRUE(waitFor([&]() { return reports.events.size() == 1; }));

    for (const bool quiet : {true, false}) {
        SCOPED_TRACE(quiet ? "quiet" : "loud");
        capturedLog().clear();
        const std::size_t before = reports.events.size();
        // A quiet try logs its failure at Debug and a loud one at Error; each adds an error event
        // and an again event.
        probe.readFailedAgain(quiet);
        ASSERT_TRUE(waitFor([&]() { return reports.events.size() == before + 2; }));
        const std::vector<std::string> lines = linesOf("ProbeSubcontroller");
        EXPECT_EQ(std::count(lines.cbegin(), lines.cend(), "E Gain fetch failed!"), quiet ? 0 : 1);
        EXPECT_EQ(std::count(lines.cbegin(), lines.cend(), "D Gain fetch failed!"), quiet ? 1 : 0);
        EXPECT_TRUE(probe.hasFailedReads());
    }
}

// A try stopped while its fetch waits for an answer or for its next attempt
// asks nothing more and reports nothing; the fetch waits as failed, and a
// later try makes it again.
TEST_F(SubcontrollerBaseTest, StoppedTryAsksNothingMore)
{
    for (const bool waitsForAnswer : {true, false}) {
        SCOPED_TRACE(waitsForAnswer ? "waits for its answer" : "waits for its next attempt");
        FakeFeatureSet device(Both);
        auto& getGain = device.inputGain->reply<double>("getGain");
        getGain.answerCanceled();
        ProbeSubcontroller probe(device.pool);
        SubcontrollerBase::FetchTimings timings = shortTimings();
        // Long enough that only the stop ends the wait.
        timings.watchdog = 1h;
        // With no retries, the first fetch gives up after one attempt. retryDelay and retries are
        // raised afterwards so the later try stays waiting on its answer or on its next attempt.
        timings.retries = 0;
        probe.setFetchTimings(timings);
        ProbeReports reports(probe);
        probe.initialaizeProperty(true);
        ASSERT_TRUE(waitFor([&]() { return reports.events.size() == 1; }));
        timings.retryDelay = 1h;
        timings.retries = 3;
        probe.setFetchTimings(timings);
        if (waitsForAnswer)
            getGain.answerLater();
        device.log->clear();

        probe.readFailedAgain();
        ASSERT_EQ(calls(device), QStringList{"getGain()"});
        if (waitsForAnswer)
            ASSERT_EQ(getGain.pendingCount(), 1);
        // stopRereading ends the try at once: rereading turns false, the gain stays failed, and no
        // error or again event follows.
        probe.stopRereading();
        EXPECT_FALSE(probe.rereading());
        EXPECT_TRUE(probe.hasFailedReads());
        // The call itself ends: its feature asks no further attempt.
        if (waitsForAnswer)
            EXPECT_EQ(getGain.pendingCanceledCount(), 1);
        settle();
        EXPECT_EQ(calls(device), QStringList{"getGain()"});
        EXPECT_THAT(reports.events, ElementsAre("error"));

        // A later try starts afresh and succeeds within the call.
        getGain.answerNow(-3.5);
        probe.readFailedAgain();
        EXPECT_TRUE(probe.isReady());
        EXPECT_EQ(probe.gain, -3.5);
    }
}

// With no failed fetch, readFailedAgain calls nothing, emits nothing and never sets rereading.
TEST_F(SubcontrollerBaseTest, NothingFailedNothingReadAgain)
{
    FakeFeatureSet device(Both);
    ProbeSubcontroller probe(device.pool);
    probe.initialaizeProperty(true);
    ASSERT_TRUE(probe.isReady());
    ProbeReports reports(probe);
    device.log->clear();
    probe.readFailedAgain();
    settle();
    EXPECT_TRUE(calls(device).isEmpty());
    EXPECT_THAT(reports.events, IsEmpty());
    EXPECT_FALSE(probe.rereading());
}

// The send.

TEST_F(SubcontrollerBaseTest, SendSucceedsWithTheStoredValue)
{
    FakeFeatureSet device(Both);
    ProbeSubcontroller probe(device.pool);
    probe.setSendingError(1);
    QSignalSpy gain(&probe, &ProbeSubcontroller::gainChanged);
    const QFuture<bool> sent = probe.setGain(0.0);
    ASSERT_TRUE(sent.isFinished());
    EXPECT_TRUE(sent.result());
    EXPECT_EQ(gain.count(), 0);
    EXPECT_TRUE(probe.sendingErrorIds().isEmpty());
    EXPECT_EQ(calls(device), QStringList{"setGain(0)"});
}

// Both a canceled reply and a false reply count as failure: the gain stays 1.5, gainChanged
// re-emits 1.5 each time, id 1 is recorded once, and each failure logs an Error line.
TEST_F(SubcontrollerBaseTest, FailedSendsSignalTheOldValueAndRecordTheIdOnce)
{
    FakeFeatureSet device(Both);
    auto& setGain = device.inputGain->reply<bool>("setGain");
    ProbeSubcontroller probe(device.pool);
    probe.storeGain(1.5);
    QSignalSpy gain(&probe, &ProbeSubcontroller::gainChanged);

    setGain.answerCanceled();
    EXPECT_TRUE(probe.setGain(2.5).isCanceled());
    setGain.answerNow(false);
    EXPECT_FALSE(probe.setGain(3.5).result());
    EXPECT_THAT(arguments(gain), ElementsAre(QVariant(1.5), QVariant(1.5)));
    EXPECT_EQ(probe.gain, 1.5);
    EXPECT_EQ(probe.sendingErrorIds(), QVector<int>{1});
    EXPECT_THAT(linesOf("ProbeSubcontroller"),
                ElementsAre("E Failed to change gain", "E Failed to change gain"));
}

// A pool without IDelay fails the constructor check, so setGain returns a finished false future
// with no calls, log lines or signals.
TEST_F(SubcontrollerBaseTest, SendWithoutFeaturesDoesNothing)
{
    FakeFeatureSet device(FakeFeatureSet::InputGain);
    ProbeSubcontroller probe(device.pool);
    QSignalSpy gain(&probe, &ProbeSubcontroller::gainChanged);
    const QFuture<bool> sent = probe.setGain(2.5);
    ASSERT_TRUE(sent.isFinished());
    EXPECT_FALSE(sent.result());
    EXPECT_TRUE(calls(device).isEmpty());
    EXPECT_THAT(capturedLog().messages(), IsEmpty());
    EXPECT_EQ(gain.count(), 0);
}

// Cancelling the reply after the probe is destroyed logs nothing; the returned future, the
// feature's own, still reports canceled.
TEST_F(SubcontrollerBaseTest, CompletionAfterDestructionDoesNothing)
{
    FakeFeatureSet device(Both);
    auto& setGain = device.inputGain->reply<bool>("setGain");
    setGain.answerLater();
    auto probe = std::make_unique<ProbeSubcontroller>(device.pool);
    const QFuture<bool> sent = probe->setGain(2.5);
    probe.reset();
    capturedLog().clear();
    setGain.cancel();
    settle();
    EXPECT_TRUE(sent.isCanceled());
    EXPECT_THAT(capturedLog().messages(), IsEmpty());
}

// The value is stored only when the reply arrives true, not when it is sent.
TEST_F(SubcontrollerBaseTest, SendConfirmedLaterStoresThen)
{
    FakeFeatureSet device(Both);
    auto& setGain = device.inputGain->reply<bool>("setGain");
    setGain.answerLater();
    ProbeSubcontroller probe(device.pool);
    QSignalSpy gain(&probe, &ProbeSubcontroller::gainChanged);
    const QFuture<bool> sent = probe.setGain(2.5);
    EXPECT_EQ(probe.gain, 0.0);
    setGain.finish(true);
    ASSERT_TRUE(waitFor([&]() { return gain.count() == 1; }));
    EXPECT_EQ(probe.gain, 2.5);
    EXPECT_TRUE(sent.result());
}

} // namespace

#include "subcontrollerbase_test.moc"
