#pragma once

#include "testsupport.h"

#include <tessel_test/eventloop.h>
#include <fake_loudspeaker/fakeloudspeaker.h>
#include <oca/ocadeviceimpl.h>
#include <oca/ocasession.h>
#include <oca/ocp1heartbeat.h>
#include <oca/ocp1udpconnection.h>

#include <QFuture>
#include <QSignalSpy>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

namespace oca {

inline void PrintTo(DeviceState state, std::ostream* os)
{
    static const char* const names[] = {"Disconnected", "Connecting", "Connected"};
    const int index = int(state);
    *os << (index >= 0 && index < 3 ? names[index] : "DeviceState(?)");
}

inline void PrintTo(RequestError error, std::ostream* os)
{
    QString text;
    QDebug(&text).nospace() << error;
    *os << text.toStdString();
}

} // namespace oca

namespace oca_test {

using namespace std::chrono_literals;

// The client with its protected parts in reach of the tests.
class TestDevice : public oca::OcaDeviceImpl
{
public:
    using OcaDeviceImpl::OcaDeviceImpl;
    using OcaDeviceImpl::session;

    Ocp1Heartbeat* heartbeat() const
    {
        return session() ? static_cast<Ocp1Heartbeat*>(session()->ocaSession()->keepAlive())
                         : nullptr;
    }
};

// The error of a finished call, or nothing when it holds a value.
template <typename T>
std::optional<oca::RequestError> errorOf(const QFuture<oca::Response<T, oca::RequestError>>& future)
{
    if (future.resultCount() == 0)
        return std::nullopt;
    const auto result = future.result();
    if (const auto* error = std::get_if<oca::RequestError>(&result))
        return *error;
    return std::nullopt;
}

template <typename T>
T valueOf(const QFuture<oca::Response<T, oca::RequestError>>& future)
{
    return std::get<T>(future.result());
}

using tessel_test::waitForFinished;

// A fake loudspeaker with a device manager and a subscription manager, and
// a client with fast pacing and a heartbeat that stays out of the way.
class DeviceFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fake.listen());
        fake.addStandardManagers();
        device = std::make_unique<TestDevice>();
        device->setCommandInterval(1ms);
        device->setCommandTimeout(150ms);
        device->setHeartbeatInterval(60s);
    }

    void connectDevice()
    {
        device->connectToDevice(fake.address(), fake.port());
        ASSERT_TRUE(waitFor([this] { return device->state() == oca::DeviceState::Connected; }));
    }

    // Connected, with the subscriptions of the connection settled and the
    // fake's records cleared.
    void connectQuietly()
    {
        QSignalSpy done(device.get(), &oca::OcaDeviceImpl::allSubscriptionsDone);
        connectDevice();
        ASSERT_TRUE(waitFor([&] { return done.count() > 0; }));
        fake.clearReceived();
    }

    FakeLoudspeaker fake;
    std::unique_ptr<TestDevice> device;
};

// Sets an environment variable for the life of the guard.
class EnvironmentGuard
{
public:
    EnvironmentGuard(const char* name, const QByteArray& value)
        : m_name(name)
        , m_wasSet(qEnvironmentVariableIsSet(name))
        , m_previous(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~EnvironmentGuard()
    {
        if (m_wasSet)
            qputenv(m_name, m_previous);
        else
            qunsetenv(m_name);
    }
    EnvironmentGuard(const EnvironmentGuard&) = delete;
    EnvironmentGuard& operator=(const EnvironmentGuard&) = delete;

private:
    const char* const m_name;
    const bool m_wasSet;
    const QByteArray m_previous;
};

} // namespace oca_test
