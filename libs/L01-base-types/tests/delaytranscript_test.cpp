/*
 * Checks the exact log transcript of a retried signal-delay read against a fake loudspeaker: the
 * first attempt gets no reply and fails with Timeout, and the retry succeeds. The test makes one
 * real LumoDevice connection and issues the call through LOGGED_OCA_RETRIED_CALL. It then compares
 * the captured messages, severities, modules and creation times.
 */
#include <L01-base-types/uidtype.h>
#include <L01-base-types/valuetexts.h>

#include <common/loggedocacalls.h>

#include <fake_loudspeaker/fakeloudspeaker.h>
#include <lumo-oca/lumodevice.h>
#include <tessel_test/eventloop.h>
#include <tessel_test/logcapture.h>

#include <QObject>

#include <gmock/gmock.h>

#include <chrono>

// Every captured line must carry this module name, as the check near the end requires.
LOG_MODULE("DF_Delay")

namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;

constexpr OcaONo SignalDelayObject = 0x03010063;

// An unanswered command is not sent again, so that a lost reply ends the
// attempt with Timeout after one command timeout.
class NoResends
{
public:
    NoResends() { qputenv(Name, "0"); }
    ~NoResends() { qunsetenv(Name); }

private:
    static constexpr const char* Name = "LUMO_DEFAULT_RETRY_ATTEMPTS";
};

// A delay read as the delay feature makes it: its first attempt times out,
// its second one reads 2.5 ms.
TEST(DelayReadTranscript, TimeoutThenValue)
{
    // Kept alive for the whole test, so the variable stays set until the test ends.
    const NoResends noResends;
    tessel_test::LogCapture& log = tessel_test::LogCapture::instance();

    FakeLoudspeaker fake;
    ASSERT_TRUE(fake.listen());
    fake.addObject(SignalDelayObject);
    int reads = 0;
    // Handler for method {5, 1} on the delay object. Returning an empty optional sends no reply,
    // and that makes the first read time out.
    fake.setMethod(SignalDelayObject, {5, 1}, [&reads](const Ocp1::Command&) {
        if (++reads == 1)
            return std::optional<FakeLoudspeaker::Reply>();
        return std::optional<FakeLoudspeaker::Reply>({0, {3, QByteArray::fromHex("190064")}});
    });

    lumo_oca::LumoDevice device;
    device.setCommandInterval(1ms);
    // A 100 ms command timeout ends the unanswered first attempt soon after it is sent.
    device.setCommandTimeout(100ms);
    device.connectToDevice(fake.address(), fake.port());
    ASSERT_TRUE(
        tessel_test::waitFor([&] { return device.state() == oca::DeviceState::Connected; }));

    QObject feature;
    const LoggedOcaCalls::Context context{
        UidType::fromString(QStringLiteral("1a2b")).toStrippedString(), &feature, &device};
    // Cleared after connecting, so only the call's own four lines are captured.
    log.clear();
    // The two attempts are expected to use the two ids that follow the one getNextCallId()
    // returns.
    const LoggedOcaCalls::CallId id = LoggedOcaCalls::getNextCallId() + 1;
    const auto future = LOGGED_OCA_RETRIED_CALL(context, getSignalDelay);
    ASSERT_TRUE(tessel_test::waitForFinished(future));
    ASSERT_FALSE(future.isCanceled());
    // The future can finish before the last line is captured, so the test waits for the lines
    // separately.
    ASSERT_TRUE(tessel_test::waitFor([&] { return log.messages().size() == 4; }));

    const std::string first =
        "[OCA call] Device-ID: \"01a2b\"; Call-ID: " + std::to_string(id) + "; getSignalDelay()";
    const std::string second =
        "[OCA call] Device-ID: \"01a2b\"; Call-ID: " + std::to_string(id + 1) +
        "; getSignalDelay()";
    EXPECT_THAT(
        log.messages(),
        ElementsAre(first + " call", first + " finished with error: \"[getSignalDelay, Timeout]\"",
                    second + " call", second + " finished with result: SignalDelay(2.5 ms)"));
    EXPECT_THAT(log.severities(),
                ElementsAre(Logging::Debug, Logging::Warn, Logging::Debug, Logging::Debug));
    EXPECT_THAT(log.modules(), testing::Each(std::string("DF_Delay")));
    const std::vector<std::int64_t> times = log.creationTimes();
    // The retry's first line must come at least this far after the failure line, measured in the
    // units creationTimes() uses.
    EXPECT_GE(times.at(2) - times.at(1), std::int64_t(1000'000'000));
}

} // namespace
