/*
 * Runs an in-process fake loudspeaker with a LumoWrapper pointed at it, resends turned off through
 * an environment variable that the destructor restores. Its waits send a read no feature makes, as
 * a marker behind everything sent earlier.
 */
#include <feature_device/featuretestdevice.h>

#include <oca/objectmodel.h>
#include <tessel_test/eventloop.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QtTest/QTest>

#include <variant>

namespace {

constexpr const char* resendsVariable = "LUMO_DEFAULT_RETRY_ATTEMPTS";

// A read that neither the features nor a construction make.
QFuture<lumo_oca::LumoDevice::Result<oca::DeviceName>> readTheUnusedName(LumoWrapper& wrapper)
{
    return wrapper.getCanonicalName();
}

} // namespace

FeatureTestDevice::FeatureTestDevice()
    : m_uid(UidType::fromString(QStringLiteral("00000000000000a10000000000000b27")))
{
    // Kept so the destructor can restore the caller's value; 0 means an unanswered command is not
    // sent again.
    if (qEnvironmentVariableIsSet(resendsVariable))
        m_savedResends = qgetenv(resendsVariable);
    qputenv(resendsVariable, "0");

    m_fake.listen();
    m_fake.addStandardManagers();

    m_wrapper = LumoWrapper::create(m_fake.address(), m_fake.port());
    m_wrapper->setCommandInterval(std::chrono::milliseconds(1));
    m_wrapper->setCommandTimeout(commandTimeout);
    // A long heartbeat interval keeps heartbeat commands out of most test runs.
    m_wrapper->setHeartbeatInterval(std::chrono::seconds(60));
}

FeatureTestDevice::~FeatureTestDevice()
{
    // The wrapper's deletion is deferred to the event loop; settling here runs it while m_fake
    // still exists.
    m_wrapper.reset();
    settle();
    if (m_savedResends)
        qputenv(resendsVariable, *m_savedResends);
    else
        qunsetenv(resendsVariable);
}

bool FeatureTestDevice::connect()
{
    m_wrapper->connectToDevice();
    const QDeadlineTimer deadline(10000);
    // Polls every 5 ms for up to 10 seconds.
    while (m_wrapper->state() != oca::DeviceState::Connected) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(5);
    }
    settle();
    return true;
}

void FeatureTestDevice::failReplies(OcaStatus status)
{
    m_fake.setReplyStatus(status);
}

void FeatureTestDevice::answerNormally()
{
    m_fake.setReplyStatus(std::nullopt);
}

void FeatureTestDevice::settle()
{
    tessel_test::settle(5);
}

bool FeatureTestDevice::waitUntilTheSentHaveArrived()
{
    const auto read = readTheUnusedName(*m_wrapper);
    return tessel_test::waitForFinished(read, 30000) && read.resultCount() == 1 &&
        std::holds_alternative<oca::DeviceName>(read.result());
}

bool FeatureTestDevice::waitPastTheCommandTimeout()
{
    const OcaMethod unused = oca::object_model::device_manager::GetDeviceName::method;
    // Only GetDeviceName is left unanswered, and only for this one read; true only when that read
    // ended with a RequestError.
    m_fake.setUnanswered(unused.oNo, unused.methodId, true);
    const auto read = readTheUnusedName(*m_wrapper);
    const bool timedOut = tessel_test::waitForFinished(read, 30000) && read.resultCount() == 1 &&
        std::holds_alternative<oca::RequestError>(read.result());
    m_fake.setUnanswered(unused.oNo, unused.methodId, false);
    return timedOut;
}
