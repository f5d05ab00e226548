/*
 * Sets up the shared fixture for the device controller tests: a DeviceControllerInfo with a fixed
 * uid, codename "lumo-8", canonical name "spk-1" and the loopback address, over fake features of
 * the chosen kinds. A test calls build() to make the controller, then reads its state or the fake
 * call log.
 */
#pragma once

// What the device controller tests share: a controller named "spk-1" over
// fake features, and reading its state.

#include "modetest.h"

#include <L05-device-controller/devicecontroller.h>
#include <L05-device-controller/statehandler.h>

#include <L04-subcontroller-base/devicecommonsettingssubcontroller.h>
#include <L04-subcontroller-base/devicesettingssubcontroller.h>
#include <L04-subcontroller-base/fwdeviceupdater.h>

namespace device_test {

using namespace mode_test;

const std::vector<std::string> deviceModule{"DeviceController"};

class DeviceControllerTest : public testing::Test
{
protected:
    explicit DeviceControllerTest(FakeFeatureSet::Kinds kinds = FakeFeatureSet::All)
        : device(kinds)
    {
        info.uid = UidType::fromString(QStringLiteral("0123456789abcdef0011223344556677"));
        info.codename = QStringLiteral("lumo-8");
        info.canonicalName = QStringLiteral("spk-1");
        info.address = QHostAddress(QStringLiteral("127.0.0.1"));
        capturedLog().clear();
    }

    ~DeviceControllerTest() override
    {
        // The controller is released and pending events run in the destructor body, before the
        // members, including the fake features, are destroyed.
        controller.reset();
        settle();
    }

    void build() { controller = std::make_shared<DeviceController>(info, device.pool); }

    StateHandler::DeviceState state() const { return controller->stateHandler()->state(); }
    QStringList calls() const { return device.log->calls(); }

    FakeFeatureSet device;
    DeviceControllerInfo info;
    std::shared_ptr<DeviceController> controller;
};

} // namespace device_test
