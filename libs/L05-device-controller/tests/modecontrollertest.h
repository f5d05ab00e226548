#pragma once

// What the mode controller tests share: a controller over the fake
// features, brought into a mode the way a loudspeaker reports it, and the
// analytics with a consent of the test's own.

#include "modetest.h"

#include <L05-device-controller/modecontroller.h>

#include <common/analytics.h>
#include <common/analyticssettings.h>

#include <analytics-kit/countly.h>

#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>

#include <array>
#include <memory>

namespace modecontroller_test {

using namespace mode_test;
using Mode = ModeController::DeviceMode;
using DeviceFeatures::IBiquadsSettings;
using DeviceFeatures::IVoicing;

// The configuration the Advance subcontroller reads its frequency scale
// from.
inline QJsonValue deviceConfig()
{
    return QJsonObject{{QStringLiteral("EQMinFreq"), 20}, {QStringLiteral("EQMaxFreq"), 20000}};
}

// The flag and voicing a loudspeaker reports in mode.
struct Reported
{
    IBiquadsSettings::ProfileFlag flag;
    IVoicing::Option voicing;
};

inline Reported reportedFor(Mode mode)
{
    switch (mode) {
    case ModeController::Advance:
        return {IBiquadsSettings::Advance, IVoicing::Ext};
    case ModeController::SoundId:
        return {IBiquadsSettings::SoundID, IVoicing::Ext};
    default:
        return {IBiquadsSettings::Advance, IVoicing::Pure};
    }
}

// One loudspeaker's mode controller over fakes that answer at once.
class ControllerRig
{
public:
    explicit ControllerRig(FakeFeatureSet::Kinds kinds = FakeFeatureSet::All)
        : device(kinds)
    {
        capturedLog().clear();
        controller = std::make_unique<ModeController>(deviceConfig(), device.pool, UidType());
        if (controller->bpSubcontroller()) {
            controller->bpSubcontroller()->crossModeFunctions()->setFetchTimings(shortTimings());
            controller->bpSubcontroller()->setFetchTimings(shortTimings());
            controller->advanceSubcontroller()->setFetchTimings(shortTimings());
            controller->soundIdSubcontroller()->setFetchTimings(shortTimings());
        }
    }

    ~ControllerRig()
    {
        controller.reset();
        settle();
    }

    ControllerRig(const ControllerRig&) = delete;
    ControllerRig& operator=(const ControllerRig&) = delete;

    void report(const Reported& reported)
    {
        device.biquadsSettings
            ->reply<IBiquadsSettings::ProfileFlag>(QStringLiteral("getFilterProfileFlag"))
            .answerNow(reported.flag);
        device.voicing->reply<IVoicing::Option>(QStringLiteral("getVoicing"))
            .answerNow(reported.voicing);
    }

    // Initialised in mode; Off is reached by a switch from Advance. The
    // calls and lines of getting there are cleared.
    void bringInto(Mode mode)
    {
        report(reportedFor(mode == ModeController::Off ? ModeController::Advance : mode));
        QSignalSpy initialised(controller.get(), &ModeController::initialaizedSuccessful);
        controller->initialSubcontrollers();
        settle();
        ASSERT_EQ(initialised.count(), 1);
        ASSERT_EQ(initialised.at(0).at(0), QVariant(true));
        if (mode == ModeController::Off) {
            const QFuture<bool> switched = controller->setMode(ModeController::Off, false);
            ASSERT_TRUE(waitForFinished(switched));
            ASSERT_FALSE(switched.isCanceled());
            ASSERT_TRUE(switched.result());
        }
        ASSERT_EQ(controller->mode(), mode);
        device.log->clear();
        capturedLog().clear();
    }

    // Whether the Backplate, Advance and SoundID subcontrollers have their
    // properties enabled. The first two tell it by what unpack() does with
    // their own record: an enabled one sends it. Leaves calls behind.
    std::array<bool, 3> enabledFlags()
    {
        const auto sentBy = [this](SubcontrollerBase* subcontroller) {
            const int before = device.log->calls().size();
            subcontroller->unpack(subcontroller->pack());
            return device.log->calls().size() > before;
        };
        return {sentBy(controller->bpSubcontroller()), sentBy(controller->advanceSubcontroller()),
                controller->soundIdSubcontroller()->propertiesEnabled()};
    }

    // Every answer given at once again, as the fakes start.
    void answerEverythingNow()
    {
        for (const char* method : {"resetFiltersCoeffs", "applySentCoeffsToDSP",
                                   "setFilterProfileFlag", "setFilterMetaCoeffs"})
            device.biquadsSettings->reply<bool>(QString::fromLatin1(method)).answerNow(true);
        device.voicing->reply<bool>(QStringLiteral("setVoicing")).answerNow(true);
        for (const char* method : {"setBass", "setDesk", "setPresence", "setTreble"})
            device.bpeq->reply<bool>(QString::fromLatin1(method)).answerNow(true);
    }

    FakeFeatureSet device;
    std::unique_ptr<ModeController> controller;
};

// The consent and analytics objects of the application, with settings in a
// folder of their own; the process's analytics kit records what reaches it.
class AnalyticsRig
{
public:
    explicit AnalyticsRig(bool consent)
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Velt"));
        QCoreApplication::setApplicationName(QStringLiteral("Tessel"));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
        m_settings = std::make_unique<velt::AnalyticsSettings>();
        velt::AnalyticsSettings::setAnalyticsEnabled(consent);
        m_analytics = std::make_unique<velt::Analytics>("1.0.0");
        cly::Countly::getInstance().setRecording(true);
    }

    ~AnalyticsRig()
    {
        cly::Countly::getInstance().setRecording(false);
        m_analytics.reset();
        m_settings.reset();
    }

    AnalyticsRig(const AnalyticsRig&) = delete;
    AnalyticsRig& operator=(const AnalyticsRig&) = delete;

    // The events handed to the kit.
    static std::vector<std::string> events()
    {
        std::vector<std::string> events;
        for (const std::string& call : cly::Countly::getInstance().recordedCalls()) {
            if (call.rfind("addEvent(", 0) == 0)
                events.push_back(call);
        }
        return events;
    }

private:
    QTemporaryDir m_settingsDir;
    std::unique_ptr<velt::AnalyticsSettings> m_settings;
    std::unique_ptr<velt::Analytics> m_analytics;
};

inline std::string inputEvent(const char* input)
{
    return std::string(R"(addEvent({"count":1,"dur":0.0,"key":"device_input_changed",)") +
        R"("segmentation":{"device_input":")" + input + R"("},"sum":0.0}))";
}

} // namespace modecontroller_test
