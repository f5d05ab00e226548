// The six emulated value features as one family, and the start-up phase
// that only the delay has.

#include "emulatedtest.h"

#include "emdelay_p.h"

#include <L03-features/emulated/emdelay.h>
#include <L03-features/emulated/eminputgain.h>
#include <L03-features/emulated/eminputselection.h>
#include <L03-features/emulated/emoutputmode.h>
#include <L03-features/emulated/emsleep.h>
#include <L03-features/emulated/emvoicing.h>

#include <futures/onfinished.h>

#include <chrono>
#include <memory>

using namespace emulated_test;
using namespace EmDeviceFeatures;
using namespace std::chrono_literals;
using testing::ElementsAre;

namespace {

// What the table needs to know of each feature.
struct DelayCase
{
    using Feature = EmDelay;
    using Value = double;
    // The logging category whose debug lines the write test compares against appliedLine.
    static constexpr const char* module = "DF_EmDelay";
    // Builds the feature with no parent object. An empty settings pointer is passed on unchanged.
    static std::shared_ptr<Feature> make(const UidType& uid,
                                         const std::shared_ptr<EmSettings>& settings = {})
    {
        // A zero start-up phase makes reads follow the random source from the first call, as the
        // other features do. Built without this argument, reads take at least 700 ms even with the
        // immediate source.
        return std::make_shared<EmDelay>(nullptr, uid, settings, 0ms);
    }
    // Together with write, this maps the family's common get and set onto the feature's own
    // methods, so each typed test can use them.
    static QFuture<Value> read(Feature& f) { return f.getMillisecondDelay(); }
    static QFuture<bool> write(Feature& f, Value v) { return f.setMillisecondDelay(v); }
    // A pointer to the signal that carries each applied value. The change signal below is expected
    // never to fire.
    static constexpr auto done = &DeviceFeatures::IDelay::millisecondDelaySetterDone;
    static constexpr auto changed = &DeviceFeatures::IDelay::millisecondDelayChanged;
    // What a read gives when nothing is stored and no write has been applied yet.
    static Value defaultValue() { return 2.0; }
    // Written in order by the ordering test. The first is used by the single-write tests, and the
    // last is what a read shows after all three.
    static std::vector<Value> values() { return {3.5, 0.25, 9.75}; }
    // The only debug line expected after writing values().front(). The double is printed with six
    // decimals.
    static std::string appliedLine() { return "Applied delay: 3.500000"; }
    // The stored text after writing values().front().
    static QString storedText() { return QStringLiteral("3.5"); }
};

struct InputGainCase
{
    using Feature = EmInputGain;
    using Value = double;
    static constexpr const char* module = "DF_EmLevelControler";
    static std::shared_ptr<Feature> make(const UidType& uid,
                                         const std::shared_ptr<EmSettings>& settings = {})
    {
        return std::make_shared<EmInputGain>(nullptr, uid, settings);
    }
    static QFuture<Value> read(Feature& f) { return f.getGain(); }
    static QFuture<bool> write(Feature& f, Value v) { return f.setGain(v); }
    static constexpr auto done = &DeviceFeatures::IInputGain::gainSetterDone;
    static constexpr auto changed = &DeviceFeatures::IInputGain::gainChanged;
    static Value defaultValue() { return -20.0; }
    static std::vector<Value> values() { return {-12.5, 0.0, 6.0}; }
    static std::string appliedLine() { return "Applied level: -12.500000"; }
    static QString storedText() { return QStringLiteral("-12.5"); }
};

struct InputSelectionCase
{
    using Feature = EmInputSelection;
    using Value = DeviceFeatures::IInputSelection::Input;
    static constexpr const char* module = "DF_EmInputSelection";
    static std::shared_ptr<Feature> make(const UidType& uid,
                                         const std::shared_ptr<EmSettings>& settings = {})
    {
        return std::make_shared<EmInputSelection>(nullptr, uid, settings);
    }
    static QFuture<Value> read(Feature& f) { return f.getSelectedInput(); }
    static QFuture<bool> write(Feature& f, Value v) { return f.selectInput(v); }
    static constexpr auto done = &DeviceFeatures::IInputSelection::inputSetterDone;
    static constexpr auto changed = &DeviceFeatures::IInputSelection::inputChanged;
    static Value defaultValue() { return Value::XLR; }
    static std::vector<Value> values() { return {Value::AES3Right, Value::RCA, Value::AES3Sum}; }
    // The enumeration value appears as its number, 3, both in the log and in the store.
    static std::string appliedLine() { return "Applied input: 3"; }
    static QString storedText() { return QStringLiteral("3"); }
};

struct OutputModeCase
{
    using Feature = EmOutputMode;
    using Value = DeviceFeatures::IOutputMode::Mode;
    static constexpr const char* module = "DF_EmOutputMode";
    static std::shared_ptr<Feature> make(const UidType& uid,
                                         const std::shared_ptr<EmSettings>& settings = {})
    {
        return std::make_shared<EmOutputMode>(nullptr, uid, settings);
    }
    static QFuture<Value> read(Feature& f) { return f.getOutputMode(); }
    static QFuture<bool> write(Feature& f, Value v) { return f.setOutputMode(v); }
    static constexpr auto done = &DeviceFeatures::IOutputMode::outputModeSetterDone;
    static constexpr auto changed = &DeviceFeatures::IOutputMode::outputModeChanged;
    static Value defaultValue() { return Value::Normal; }
    static std::vector<Value> values() { return {Value::Dim, Value::Mute, Value::Solo}; }
    // The log names the mode, but the store still holds its number.
    static std::string appliedLine() { return "Applied output mode: OutputMode::Dim"; }
    static QString storedText() { return QStringLiteral("3"); }
};

struct SleepCase
{
    using Feature = EmSleep;
    using Value = bool;
    static constexpr const char* module = "DF_EmSleep";
    static std::shared_ptr<Feature> make(const UidType& uid,
                                         const std::shared_ptr<EmSettings>& settings = {})
    {
        return std::make_shared<EmSleep>(nullptr, uid, settings);
    }
    static QFuture<Value> read(Feature& f) { return f.getSleepState(); }
    static QFuture<bool> write(Feature& f, Value v) { return f.setSleepState(v); }
    static constexpr auto done = &DeviceFeatures::ISleep::sleepStateSetterDone;
    static constexpr auto changed = &DeviceFeatures::ISleep::sleepStateChanged;
    static Value defaultValue() { return false; }
    // The values repeat, so doneValues must match them including the repeat.
    static std::vector<Value> values() { return {true, false, true}; }
    static std::string appliedLine() { return "true"; }
    static QString storedText() { return QStringLiteral("true"); }
};

struct VoicingCase
{
    using Feature = EmVoicing;
    using Value = DeviceFeatures::IVoicing::Option;
    static constexpr const char* module = "DF_EmVoicingMode";
    static std::shared_ptr<Feature> make(const UidType& uid,
                                         const std::shared_ptr<EmSettings>& settings = {})
    {
        return std::make_shared<EmVoicing>(nullptr, uid, settings);
    }
    static QFuture<Value> read(Feature& f) { return f.getVoicing(); }
    static QFuture<bool> write(Feature& f, Value v) { return f.setVoicing(v); }
    static constexpr auto done = &DeviceFeatures::IVoicing::voicingSetterChanged;
    static constexpr auto changed = &DeviceFeatures::IVoicing::voicingChanged;
    static Value defaultValue() { return Value::Pure; }
    static std::vector<Value> values() { return {Value::Zel, Value::Ext, Value::Pure}; }
    // The log shows both the number and the name, and the store keeps only the number.
    static std::string appliedLine() { return "Applied voicing optional: Option(1, Zel)"; }
    static QString storedText() { return QStringLiteral("1"); }
};

// Typed fixture. Each Case supplies the feature type, its value type, its accessors and the
// expected texts, and every test body reaches the fixture's members through this->.
template <typename Case>
class EmValueFeatureTest : public EmulatedTest
{
protected:
    using Feature = typename Case::Feature;
    using Value = typename Case::Value;

    // Builds a feature for the given uid and random source, and wires counters so each test can
    // check which signals fired.
    std::shared_ptr<Feature> make(const UidType& id, quint64 (*draw)(),
                                  const std::shared_ptr<EmSettings>& settings = {})
    {
        auto feature = Case::make(id, settings);
        // The source is set before any read or write, so even the first call uses it.
        feature->setRandomSource(draw);
        // No emulated feature reports a change of its own.
        QObject::connect(feature.get(), Case::changed, feature.get(), [this] { ++changes; });
        // Using the feature as the context object removes these connections when the feature is
        // destroyed. Done values are recorded in the order they are emitted.
        QObject::connect(feature.get(), Case::done, feature.get(),
                         [this](Value value) { doneValues.push_back(value); });
        return feature;
    }

    // Waits for a read. If it is canceled, this returns a value-initialised Value instead of
    // taking result() of a canceled future, so the caller's comparison fails.
    Value readNow(Feature& feature)
    {
        QFuture<Value> future = Case::read(feature);
        EXPECT_TRUE(waitForFinished(future));
        EXPECT_FALSE(future.isCanceled());
        return future.isCanceled() ? Value() : future.result();
    }

    // The feature has exactly two names, and the last one is the concrete class name, which is the
    // feature key in the settings.
    QString className() const { return Feature::GetNames().constLast(); }

    // Counts change signals. Every test that checks it expects zero.
    int changes = 0;
    std::vector<Value> doneValues;
};

using ValueCases = testing::Types<DelayCase, InputGainCase, InputSelectionCase, OutputModeCase,
                                  SleepCase, VoicingCase>;
// Each typed test below runs once for each of the six cases.
TYPED_TEST_SUITE(EmValueFeatureTest, ValueCases);

TYPED_TEST(EmValueFeatureTest, NamesAndDefaultsWithNothingStored)
{
    const auto feature = this->make(this->uid, &immediateDraw);
    EXPECT_EQ(feature->names().size(), 2);
    EXPECT_EQ(feature->names(), TypeParam::Feature::GetNames());
    // With the immediate source, a read has already finished when it returns.
    EXPECT_TRUE(TypeParam::read(*feature).isFinished());
    EXPECT_EQ(this->readNow(*feature), TypeParam::defaultValue());
    // Reading a default does not store it.
    EXPECT_FALSE(this->stored(this->uid, this->className()).isValid());
    EXPECT_EQ(this->changes, 0);
}

TYPED_TEST(EmValueFeatureTest, WriteAppliedAfterTheDelayAndStored)
{
    using Value = typename TypeParam::Value;
    const Value value = TypeParam::values().front();
    {
        // With the delayed source the write is still pending when it returns, and it ends no
        // earlier than 200 ms later.
        const auto feature = this->make(this->uid, &delayedDraw);
        QElapsedTimer clock;
        clock.start();
        QFuture<bool> written = TypeParam::write(*feature, value);
        EXPECT_FALSE(written.isFinished());
        ASSERT_TRUE(waitForFinished(written));
        EXPECT_GE(clock.elapsed(), 200);
        ASSERT_FALSE(written.isCanceled());
        EXPECT_TRUE(written.result());
        // Exactly one done signal, carrying the written value.
        EXPECT_THAT(this->doneValues, ElementsAre(value));
        EXPECT_THAT(this->lines(TypeParam::module, Logging::Debug),
                    ElementsAre(TypeParam::appliedLine()));
        // The feature still uses the delayed source, so this read also waits before it sees the
        // new value.
        EXPECT_EQ(this->readNow(*feature), value);
    }
    // Enumerations as their numbers.
    EXPECT_EQ(this->stored(this->uid, this->className()).toString(), TypeParam::storedText());

    // The next object of the same loudspeaker starts from the stored value,
    // without reporting it.
    const auto again = this->make(this->uid, &immediateDraw);
    // The stored value also reaches a fresh object, and loading it emits no change signal.
    EXPECT_EQ(this->readNow(*again), value);
    EXPECT_EQ(this->changes, 0);
}

TYPED_TEST(EmValueFeatureTest, PendingWriteIsInvisibleToAnImmediateRead)
{
    using Value = typename TypeParam::Value;
    const Value value = TypeParam::values().front();
    const auto feature = this->make(this->uid, &delayedDraw);
    QFuture<bool> written = TypeParam::write(*feature, value);

    // Swapping the source between the two calls makes the first read immediate and the second
    // delayed. This shows the source is consulted at each call.
    feature->setRandomSource(&immediateDraw);
    QFuture<Value> immediate = TypeParam::read(*feature);
    feature->setRandomSource(&delayedDraw);
    QFuture<Value> delayed = TypeParam::read(*feature);

    ASSERT_TRUE(immediate.isFinished());
    // The immediate read does not see the pending write and gives the default.
    EXPECT_EQ(immediate.result(), TypeParam::defaultValue());
    EXPECT_FALSE(delayed.isFinished());
    ASSERT_TRUE(waitForFinished(delayed));
    // The delayed read finishes only after the pending write, and it sees the written value.
    EXPECT_TRUE(written.isFinished());
    EXPECT_EQ(delayed.result(), value);
}

TYPED_TEST(EmValueFeatureTest, WritesAppliedInCallOrder)
{
    const auto values = TypeParam::values();
    // Counting settings record every save, so the test can count one save per write.
    const auto settings = std::make_shared<CountingSettings>();
    const auto feature = this->make(this->uid, &delayedDraw, settings);

    std::vector<int> finishOrder;
    std::vector<QFuture<bool>> futures;
    for (std::size_t i = 0; i < values.size(); ++i) {
        futures.push_back(TypeParam::write(*feature, values[i]));
        // The callback receives an empty optional or false on failure. Only successful writes
        // record their index, so a failed or canceled write would leave finishOrder short and make
        // the wait fail.
        FutureTools::onFinished(futures.back(), feature.get(),
                                [&finishOrder, i](std::optional<bool> ok) {
                                    if (ok && *ok)
                                        finishOrder.push_back(int(i));
                                });
    }
    // Waits until all three writes have reported success.
    ASSERT_TRUE(waitFor([&] { return finishOrder.size() == values.size(); }));
    EXPECT_THAT(finishOrder, ElementsAre(0, 1, 2));
    EXPECT_EQ(this->doneValues, values);
    // Each write saves once. None of them is merged with another.
    EXPECT_EQ(settings->saved.size(), 3u);
    EXPECT_EQ(this->readNow(*feature), values.back());
    EXPECT_EQ(this->changes, 0);
}

TYPED_TEST(EmValueFeatureTest, DestroyedWithPendingWorkCancelsItAndStoresNothing)
{
    using Value = typename TypeParam::Value;
    const auto settings = std::make_shared<CountingSettings>();
    auto feature = this->make(this->uid, &delayedDraw, settings);
    QFuture<Value> read = TypeParam::read(*feature);
    QFuture<bool> written = TypeParam::write(*feature, TypeParam::values().front());
    // The test's pointer is the only owner, so this destroys the feature while both calls are
    // still pending.
    feature.reset();

    ASSERT_TRUE(waitForFinished(read));
    ASSERT_TRUE(waitForFinished(written));
    // Both futures finish as canceled rather than staying open.
    EXPECT_TRUE(read.isCanceled());
    EXPECT_TRUE(written.isCanceled());
    EXPECT_TRUE(settings->saved.empty());
    EXPECT_FALSE(this->stored(this->uid, this->className()).isValid());
    // No write was applied, so no done signal was emitted and nothing was saved.
    EXPECT_TRUE(this->doneValues.empty());
}

TYPED_TEST(EmValueFeatureTest, LoudspeakersKeepTheirOwnValues)
{
    const auto values = TypeParam::values();
    {
        // Both objects use the immediate source and are destroyed at the end of the block, before
        // the new pair reads.
        const auto first = this->make(this->uid, &immediateDraw);
        const auto second = this->make(this->otherUid, &immediateDraw);
        QFuture<bool> a = TypeParam::write(*first, values[0]);
        QFuture<bool> b = TypeParam::write(*second, values[1]);
        ASSERT_TRUE(waitForFinished(a));
        ASSERT_TRUE(waitForFinished(b));
    }
    const auto first = this->make(this->uid, &immediateDraw);
    const auto second = this->make(this->otherUid, &immediateDraw);
    // Each uid keeps its own value: the second write does not overwrite the first.
    EXPECT_EQ(this->readNow(*first), values[0]);
    EXPECT_EQ(this->readNow(*second), values[1]);
}

// Stored scalars come back from the file as text.
TYPED_TEST(EmValueFeatureTest, StoredTextIsConverted)
{
    using Value = typename TypeParam::Value;
    const Value value = TypeParam::values().front();
    QString text;
    // Enumerations are stored as their number's text, and other values as QVariant's text, for
    // example 3.5 becomes "3.5" and true becomes "true".
    if constexpr (std::is_enum_v<Value>)
        text = QString::number(int(value));
    else
        text = QVariant::fromValue(value).toString();
    this->store(this->uid, this->className(), text);

    const auto feature = this->make(this->uid, &immediateDraw);
    EXPECT_EQ(this->readNow(*feature), value);
}

// One row of the stored-value table. It names the test, gives the settings key and a factory, and
// holds the raw QVariant placed in the store before the feature is built.
struct StoredCase
{
    const char* name;
    QString className;
    std::function<std::shared_ptr<IDeviceFeature>(const UidType&)> make;
    QVariant stored;
    // What a read gives, as text.
    QString expected;
};

// The case's name in the test's description.
void PrintTo(const StoredCase& c, std::ostream* out)
{
    *out << c.name;
}

// Reads any of the six features and renders the result as text by trying each concrete type in
// turn. Enumerations become their numbers and the sleep state becomes true or false. Any other
// type gives an empty QString, which no row expects.
QString readAsText(IDeviceFeature& feature)
{
    if (auto* f = dynamic_cast<EmDelay*>(&feature)) {
        auto future = f->getMillisecondDelay();
        waitForFinished(future);
        // QString::number's default format drops a zero fraction, so a delay of 2.0 reads as "2".
        return QString::number(future.result());
    }
    if (auto* f = dynamic_cast<EmInputGain*>(&feature)) {
        auto future = f->getGain();
        waitForFinished(future);
        return QString::number(future.result());
    }
    if (auto* f = dynamic_cast<EmInputSelection*>(&feature)) {
        auto future = f->getSelectedInput();
        waitForFinished(future);
        return QString::number(int(future.result()));
    }
    if (auto* f = dynamic_cast<EmOutputMode*>(&feature)) {
        auto future = f->getOutputMode();
        waitForFinished(future);
        return QString::number(int(future.result()));
    }
    if (auto* f = dynamic_cast<EmSleep*>(&feature)) {
        auto future = f->getSleepState();
        waitForFinished(future);
        return future.result() ? QStringLiteral("true") : QStringLiteral("false");
    }
    if (auto* f = dynamic_cast<EmVoicing*>(&feature)) {
        auto future = f->getVoicing();
        waitForFinished(future);
        return QString::number(int(future.result()));
    }
    return {};
}

// Returns a factory for the table. It uses no settings and the immediate source, and builds the
// delay with a zero start-up phase so its read finishes without waiting.
template <typename Feature>
std::function<std::shared_ptr<IDeviceFeature>(const UidType&)> maker()
{
    return [](const UidType& uid) -> std::shared_ptr<IDeviceFeature> {
        std::shared_ptr<Feature> feature;
        if constexpr (std::is_same_v<Feature, EmDelay>)
            feature = std::make_shared<EmDelay>(nullptr, uid, nullptr, 0ms);
        else
            feature = std::make_shared<Feature>(nullptr, uid, nullptr);
        feature->setRandomSource(&immediateDraw);
        return feature;
    };
}

class EmStoredValueTest : public EmulatedTest, public testing::WithParamInterface<StoredCase>
{};

// The value is stored before the feature is built, so the read shows what the feature made of the
// stored value when it loaded.
TEST_P(EmStoredValueTest, StoredValueRead)
{
    const StoredCase& c = GetParam();
    store(uid, c.className, c.stored);
    const auto feature = c.make(uid);
    EXPECT_EQ(readAsText(*feature), c.expected);
}

// Rows cover text that is not a number, empty text, the forms a sleep state can take, and numbers
// outside the enumerations. Each gives the read's expected text, and the last argument names each
// test after its row.
INSTANTIATE_TEST_SUITE_P(
    Stored, EmStoredValueTest,
    testing::Values(
        StoredCase{"DelayTextNotANumber", "EmDelay", maker<EmDelay>(), QStringLiteral("fast"), "2"},
        StoredCase{"GainTextNotANumber", "EmInputGain", maker<EmInputGain>(),
                   QStringLiteral("loud"), "-20"},
        StoredCase{"InputTextNotANumber", "EmInputSelection", maker<EmInputSelection>(),
                   QStringLiteral("xlr"), "0"},
        StoredCase{"OutputModeTextNotANumber", "EmOutputMode", maker<EmOutputMode>(),
                   QStringLiteral("dim"), "1"},
        StoredCase{"VoicingTextNotANumber", "EmVoicing", maker<EmVoicing>(), QStringLiteral("zel"),
                   "0"},
        StoredCase{"DelayEmptyText", "EmDelay", maker<EmDelay>(), QString(""), "2"},
        // Whatever is stored for the sleep state is taken as one.
        StoredCase{"SleepTrue", "EmSleep", maker<EmSleep>(), QStringLiteral("true"), "true"},
        StoredCase{"SleepOne", "EmSleep", maker<EmSleep>(), QStringLiteral("1"), "true"},
        StoredCase{"SleepFalseText", "EmSleep", maker<EmSleep>(), QStringLiteral("false"), "false"},
        StoredCase{"SleepNumberZero", "EmSleep", maker<EmSleep>(), 0, "false"},
        // No range test: a number no loudspeaker has is kept.
        StoredCase{"InputOutsideTheInputs", "EmInputSelection", maker<EmInputSelection>(),
                   QStringLiteral("7"), "7"},
        StoredCase{"OutputModeOutsideTheModes", "EmOutputMode", maker<EmOutputMode>(),
                   QStringLiteral("0"), "0"}),
    [](const testing::TestParamInfo<StoredCase>& info) { return std::string(info.param.name); });

using EmInputSelectionTest = EmulatedTest;

TEST_F(EmInputSelectionTest, AnInputNoLoudspeakerHasIsKept)
{
    // A number outside the named inputs is accepted, stored and read back unchanged.
    const auto input = DeviceFeatures::IInputSelection::Input(7);
    {
        // The write uses the feature's default source. waitForFinished covers both an immediate
        // and a delayed answer.
        const auto feature = std::make_shared<EmInputSelection>(nullptr, uid, nullptr);
        QFuture<bool> written = feature->selectInput(input);
        ASSERT_TRUE(waitForFinished(written));
        EXPECT_TRUE(written.result());
        // Switching to the immediate source makes result() available at once.
        feature->setRandomSource(&immediateDraw);
        EXPECT_EQ(feature->getSelectedInput().result(), input);
    }
    EXPECT_EQ(stored(uid, QStringLiteral("EmInputSelection")).toString(), QStringLiteral("7"));
    const auto again = std::make_shared<EmInputSelection>(nullptr, uid, nullptr);
    again->setRandomSource(&immediateDraw);
    EXPECT_EQ(again->getSelectedInput().result(), input);
}

using EmDelayTest = EmulatedTest;

TEST_F(EmDelayTest, StartupReadsAreNeverImmediate)
{
    // Built without a start-up length, so its start-up phase is in force.
    const auto delay = std::make_shared<EmDelay>(nullptr, uid, nullptr);
    delay->setRandomSource(&immediateDraw);
    QElapsedTimer clock;
    clock.start();
    QFuture<double> read = delay->getMillisecondDelay();
    // Even with the immediate source, a start-up read is pending at first and lasts at least 700
    // ms.
    EXPECT_FALSE(read.isFinished());
    ASSERT_TRUE(waitForFinished(read));
    EXPECT_GE(clock.elapsed(), 700);
    // The read gives the default delay of 2.0.
    EXPECT_EQ(read.result(), 2.0);
}

TEST_F(EmDelayTest, StartupReadsTakeUpTo1499Milliseconds)
{
    // The expected values fit 700 ms plus 800 times the draw: 0.5 gives 1100, and a draw just
    // below one gives 1499.
    EXPECT_EQ(startupAnswerDelayMs(0.0), 700);
    EXPECT_EQ(startupAnswerDelayMs(0.5), 1100);
    // The largest draw of the source.
    const auto delay = std::make_shared<EmDelay>(nullptr, uid, nullptr);
    delay->setRandomSource(&delayedDraw);
    // Turns the delayed source's draw into a unit and then into the start-up wait. The read below
    // must last at least that long.
    EXPECT_EQ(startupAnswerDelayMs(delay->randomUnit()), 1499);

    QElapsedTimer clock;
    clock.start();
    QFuture<double> read = delay->getMillisecondDelay();
    ASSERT_TRUE(waitForFinished(read));
    EXPECT_GE(clock.elapsed(), 1499);
}

TEST_F(EmDelayTest, AfterTheStartupPhaseReadsAnswerAtOnce)
{
    // A 50 ms start-up phase. A read made straight away is still delayed by it.
    const auto delay = std::make_shared<EmDelay>(nullptr, uid, nullptr, 50ms);
    delay->setRandomSource(&immediateDraw);
    EXPECT_FALSE(delay->getMillisecondDelay().isFinished());
    // Each poll issues a new read, and the wait succeeds once a read comes back already finished,
    // which happens after the phase is over.
    EXPECT_TRUE(waitFor([&] { return delay->getMillisecondDelay().isFinished(); }));
}

} // namespace
