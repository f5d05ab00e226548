#pragma once

// Subcontrollers over the real features and the fake loudspeaker on
// 127.0.0.1: what reaches the wire and what comes back from it.

#include "subcontrollertest.h"

#include <L03-features/DeviceFeatures/delay.h>
#include <L03-features/DeviceFeatures/deviceinfo.h>
#include <L03-features/DeviceFeatures/deviceservices.h>
#include <L03-features/DeviceFeatures/inputgain.h>
#include <L03-features/DeviceFeatures/inputselection.h>
#include <L03-features/DeviceFeatures/outputmode.h>
#include <L03-features/DeviceFeatures/sleep.h>

#include <feature_device/featuretestdevice.h>

namespace subcontroller_test {

class OnTheLoudspeaker : public testing::Test
{
protected:
    void SetUp() override
    {
        device.wrapper()->setCommandTimeout(commandTimeout);
        ASSERT_TRUE(device.connect());
        add<DeviceFeatures::DeviceInfo>();
        add<DeviceFeatures::DeviceServices>();
        add<DeviceFeatures::Sleep>();
        add<DeviceFeatures::OutputMode>();
        add<DeviceFeatures::Delay>();
        add<DeviceFeatures::InputGain>();
        add<DeviceFeatures::InputSelection>();
        FeatureTestDevice::settle();
        device.fake().clearReceived();
        capturedLog().clear();
    }

    void TearDown() override
    {
        pool.reset();
        FeatureTestDevice::settle();
    }

    template <typename Feature>
    void add()
    {
        pool->addFeature(std::make_shared<Feature>(device.wrapper(), device.uid()));
    }

    // The parameter bytes of the commands that reached object with method
    // {defLevel, index}.
    QList<QByteArray> sentTo(OcaONo object, OcaMethodID method) const
    {
        QList<QByteArray> sent;
        for (const Ocp1::Command& command : device.fake().receivedCommands()) {
            if (command.targetONo == object && command.methodId.defLevel == method.defLevel &&
                command.methodId.methodIndex == method.methodIndex)
                sent.append(command.parameters.data);
        }
        return sent;
    }

    // Of the connection SetUp() makes; a fixture may change it first.
    std::chrono::milliseconds commandTimeout = FeatureTestDevice::commandTimeout;
    mutable FeatureTestDevice device;
    std::shared_ptr<TransportFeaturePool> pool = std::make_shared<TransportFeaturePool>();
};

} // namespace subcontroller_test
