#include <L03-features/DeviceFeatures/biquadssettings.h>
#include <L03-features/DeviceFeatures/bpeq.h>
#include <L03-features/DeviceFeatures/delay.h>
#include <L03-features/DeviceFeatures/deviceinfo.h>
#include <L03-features/DeviceFeatures/registrator.h>
#include <L03-features/DeviceFeatures/voicing.h>

#include <L03-features/emulated/embiquadssettings.h>
#include <L03-features/emulated/embpeq.h>
#include <L03-features/emulated/emdelay.h>
#include <L03-features/emulated/emdeviceinfo.h>
#include <L03-features/emulated/emdeviceservices.h>
#include <L03-features/emulated/eminputgain.h>
#include <L03-features/emulated/eminputselection.h>
#include <L03-features/emulated/emoutputmode.h>
#include <L03-features/emulated/emsleep.h>
#include <L03-features/emulated/emvoicing.h>

#include "emulatedtest.h"

#include <L02-features-base/devicefeaturesfactorysingleton.h>

#include <L01-base-types/lumowrapper.h>
#include <L01-base-types/uidtype.h>

#include <tessel_test/logcapture.h>

#include <QCoreApplication>
#include <QHostAddress>

#include <gmock/gmock.h>

using namespace EmDeviceFeatures;
using testing::ElementsAre;

namespace {

// The registration lines of the loudspeaker-backed kinds.
std::vector<std::string> realKindLines(const std::vector<std::string>& lines)
{
    std::vector<std::string> real;
    for (const std::string& line : lines) {
        if (line.find("\"Em") == std::string::npos)
            real.push_back(line);
    }
    return real;
}

TEST(Registrator, RegistersTheFeaturesInTableOrder)
{
    tessel_test::LogCapture& log = tessel_test::LogCapture::instance();
    {
        DeviceFeaturesFactorySingleton factory;
        log.clear();
        DeviceFeatures::Registrator::registerAll();
        EXPECT_THAT(realKindLines(log.messages()),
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

        const auto wrapper = LumoWrapper::create(QHostAddress::LocalHost, 50004);
        const UidType uid = UidType::fromString(QStringLiteral("ab"));
        const auto delay = factory.createFeature(QStringLiteral("Delay"), wrapper, uid);
        EXPECT_NE(dynamic_cast<DeviceFeatures::Delay*>(delay.get()), nullptr);
        const auto info = factory.createFeature(QStringLiteral("DeviceInfo"), wrapper, uid);
        EXPECT_NE(dynamic_cast<DeviceFeatures::DeviceInfo*>(info.get()), nullptr);
        EXPECT_EQ(info->names().constLast(), QStringLiteral("DeviceInfo"));
        const auto bands = factory.createFeature(QStringLiteral("BPEQ"), wrapper, uid);
        EXPECT_NE(dynamic_cast<DeviceFeatures::BPEQ*>(bands.get()), nullptr);
        const auto biquads = factory.createFeature(QStringLiteral("BiquadsSettings"), wrapper, uid);
        EXPECT_NE(dynamic_cast<DeviceFeatures::BiquadsSettings*>(biquads.get()), nullptr);
        const auto voicing = factory.createFeature(QStringLiteral("Voicing"), wrapper, uid);
        EXPECT_NE(dynamic_cast<DeviceFeatures::Voicing*>(voicing.get()), nullptr);
    }
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// A twin made by name, asked one read through its own class.
template <typename Twin, typename Read>
bool answers(const std::shared_ptr<IDeviceFeature>& feature, Read read)
{
    auto* twin = dynamic_cast<Twin*>(feature.get());
    if (!twin)
        return false;
    auto future = (twin->*read)();
    return emulated_test::waitForFinished(future) && !future.isCanceled();
}

struct TwinCase
{
    const char* interfaceName;
    const char* className;
    std::function<bool(const std::shared_ptr<IDeviceFeature>&)> answers;
};

const std::vector<TwinCase> twinCases{
    {"IBPEQ", "EmBPEQ", [](auto f) { return answers<EmBPEQ>(f, &EmBPEQ::getBass); }},
    {"IDelay", "EmDelay",
     [](auto f) { return answers<EmDelay>(f, &EmDelay::getMillisecondDelay); }},
    {"IDeviceInfo", "EmDeviceInfo",
     [](auto f) { return answers<EmDeviceInfo>(f, &EmDeviceInfo::getDeviceName); }},
    {"IDeviceServices", "EmDeviceServices",
     [](auto f) { return answers<EmDeviceServices>(f, &EmDeviceServices::getFwDate); }},
    {"IInputSelection", "EmInputSelection",
     [](auto f) { return answers<EmInputSelection>(f, &EmInputSelection::getSelectedInput); }},
    {"IInputGain", "EmInputGain",
     [](auto f) { return answers<EmInputGain>(f, &EmInputGain::getGain); }},
    {"IBiquadsSettings", "EmBiquadsSettings",
     [](auto f) {
         return answers<EmBiquadsSettings>(f, &EmBiquadsSettings::getAllFiltersDirectCoeffs);
     }},
    {"IVoicing", "EmVoicing", [](auto f) { return answers<EmVoicing>(f, &EmVoicing::getVoicing); }},
    {"IOutputMode", "EmOutputMode",
     [](auto f) { return answers<EmOutputMode>(f, &EmOutputMode::getOutputMode); }},
    {"ISleep", "EmSleep", [](auto f) { return answers<EmSleep>(f, &EmSleep::getSleepState); }},
};

using RegistratorTwins = emulated_test::EmulatedTest;

TEST_F(RegistratorTwins, TwinsRegisteredLastInTableOrder)
{
    DeviceFeaturesFactorySingleton factory;
    log.clear();
    DeviceFeatures::Registrator::registerAll();

    const std::vector<std::string> lines = log.messages();
    const std::size_t realKinds = realKindLines(lines).size();
    ASSERT_EQ(lines.size(), realKinds + twinCases.size());
    std::size_t entries = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines.at(i);
        EXPECT_NE(line.find("{Container; Size: 2; "), std::string::npos) << line;
        entries += 2;
        if (i < realKinds)
            continue;
        const TwinCase& twin = twinCases.at(i - realKinds);
        EXPECT_EQ(line,
                  std::string("Register feature, names: {Container; Size: 2; Data = \"") +
                      twin.interfaceName + "\", \"" + twin.className + "\"}");
    }
    // Every kind under its class name and its interface name: ten kinds
    // over the loudspeaker, ten twins.
    EXPECT_EQ(realKinds, 10u);
    EXPECT_EQ(entries, 40u);
}

TEST_F(RegistratorTwins, ClassAndInterfaceNamesMakeWorkingTwins)
{
    DeviceFeaturesFactorySingleton factory;
    DeviceFeatures::Registrator::registerAll();

    const std::shared_ptr<LumoWrapper> noWrapper;
    for (const TwinCase& twin : twinCases) {
        for (const char* name : {twin.className, twin.interfaceName}) {
            SCOPED_TRACE(name);
            const auto feature = factory.createFeature(QString::fromLatin1(name), noWrapper, uid);
            ASSERT_NE(feature, nullptr);
            EXPECT_EQ(feature->names(),
                      QStringList({QString::fromLatin1(twin.interfaceName),
                                   QString::fromLatin1(twin.className)}));
            EXPECT_EQ(std::dynamic_pointer_cast<IDeviceFeatureOnTransport>(feature)->transportPtr(),
                      nullptr);
            EXPECT_EQ(std::dynamic_pointer_cast<IDeviceFeatureOnTransport>(feature)->uid(), uid);
            EXPECT_TRUE(twin.answers(feature));
        }
    }
}

} // namespace
