/*
 * Declares the stub features built by the framework tests. Delay, EmDelay and DeviceInfo implement
 * their interfaces with every operation returning an already canceled future. They list their
 * interface name before their class name, both from a static GetNames and from names(). EmDelay is
 * built through a three-argument constructor and only records whether a settings store was passed.
 * NamedBPEQ takes any name list, so pool tests can arrange name clashes, and settle is re-exported
 * for running deferred deletions.
 */
#pragma once

// Small features for the framework's tests: they answer nothing and only
// carry names.

#include <L02-features-base/ibpeq.h>
#include <L02-features-base/idelay.h>
#include <L02-features-base/ideviceinfo.h>

#include <L01-base-types/lumowrapper.h>
#include <L01-base-types/uidtype.h>

#include <futures/readyfuture.h>

#include <tessel_test/eventloop.h>

#include <QCoreApplication>
#include <QEvent>

namespace EmDeviceFeatures {
// Only the name is needed, since EmDelay takes the store by shared pointer and never uses it.
class EmSettings;
}

namespace framework_test {

class Delay : public DeviceFeatures::IDelay
{
    Q_OBJECT

public:
    using IDelay::IDelay;
    // Static, so the factory can register the class by its names without an object; names()
    // returns the same list.
    static QStringList GetNames() { return {QStringLiteral("IDelay"), QStringLiteral("Delay")}; }
    QStringList names() const override { return GetNames(); }
    QFuture<double> getMillisecondDelay() override
    {
        // Canceled at once, so a caller waiting on it finishes without any device traffic.
        return QtTools::createCanceledFuture<double>();
    }
    QFuture<bool> setMillisecondDelay(double) override
    {
        return QtTools::createCanceledFuture<bool>();
    }
};

// Made like an emulated twin, with a settings store that stays empty.
class EmDelay : public DeviceFeatures::IDelay
{
    Q_OBJECT

public:
    // Takes three parameters, as an emulated feature's constructor does; the factory test reads
    // settingsGiven to see what the factory passed.
    EmDelay(const std::shared_ptr<LumoWrapper>& wrapper, const UidType& uid,
            const std::shared_ptr<EmDeviceFeatures::EmSettings>& settings)
        : IDelay(wrapper, uid)
        , settingsGiven(settings != nullptr)
    {
    }
    static QStringList GetNames() { return {QStringLiteral("IDelay"), QStringLiteral("EmDelay")}; }
    QStringList names() const override { return GetNames(); }
    QFuture<double> getMillisecondDelay() override
    {
        return QtTools::createCanceledFuture<double>();
    }
    QFuture<bool> setMillisecondDelay(double) override
    {
        return QtTools::createCanceledFuture<bool>();
    }

    // Set once from the constructor's pointer, and true only when a non-null store was given.
    const bool settingsGiven;
};

class DeviceInfo : public DeviceFeatures::IDeviceInfo
{
    Q_OBJECT

public:
    using IDeviceInfo::IDeviceInfo;
    static QStringList GetNames()
    {
        return {QStringLiteral("IDeviceInfo"), QStringLiteral("DeviceInfo")};
    }
    QStringList names() const override { return GetNames(); }
    QFuture<bool> setDeviceName(const QString&) override
    {
        return QtTools::createCanceledFuture<bool>();
    }
    QFuture<QString> getDeviceName() override { return QtTools::createCanceledFuture<QString>(); }
    QFuture<QString> getMac() override { return QtTools::createCanceledFuture<QString>(); }
    QFuture<QString> getSerialNumber() override { return QtTools::createCanceledFuture<QString>(); }
    QFuture<QString> getModelName() override { return QtTools::createCanceledFuture<QString>(); }
    QFuture<bool> triggerIdentify() override { return QtTools::createCanceledFuture<bool>(); }
};

// A tone-band feature whose names are whatever the test gives.
class NamedBPEQ : public DeviceFeatures::IBPEQ
{
    Q_OBJECT

public:
    // Built with an empty wrapper and uid, so it never reaches a device; the names may be empty,
    // duplicated or borrowed from other interfaces.
    explicit NamedBPEQ(QStringList names)
        : IBPEQ({}, {})
        , m_names(std::move(names))
    {
    }
    // Returns the given list unchanged, so a lookup sees exactly the names the case chose.
    QStringList names() const override { return m_names; }
    QFuture<int> getBass() override { return QtTools::createCanceledFuture<int>(); }
    QFuture<bool> setBass(int) override { return QtTools::createCanceledFuture<bool>(); }
    QFuture<int> getDesk() override { return QtTools::createCanceledFuture<int>(); }
    QFuture<bool> setDesk(int) override { return QtTools::createCanceledFuture<bool>(); }
    QFuture<int> getPresence() override { return QtTools::createCanceledFuture<int>(); }
    QFuture<bool> setPresence(int) override { return QtTools::createCanceledFuture<bool>(); }
    QFuture<int> getTreble() override { return QtTools::createCanceledFuture<int>(); }
    QFuture<bool> setTreble(int) override { return QtTools::createCanceledFuture<bool>(); }

private:
    QStringList m_names;
};

// Runs deferred deletions, which release the connection wrappers.
using tessel_test::settle;

} // namespace framework_test
