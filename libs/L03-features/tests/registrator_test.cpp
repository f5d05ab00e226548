/*
 * Checks that registering all features writes one log line per feature, in a fixed order, each
 * with its interface and class names. It also checks that the factory can then create a feature by
 * either name. The factory lives in an inner scope. After the factory and the features are gone,
 * pending events and deferred deletions run so that nothing of this test is left over.
 */
#include <L03-features/DeviceFeatures/biquadssettings.h>
#include <L03-features/DeviceFeatures/bpeq.h>
#include <L03-features/DeviceFeatures/delay.h>
#include <L03-features/DeviceFeatures/deviceinfo.h>
#include <L03-features/DeviceFeatures/registrator.h>
#include <L03-features/DeviceFeatures/voicing.h>

#include <L02-features-base/devicefeaturesfactorysingleton.h>

#include <L01-base-types/lumowrapper.h>
#include <L01-base-types/uidtype.h>

#include <tessel_test/logcapture.h>

#include <QCoreApplication>
#include <QHostAddress>

#include <gmock/gmock.h>

using testing::ElementsAre;

namespace {

TEST(Registrator, RegistersTheFeaturesInTableOrder)
{
    tessel_test::LogCapture& log = tessel_test::LogCapture::instance();
    {
        DeviceFeaturesFactorySingleton factory;
        // The log is cleared after the factory is made, so only the registration lines remain.
        log.clear();
        DeviceFeatures::Registrator::registerAll();
        // Ten features, from BPEQ to Sleep, each listed with the interface name first.
        EXPECT_THAT(log.messages(),
                    ElementsAre("Register feature, names: {Container; Size: 2; Data = "
                                "\"IBPEQ\", \"BPEQ\"}",
                                "Register feature, names: {Container; Size: 2; Data = "
                                "\"IDelay\", \"Delay\"}",
                                "Register feature, names: {Container; Size: 2; Data = "
                                "\"IDeviceInfo\", \"DeviceInfo\"}",
                                "Register feature, names: {Container; Size: 2; Data = "
                                "\"IDeviceServices\", \"DeviceServices\"}",
                                "Register feature, names: {Container; Size: 2; Data = "
                                "\"IInputSelection\", \"InputSelection\"}",
                                "Register feature, names: {Container; Size: 2; Data = "
                                "\"IInputGain\", \"InputGain\"}",
                                "Register feature, names: {Container; Size: 2; Data = "
                                "\"IBiquadsSettings\", \"BiquadsSettings\"}",
                                "Register feature, names: {Container; Size: 2; Data = "
                                "\"IVoicing\", \"Voicing\"}",
                                "Register feature, names: {Container; Size: 2; Data = "
                                "\"IOutputMode\", \"OutputMode\"}",
                                "Register feature, names: {Container; Size: 2; Data = "
                                "\"ISleep\", \"Sleep\"}"));

        // One wrapper and one uid serve every feature created below.
        const auto wrapper = LumoWrapper::create(QHostAddress::LocalHost, 50004);
        const UidType uid = UidType::fromString(QStringLiteral("ab"));
        const auto delay = factory.createFeature(QStringLiteral("Delay"), wrapper, uid);
        EXPECT_NE(dynamic_cast<DeviceFeatures::Delay*>(delay.get()), nullptr);
        // Asking by interface name yields the concrete class, whose names end with the class name.
        const auto info = factory.createFeature(QStringLiteral("IDeviceInfo"), wrapper, uid);
        EXPECT_NE(dynamic_cast<DeviceFeatures::DeviceInfo*>(info.get()), nullptr);
        EXPECT_EQ(info->names().constLast(), QStringLiteral("DeviceInfo"));
        const auto voicing = factory.createFeature(QStringLiteral("IVoicing"), wrapper, uid);
        EXPECT_NE(dynamic_cast<DeviceFeatures::Voicing*>(voicing.get()), nullptr);
        const auto bands = factory.createFeature(QStringLiteral("IBPEQ"), wrapper, uid);
        EXPECT_NE(dynamic_cast<DeviceFeatures::BPEQ*>(bands.get()), nullptr);
        const auto biquads = factory.createFeature(QStringLiteral("BiquadsSettings"), wrapper, uid);
        EXPECT_NE(dynamic_cast<DeviceFeatures::BiquadsSettings*>(biquads.get()), nullptr);
    }
    // Runs posted events and deferred deletions a few times, so that objects scheduled for
    // deletion when the scope closed are destroyed within this test.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace
