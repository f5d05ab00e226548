/*
 * Tests LumoWrapper against a fake loudspeaker. It covers the fading, validated and auto-reconnect
 * flags, the signals that report their changes, and the log lines the wrapper writes while
 * connecting and reconnecting. The fixture spies on the three flag signals and filters the
 * captured log down to the wrapper's own module. Two table-driven suites check what each change of
 * connection state and each auto-reconnect switch produces. The last cases check that the
 * wrapper's own signals subscribe to nothing and that the wrapper survives losing its last
 * reference inside its own signal.
 */
#include <L01-base-types/lumowrapper.h>

#include <fake_loudspeaker/fakeloudspeaker.h>
#include <tessel_test/eventloop.h>
#include <tessel_test/logcapture.h>

#include <QCoreApplication>
#include <QPointer>
#include <QSignalSpy>

#include <gmock/gmock.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using tessel_test::waitFor;
using testing::ElementsAre;
using testing::ElementsAreArray;
using State = lumo_oca::LumoDevice::State;

// The wrapper's reconnect call with a 3 s timeout. Each reconnect logs this line and then the same
// line followed by " finished".
const std::string reconnectLine =
    "connectToDevice(std::chrono::duration(3.000 sec)) synchronous call";

// Lets queued calls and deferred deletions run without waiting on the clock.
void settle()
{
    tessel_test::settle(5);
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// A wrapper of the fake loudspeaker with a 1 s heartbeat, so that a silent
// loudspeaker is lost after 3 s, and the wrapper's own log lines.
class WrapperTest : public testing::Test
{
public:
    // The wrapper is created before the spies, so any signals from its construction are not
    // counted.
    void SetUp() override
    {
        ASSERT_TRUE(fake.listen());
        log.clear();
        wrapper = LumoWrapper::create(fake.address(), fake.port());
        wrapper->setHeartbeatInterval(1s);
        fadingSpy = std::make_unique<QSignalSpy>(wrapper.get(), &LumoWrapper::fadingChanged);
        validatedSpy = std::make_unique<QSignalSpy>(wrapper.get(), &LumoWrapper::validatedChanged);
        autoreconnectSpy =
            std::make_unique<QSignalSpy>(wrapper.get(), &LumoWrapper::autoreconnectChanged);
    }

    // The spies go first so they no longer watch the wrapper. The QPointer then checks that
    // dropping the last shared pointer and settling really destroys it.
    void TearDown() override
    {
        fadingSpy.reset();
        validatedSpy.reset();
        autoreconnectSpy.reset();
        const QPointer<LumoWrapper> alive(wrapper.get());
        wrapper.reset();
        settle();
        EXPECT_TRUE(alive.isNull());
    }

    // The device state alone is not enough: the wrapper must also have cleared fading.
    bool connected() const { return wrapper->state() == State::Connected && !wrapper->fading(); }

    void connectAndWait(bool autoreconnect)
    {
        // Turning auto-reconnect on starts the connection by itself, as the DisconnectedOn case
        // checks, so no explicit connect call is made.
        if (autoreconnect)
            wrapper->setAutoreconnect(true);
        else
            wrapper->connectToDevice();
        ASSERT_TRUE(waitFor([&] { return connected(); }));
        // Settles so that signals trailing the connection land before the test counts them.
        settle();
    }

    std::vector<bool> fadingChanges() const
    {
        std::vector<bool> changes;
        // Collects the first argument of each fadingChanged emission, in order.
        for (const QList<QVariant>& arguments : *fadingSpy)
            changes.push_back(arguments.at(0).toBool());
        return changes;
    }

    // The wrapper's lines with text, in order.
    std::vector<std::string> wrapperLines() const
    {
        std::vector<std::string> lines;
        const std::vector<std::string> messages = log.messages();
        const std::vector<std::string> modules = log.modules();
        // messages() and modules() run in parallel: entry i of each describes the same log line.
        for (std::size_t i = 0; i < messages.size(); ++i) {
            if (modules.at(i) == "LumoWrapper" && !messages.at(i).empty())
                lines.push_back(messages.at(i));
        }
        return lines;
    }

    int countLines(const std::string& part) const
    {
        int count = 0;
        for (const std::string& line : wrapperLines())
            count += contains(line, part) ? 1 : 0;
        return count;
    }

    int countLinesEndingIn(const std::string& end) const
    {
        int count = 0;
        for (const std::string& line : wrapperLines()) {
            // A suffix match, so lines ending in " finished" are not counted for the bare call
            // text.
            if (line.size() >= end.size() &&
                line.compare(line.size() - end.size(), end.size(), end) == 0)
                ++count;
        }
        return count;
    }

    std::string stateLine(const char* state) const
    {
        return "Device (127.0.0.1:" + std::to_string(fake.port()) + ") state changed: " + state;
    }

    tessel_test::LogCapture& log = tessel_test::LogCapture::instance();
    FakeLoudspeaker fake;
    std::shared_ptr<LumoWrapper> wrapper;
    std::unique_ptr<QSignalSpy> fadingSpy;
    std::unique_ptr<QSignalSpy> validatedSpy;
    std::unique_ptr<QSignalSpy> autoreconnectSpy;
};

TEST_F(WrapperTest, newWrapperIsFadingUnvalidatedAndMakesNoAttempt)
{
    // A new wrapper starts fading and unvalidated, and it sends nothing until asked.
    EXPECT_TRUE(wrapper->fading());
    EXPECT_FALSE(wrapper->validated());
    EXPECT_FALSE(wrapper->autoreconnect());
    settle();
    EXPECT_EQ(wrapper->state(), State::Disconnected);
    EXPECT_TRUE(fake.receivedDatagrams().isEmpty());
    EXPECT_EQ(countLines("connectToDevice"), 0);
}

TEST_F(WrapperTest, connectionIsLoggedWithAddressPortAndState)
{
    // The connect call takes the id that follows the one getNextCallId() returns, and its
    // Device-ID is empty.
    const LoggedOcaCalls::CallId id = LoggedOcaCalls::getNextCallId() + 1;
    connectAndWait(false);

    const std::string port = std::to_string(fake.port());
    const std::string call = "[OCA call] Device-ID: \"\"; Call-ID: " + std::to_string(id) +
        "; connectToDevice(QHostAddress(127.0.0.1), " + port + ") synchronous call";
    EXPECT_THAT(wrapperLines(),
                ElementsAre("Connecting to device: 127.0.0.1:" + port, call, call + " finished",
                            stateLine("State(1, Connecting)"), stateLine("State(2, Connected)")));
    // There is one fading change only: from the initial true to false.
    EXPECT_THAT(fadingChanges(), ElementsAre(false));
}

TEST_F(WrapperTest, markValidatedReportsOnce)
{
    // Repeated validation, by either method, reports only the first change.
    wrapper->markValidated();
    wrapper->markValidated();
    wrapper->setValidated(true);
    EXPECT_TRUE(wrapper->validated());
    EXPECT_EQ(validatedSpy->count(), 1);
    // Fading already; nothing to report.
    wrapper->setFading(true);
    EXPECT_EQ(fadingSpy->count(), 0);
}

// One change of the connection state and what the wrapper makes of it.
struct StateChangeCase
{
    const char* name;
    bool autoreconnect;
    // Brings the wrapper to the state the case starts from.
    std::function<void(WrapperTest&)> arrange;
    // Makes the change.
    std::function<void(WrapperTest&)> act;
    // The case is over.
    std::function<bool(WrapperTest&)> done;
    // The expected fadingChanged arguments, in order.
    std::vector<bool> fadingChanges;
    // The expected number of reconnect calls; each one must also log its finished line.
    int reconnects;
};

// Lets gtest print a case by its name.
void PrintTo(const StateChangeCase& c, std::ostream* os)
{
    *os << c.name;
}

class StateChangeTest : public WrapperTest, public testing::WithParamInterface<StateChangeCase>
{};

// DropWithoutAutoreconnect leaves the wrapper disconnected and fading. DropWithAutoreconnect and
// the silent case each go fading and come back through exactly one reconnect.
const StateChangeCase stateChangeCases[] = {
    {"FirstConnection",
     false,
     [](WrapperTest&) {},
     [](WrapperTest& t) { t.wrapper->connectToDevice(); },
     [](WrapperTest& t) { return t.connected(); },
     {false},
     0},
    {"DropWithoutAutoreconnect",
     false,
     [](WrapperTest& t) { t.connectAndWait(false); },
     [](WrapperTest& t) { t.wrapper->disconnectFromDevice(); },
     [](WrapperTest& t) { return t.wrapper->fading(); },
     {false, true},
     0},
    {"DropWithAutoreconnect",
     true,
     [](WrapperTest& t) { t.connectAndWait(true); },
     [](WrapperTest& t) { t.wrapper->disconnectFromDevice(); },
     [](WrapperTest& t) { return t.fadingSpy->count() == 3 && t.connected(); },
     {false, true, false},
     1},
    {"SilentLoudspeakerIsLostAndFoundAgain",
     true,
     [](WrapperTest& t) { t.connectAndWait(true); },
     [](WrapperTest& t) {
         // While silent, the loudspeaker misses heartbeats and the wrapper turns fading. Answering
         // again lets the reconnect succeed.
         t.fake.setSilent(true);
         ASSERT_TRUE(waitFor([&] { return t.wrapper->fading(); }));
         t.fake.setSilent(false);
     },
     [](WrapperTest& t) { return t.fadingSpy->count() == 3 && t.connected(); },
     {false, true, false},
     1},
    // The first attempt fails while the wrapper is fading already: no flip,
    // but the next attempt starts.
    {"FailedAttemptStartsTheNext",
     true,
     [](WrapperTest& t) {
         t.fake.setSilent(true);
         t.wrapper->setAutoreconnect(true);
         // Waiting for Connecting ensures the first attempt is under way before the act step
         // watches it fail.
         ASSERT_TRUE(waitFor([&] { return t.wrapper->state() == State::Connecting; }));
     },
     [](WrapperTest& t) {
         // At least two changes while back in Connecting means the failed attempt has ended and
         // another attempt has started.
         QSignalSpy states(t.wrapper.get(), &lumo_oca::LumoDevice::stateChanged);
         ASSERT_TRUE(waitFor(
             [&] { return states.count() >= 2 && t.wrapper->state() == State::Connecting; }));
         t.fake.setSilent(false);
     },
     [](WrapperTest& t) { return t.connected(); },
     {false},
     1},
};

TEST_P(StateChangeTest, flagsFlipOnceAndDisconnectedReconnects)
{
    const StateChangeCase& c = GetParam();
    // An ASSERT inside arrange or act only leaves that lambda, so its fatal failures are caught
    // here.
    ASSERT_NO_FATAL_FAILURE(c.arrange(*this));
    ASSERT_EQ(wrapper->autoreconnect(), c.autoreconnect);
    ASSERT_NO_FATAL_FAILURE(c.act(*this));
    ASSERT_TRUE(waitFor([&] { return c.done(*this); }));
    settle();

    EXPECT_THAT(fadingChanges(), ElementsAreArray(c.fadingChanges));
    // No case validates the wrapper.
    EXPECT_EQ(validatedSpy->count(), 0);
    EXPECT_EQ(countLinesEndingIn(reconnectLine), c.reconnects);
    EXPECT_EQ(countLinesEndingIn(reconnectLine + " finished"), c.reconnects);

    // A reconnect follows a change into Disconnected and nothing else.
    const std::vector<std::string> lines = wrapperLines();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!contains(lines.at(i), reconnectLine) || contains(lines.at(i), " finished"))
            continue;
        ASSERT_GT(i, 0u);
        EXPECT_EQ(lines.at(i - 1), stateLine("State(0, Disconnected)"));
    }
    // Without auto-reconnect the final state follows the last fading change: fading means
    // Disconnected, and otherwise the state is Connected.
    if (!c.autoreconnect) {
        EXPECT_EQ(wrapper->state(),
                  c.fadingChanges.back() ? State::Disconnected : State::Connected);
    }
}

// Each case appears in the test output under its name field.
INSTANTIATE_TEST_SUITE_P(LumoWrapper, StateChangeTest, testing::ValuesIn(stateChangeCases),
                         [](const testing::TestParamInfo<StateChangeCase>& info) {
                             return std::string(info.param.name);
                         });

// Switching auto-reconnect in each connection state.
struct AutoreconnectCase
{
    const char* name;
    State state;
    // from is the flag's value before the switch and to is the value set. reported expects one
    // autoreconnectChanged, and connects expects a new connection attempt.
    bool from;
    bool to;
    bool reported;
    bool connects;
};

void PrintTo(const AutoreconnectCase& c, std::ostream* os)
{
    *os << c.name;
}

class AutoreconnectTest : public WrapperTest, public testing::WithParamInterface<AutoreconnectCase>
{};

// Only switching on while Disconnected starts a connection. Switching on while connecting or
// connected, or switching off, only reports the change.
const AutoreconnectCase autoreconnectCases[] = {
    {"DisconnectedOn", State::Disconnected, false, true, true, true},
    {"DisconnectedUnchanged", State::Disconnected, false, false, false, false},
    {"ConnectingOn", State::Connecting, false, true, true, false},
    {"ConnectedOn", State::Connected, false, true, true, false},
    {"ConnectedUnchanged", State::Connected, true, true, false, false},
    {"ConnectedOff", State::Connected, true, false, true, false},
};

TEST_P(AutoreconnectTest, connectsOnlyFromDisconnected)
{
    const AutoreconnectCase& c = GetParam();
    // Connecting is held by a silent fake. Connected is reached with auto-reconnect already set to
    // from.
    if (c.state == State::Connecting) {
        fake.setSilent(true);
        wrapper->connectToDevice();
        ASSERT_TRUE(waitFor([&] { return wrapper->state() == State::Connecting; }));
    } else if (c.state == State::Connected) {
        ASSERT_NO_FATAL_FAILURE(connectAndWait(c.from));
    }
    ASSERT_EQ(wrapper->autoreconnect(), c.from);
    // Cleared so that only what setAutoreconnect itself causes is counted.
    autoreconnectSpy->clear();
    log.clear();

    wrapper->setAutoreconnect(c.to);
    EXPECT_EQ(wrapper->autoreconnect(), c.to);
    EXPECT_EQ(autoreconnectSpy->count(), c.reported ? 1 : 0);
    EXPECT_EQ(countLines("Connecting to device: "), c.connects ? 1 : 0);
    // Two lines are expected: the connect call and its finished line.
    EXPECT_EQ(countLines("connectToDevice("), c.connects ? 2 : 0);
    if (c.connects)
        EXPECT_TRUE(waitFor([&] { return connected(); }));
}

INSTANTIATE_TEST_SUITE_P(LumoWrapper, AutoreconnectTest, testing::ValuesIn(autoreconnectCases),
                         [](const testing::TestParamInfo<AutoreconnectCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(WrapperTest, ownSignalsSubscribeNothing)
{
    // The fake gets a subscription manager so that a real subscription can be made, as the last
    // check shows.
    fake.addSubscriptionManager();
    connectAndWait(false);

    QObject receiver;
    QObject::connect(wrapper.get(), &LumoWrapper::validatedChanged, &receiver, [] {});
    QObject::connect(wrapper.get(), &LumoWrapper::fadingChanged, &receiver, [] {});
    QObject::connect(wrapper.get(), &LumoWrapper::autoreconnectChanged, &receiver, [] {});
    QObject::connect(wrapper.get(), &LumoWrapper::deviceTypeDetected, &receiver, [] {});
    settle();
    // Disconnecting the receivers also checks that no unsubscription is sent.
    QObject::disconnect(wrapper.get(), nullptr, &receiver, nullptr);
    settle();
    EXPECT_TRUE(fake.subscriptionRequests().isEmpty());
    EXPECT_TRUE(fake.unsubscriptionRequests().isEmpty());

    // A loudspeaker value's signal does subscribe.
    QObject::connect(wrapper.get(), &lumo_oca::LumoDevice::inputGainChanged, &receiver, [] {});
    EXPECT_TRUE(waitFor([&] { return !fake.subscriptionRequests().isEmpty(); }));
}

// The last reference goes inside fadingChanged(true), before the wrapper
// starts its reconnect: the wrapper must outlive its own signal.
TEST_F(WrapperTest, lastReferenceDroppedInsideFadingChanged)
{
    connectAndWait(true);
    // The QPointer and the raw pointer outlive the reset of the shared pointer inside the slot.
    const QPointer<LumoWrapper> alive(wrapper.get());
    LumoWrapper* const raw = wrapper.get();
    bool dropped = false;
    QObject::connect(raw, &LumoWrapper::fadingChanged, raw, [&](bool fading) {
        if (fading) {
            wrapper.reset();
            dropped = true;
        }
    });

    raw->disconnectFromDevice();
    ASSERT_TRUE(waitFor([&] { return dropped; }));
    // The wrapper is destroyed only later, and its reconnect still logs its finished line once.
    ASSERT_TRUE(waitFor([&] { return alive.isNull(); }));
    EXPECT_EQ(countLinesEndingIn(reconnectLine + " finished"), 1);
}

} // namespace
