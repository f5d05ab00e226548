// A subcontroller's fetches and sends on a loudspeaker that loses answers:
// an abandoned fetch attempt ends for good, and a control shows only values
// the loudspeaker confirmed (or holds, once read back).

#include "loudspeakertest.h"

#include <L04-subcontroller-base/crossmodefunctionsubcontroller.h>

namespace {

using namespace subcontroller_test;
using testing::ElementsAre;

constexpr OcaONo gainObject = FakeLumoObjects::InputGain;

// A gain reply as the loudspeaker encodes it: value, lowest and highest in
// half-decibel steps, one signed byte each.
FakeLoudspeaker::Reply gainReply(qint8 value)
{
    const char bytes[] = {char(value), char(-40), char(40)};
    return {0, {3, QByteArray(bytes, sizeof bytes)}};
}

class FetchWatchdogTest : public subcontroller_test::OnTheLoudspeaker
{
protected:
    FetchWatchdogTest()
    {
        // Long enough for the second attempt's late answer to arrive.
        commandTimeout = 1500ms;
    }
};

// The first attempt at the gain is never answered and fails at 1500 ms; its
// call would try again at 2500 ms. The watchdog gives up at 1800 ms, and the
// second attempt's answer comes at about 2800 ms: had the first attempt's
// call gone on, its read would have superseded the second one.
TEST_F(FetchWatchdogTest, AbandonedAttemptSendsNothingMoreAndTheCurrentAnswerCounts)
{
    const OcaMethodID getter = device.lumo().scalar(gainObject).getter;
    int gainReads = 0;
    device.fake().setMethod(gainObject, getter,
                            [&](const Ocp1::Command&) -> std::optional<FakeLoudspeaker::Reply> {
                                if (++gainReads == 1)
                                    return std::nullopt;
                                device.fake().setReplyDelay(1000ms);
                                return gainReply(5);
                            });

    CrossModeFunctionSubcontroller subcontroller(QJsonValue(), pool);
    SubcontrollerBase::FetchTimings timings;
    timings.watchdog = 1800ms;
    timings.retryDelay = 10ms;
    subcontroller.setFetchTimings(timings);
    QSignalSpy initialized(&subcontroller, &SubcontrollerBase::initializedChanged);
    subcontroller.initialaizeProperty(true);

    ASSERT_TRUE(waitFor([&] { return initialized.count() == 1; }, 20000));
    EXPECT_FALSE(subcontroller.readingError());
    EXPECT_EQ(subcontroller.gain(), QVariant(2.5));
    EXPECT_EQ(gainReads, 2);
}

// What the loudspeaker does with one write of the gain.
enum class Fate {
    Confirmed,    // stores the value and answers
    AnswerLost,   // stores the value, the answer never arrives
    Refused,      // keeps its value, answers status 6
    NeverArrived, // keeps its value, nothing comes back
};

struct WriteCase
{
    const char* name;
    Fate first;
    Fate second;
    double shown;      // the control's last value
    qint64 held;       // on the loudspeaker, raw
    QList<qint8> sent; // setter values, raw
    int readBacks;     // gain reads after the writes
    friend void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }
};

class WriteSequenceTest : public subcontroller_test::OnTheLoudspeaker,
                          public testing::WithParamInterface<WriteCase>
{
protected:
    int gainReads() const
    {
        return sentTo(gainObject, device.lumo().scalar(gainObject).getter).size();
    }

    QList<qint8> gainWrites() const
    {
        QList<qint8> values;
        for (const QByteArray& bytes : sentTo(gainObject, device.lumo().scalar(gainObject).setter))
            values.append(qint8(bytes.at(0)));
        return values;
    }
};

// Two writes of the gain, 1.5 dB and then 6 dB, on a loudspeaker at 0 dB.
// A first write whose answer is lost is superseded by the second and ends
// with its outcome. A failed second write shows the last confirmed value
// again and reads back what the loudspeaker holds.
TEST_P(WriteSequenceTest, ControlShowsWhatTheLoudspeakerConfirmedOrHolds)
{
    const WriteCase& c = GetParam();
    const OcaMethodID setter = device.lumo().scalar(gainObject).setter;
    int writes = 0;
    device.fake().setMethod(
        gainObject, setter,
        [&](const Ocp1::Command& command) -> std::optional<FakeLoudspeaker::Reply> {
            const Fate fate = ++writes == 1 ? c.first : c.second;
            if (fate == Fate::Refused)
                return FakeLoudspeaker::Reply{FakeLumoObjects::ParameterError, {}};
            if (fate == Fate::NeverArrived)
                return std::nullopt;
            device.lumo().setValue(gainObject, qint8(command.parameters.data.at(0)));
            if (fate == Fate::AnswerLost)
                return std::nullopt;
            return FakeLoudspeaker::Reply{};
        });

    CrossModeFunctionSubcontroller subcontroller(QJsonValue(), pool);
    QSignalSpy initialized(&subcontroller, &SubcontrollerBase::initializedChanged);
    subcontroller.initialaizeProperty(true);
    ASSERT_TRUE(waitFor([&] { return initialized.count() == 1; }));
    ASSERT_EQ(subcontroller.gain(), QVariant(0.0));
    const int readsBefore = gainReads();
    QSignalSpy shown(&subcontroller, &CrossModeFunctionSubcontroller::gainChanged);

    const QFuture<bool> first = subcontroller.setGain(1.5);
    if (c.first == Fate::Confirmed)
        ASSERT_TRUE(waitForFinished(first));
    const QFuture<bool> second = subcontroller.setGain(6.0);
    ASSERT_TRUE(waitForFinished(second, 20000));
    ASSERT_TRUE(waitForFinished(first, 20000));
    ASSERT_TRUE(waitFor([&] { return gainReads() - readsBefore == c.readBacks; }));
    // A read-back's answer may still be on its way when its command was seen.
    if (c.readBacks > 0)
        waitFor([&] { return subcontroller.gain() == QVariant(c.shown); });
    settle();

    ASSERT_FALSE(shown.isEmpty());
    EXPECT_EQ(shown.constLast().constFirst(), QVariant(c.shown));
    EXPECT_EQ(subcontroller.gain(), QVariant(c.shown));
    EXPECT_EQ(device.lumo().value(gainObject), c.held);
    EXPECT_EQ(gainWrites(), c.sent);
    EXPECT_EQ(gainReads() - readsBefore, c.readBacks);
    EXPECT_EQ(subcontroller.isReady(), c.second == Fate::Confirmed);
}

INSTANTIATE_TEST_SUITE_P(
    Writes, WriteSequenceTest,
    testing::Values(
        WriteCase{"answeredThenConfirmed", Fate::Confirmed, Fate::Confirmed, 6.0, 12, {3, 12}, 0},
        WriteCase{
            "answeredThenRefused", Fate::Confirmed, Fate::Refused, 1.5, 3, {3, 12, 12, 12}, 1},
        WriteCase{"answeredThenTimedOut",
                  Fate::Confirmed,
                  Fate::NeverArrived,
                  1.5,
                  3,
                  {3, 12, 12, 12},
                  1},
        WriteCase{
            "unansweredThenConfirmed", Fate::AnswerLost, Fate::Confirmed, 6.0, 12, {3, 12}, 0},
        WriteCase{
            "unansweredThenRefused", Fate::AnswerLost, Fate::Refused, 1.5, 3, {3, 12, 12, 12}, 1},
        WriteCase{"unansweredThenTimedOut",
                  Fate::AnswerLost,
                  Fate::NeverArrived,
                  1.5,
                  3,
                  {3, 12, 12, 12},
                  1}),
    [](const testing::TestParamInfo<WriteCase>& info) { return info.param.name; });

} // namespace
