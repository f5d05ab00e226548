/*
 * Test support shared by the Lumo device tests. Text forms turn every result type into a string,
 * so one table can compare them all, and helpers wait on request futures and describe them. A
 * fixture pairs a fake loudspeaker, carrying the Lumo and DFU objects, with a LumoDevice. SetUp
 * starts the fake and builds the device. connectDevice waits for all subscriptions and then clears
 * the fake's record, and settle relies on commands being handled in order.
 */
#pragma once

#include <tessel_test/eventloop.h>
#include <tessel_test/printers.h>
#include <fake_loudspeaker/fakedfuobject.h>
#include <fake_loudspeaker/fakeloudspeaker.h>
#include <fake_loudspeaker/fakelumoobjects.h>
#include <lumo-oca/lumodevice.h>

#include <QFuture>
#include <QMetaEnum>
#include <QSignalSpy>
#include <QString>

#include <gtest/gtest.h>

#include <memory>

namespace lumo_test {

using namespace std::chrono_literals;
using tessel_test::waitFor;
using tessel_test::waitForFinished;
using lumo_oca::LumoDevice;

// Text forms of the results, so that one table can hold every type.
template <typename E>
QString keyText(E value)
{
    // valueToKey gives null for a value without a key, such as 7 for the selected input, and the
    // number is printed instead. Widening to qint64 keeps 32-bit unsigned values positive.
    if (const char* key = QMetaEnum::fromType<E>().valueToKey(int(value)))
        return QString::fromLatin1(key);
    return QString::number(qint64(std::underlying_type_t<E>(value)));
}

inline QString text(std::monostate)
{
    return QStringLiteral("ok");
}
inline QString text(const QString& value)
{
    return value;
}
inline QString text(lumo_oca::InputGain gain)
{
    // Prints the raw half-dB count, so a gain of −20 half-dB reads "-20".
    return QString::number(int(lumo_oca::InputGain::HalfdB(gain)));
}
inline QString text(const lumo_oca::SignalDelay& delay)
{
    return delay.toString();
}
inline QString text(const lumo_oca::InputRange& range)
{
    return keyText(range.lowest) + QStringLiteral("..") + keyText(range.highest);
}
inline QString text(const lumo_oca::BiquadMeta& b)
{
    return QStringLiteral("%1:%2,%3,%4,%5")
        .arg(b.index)
        .arg(keyText(b.type))
        .arg(double(b.frequency))
        .arg(double(b.q))
        .arg(double(b.gain));
}
inline QString text(const lumo_oca::BiquadDirect& b)
{
    return QStringLiteral("%1:%2,%3,%4,%5,%6")
        .arg(b.index)
        .arg(double(b.a1))
        .arg(double(b.a2))
        .arg(double(b.b0))
        .arg(double(b.b1))
        .arg(double(b.b2));
}
inline QString text(const oca::DeviceName& name)
{
    return name.name;
}
inline QString text(const oca::DeviceSerialNumber& serial)
{
    return serial.serialNumber;
}
inline QString text(const oca::ModelDescription& model)
{
    return model.manufacturer + QLatin1Char('/') + model.model + QLatin1Char('/') + model.version;
}
// Only enums reach this template, so it never competes with the class overloads above.
template <typename E, typename = std::enable_if_t<std::is_enum_v<E>>>
QString text(E value)
{
    return keyText(value);
}

// "error:Timeout" or the value's text; "canceled" or "running" when there
// is no result.
template <typename T>
QString describe(const QFuture<oca::Response<T, oca::RequestError>>& future)
{
    // Checked in this order: an unfinished future is running, a finished one without a result was
    // canceled, and otherwise the response's error or value is used.
    if (!future.isFinished())
        return QStringLiteral("running");
    if (future.resultCount() == 0)
        return QStringLiteral("canceled");
    const auto result = future.result();
    if (const auto* error = std::get_if<oca::RequestError>(&result))
        return QStringLiteral("error:") + keyText(*error);
    return text(std::get<0>(result));
}

template <typename T>
QString resultOf(const QFuture<oca::Response<T, oca::RequestError>>& future)
{
    // EXPECT, so after a timeout the caller still gets "running" to compare.
    EXPECT_TRUE(waitForFinished(future));
    return describe(future);
}

// The fake loudspeaker with the Lumo objects and the DFU object, and a
// device with fast pacing and a heartbeat that stays out of the way.
class LumoFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fake.listen());
        fake.addStandardManagers();
        device = makeDevice();
    }

    static std::unique_ptr<LumoDevice> makeDevice()
    {
        auto made = std::make_unique<LumoDevice>();
        // 1 ms pacing and a 300 ms timeout keep the tests short.
        made->setCommandInterval(1ms);
        made->setCommandTimeout(300ms);
        made->setHeartbeatInterval(60s);
        return made;
    }

    void connectDevice()
    {
        QSignalSpy done(device.get(), &LumoDevice::allSubscriptionsDone);
        device->connectToDevice(fake.address(), fake.port());
        // ASSERT here leaves only connectDevice, not the calling test, which goes on after a
        // failed connect.
        ASSERT_TRUE(waitFor([&] { return done.count() > 0; }));
        fake.clearReceived();
    }

    // Commands are sent in order: once a later call is answered, every
    // command queued before it has reached the fake.
    void settle()
    {
        // Lets already posted events run first, so any commands they queue are ahead of the probe
        // request.
        QCoreApplication::processEvents();
        EXPECT_TRUE(waitForFinished(device->getCanonicalName()));
    }

    FakeLoudspeaker fake;
    // lumo and dfuObject are built on the fake and declared after it, so they are destroyed before
    // it. device, declared last, is destroyed first.
    FakeLumoObjects lumo{&fake};
    FakeDfuObject dfuObject{&fake};
    std::unique_ptr<LumoDevice> device;
};

} // namespace lumo_test
