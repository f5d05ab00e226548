#pragma once

// The system controller over a system as the application builds it
// (emulated loudspeakers through the device list, the joined lists, the
// system settings and the SoundID controller), with a short re-sync delay;
// and loudspeakers over fake features, in a hand-filled list, where a
// command must fail, stay pending or be canceled.

#include <L10-audio-system-controller/audiosystemcontroller.h>

#include "audiosystemtest.h"
#include "devicerows.h"

#include <L09-c-soundid-controller/soundidcontroller.h>
#include <L05-device-controller/backplatemodesubcontroller.h>
#include <L04-subcontroller-base/devicecommonsettingssubcontroller.h>
#include <L04-subcontroller-base/devicesettingssubcontroller.h>
#include <L04-subcontroller-base/fwdeviceupdater.h>

#include <fake_features/fakefeatures.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include <chrono>
#include <memory>

namespace systemcontroller_test {

using namespace audiosystem_test;
using namespace std::chrono_literals;
using fake_features::FakeFeatureSet;
using tessel_test::waitForFinished;

constexpr std::chrono::milliseconds shortResync = 5ms;

inline QByteArray compact(const QJsonValue& value)
{
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
}

// The whole system with its controllers.
class SystemControllerTest : public SystemTest
{
protected:
    SystemControllerTest() { log.clear(); }

    ~SystemControllerTest() override
    {
        soundId.reset();
        controller.reset();
    }

    // A loudspeaker that joined the system and is in line with it.
    DeviceControllerPtr join(const char* uid)
    {
        const DeviceControllerPtr device = system.add(uid);
        EXPECT_TRUE(waitFor([&] {
            return inList(device) && device->modeController()->mode() == modeOf(settings->mode());
        }));
        return device;
    }

    bool inList(const DeviceControllerPtr& device) const
    {
        return Loudspeakers::holds(*system.lists.onlineInSystemReady(), device->uid());
    }

    static ModeController::DeviceMode modeOf(AudioSystemSettings::DeviceMode mode)
    {
        return static_cast<ModeController::DeviceMode>(int(mode));
    }

    Loudspeakers system;
    std::unique_ptr<AudioSystemSettings> settings = std::make_unique<AudioSystemSettings>();
    std::unique_ptr<AudioSystemController> controller = std::make_unique<AudioSystemController>(
        *system.lists.onlineInSystemReady(), *settings, shortResync);
    std::unique_ptr<SoundIdController> soundId = std::make_unique<SoundIdController>();
};

// One loudspeaker over fake features.
class FakeLoudspeaker
{
public:
    explicit FakeLoudspeaker(const char* uid, FakeFeatureSet::Kinds kinds = FakeFeatureSet::All)
        : features(kinds)
    {
        info.uid = UidType::fromString(QString::fromLatin1(uid));
        info.codename = QStringLiteral("lumo-8");
        info.canonicalName = QStringLiteral("spk-") + QString::fromLatin1(uid);
        info.address = QHostAddress(QStringLiteral("127.0.0.1"));
        features.deviceInfo->reply<QString>(QStringLiteral("getDeviceName"))
            .answerNow(QStringLiteral("Fake ") + QString::fromLatin1(uid));
    }

    // Ready, with its modes started when asked.
    DeviceControllerPtr build(bool startModes = true)
    {
        controller = std::make_shared<DeviceController>(info, features.pool);
        EXPECT_TRUE(waitFor(
            [this] { return controller->stateHandler()->state() == StateHandler::IsReady; }));
        if (startModes) {
            controller->initialAudioSystemSubcontroller();
            EXPECT_TRUE(
                waitFor([this] { return controller->modeController()->subcontrollerIsReady(); }));
        }
        features.log->clear();
        return controller;
    }

    int count(const char* method) const { return features.log->count(QString::fromLatin1(method)); }

    FakeFeatureSet features;
    DeviceControllerInfo info;
    DeviceControllerPtr controller;
};

// The system settings and the controller over a hand-filled list.
class RowsTest : public SystemTest
{
protected:
    RowsTest() { log.clear(); }

    ~RowsTest() override
    {
        controller.reset();
        settings.reset();
    }

    Loudspeakers system;
    DeviceRows rows;
    std::unique_ptr<AudioSystemSettings> settings = std::make_unique<AudioSystemSettings>();
    std::unique_ptr<AudioSystemController> controller =
        std::make_unique<AudioSystemController>(rows, *settings, shortResync);
};

} // namespace systemcontroller_test
