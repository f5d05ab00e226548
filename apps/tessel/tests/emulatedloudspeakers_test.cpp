// The emulated loudspeakers of the environment variable, injected into a
// device detector kept off the network, become controllers of the device
// list.

#include "emulatedloudspeakers.h"

#include <L06-devices-container/deviceinfocollection.h>
#include <L06-devices-container/devicesfactory.h>
#include <L06-devices-container/deviceslist.h>

#include <L05-device-controller/statehandler.h>

#include <L03-features/DeviceFeatures/registrator.h>

#include <L02-features-base/devicefeaturesfactorysingleton.h>

#include <L01-base-types/devicedetector.h>

#include <fake_mdns_transport/fakemdnstransport.h>

#include <tessel_test/eventloop.h>
#include <tessel_test/logcapture.h>

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gmock/gmock.h>

namespace {

using testing::ElementsAre;
using velt::EmulatedLoudspeakers::fromList;

TEST(EmulatedLoudspeakers, oneIdPerListedName)
{
    const QList<LowEmulatedDeviceId> ids = fromList(QStringLiteral("Wren, Heron,,Wren"));
    ASSERT_EQ(ids.size(), 3);
    EXPECT_EQ(ids[0].canonicalName, QStringLiteral("EmulatedLumo-Wren-1"));
    EXPECT_EQ(ids[1].canonicalName, QStringLiteral("EmulatedLumo-Heron-2"));
    EXPECT_EQ(ids[2].canonicalName, QStringLiteral("EmulatedLumo-Wren-3"));
    EXPECT_EQ(ids[1].modelId, QStringLiteral("Heron"));
    EXPECT_EQ(ids[0].ip, QHostAddress(QStringLiteral("127.0.0.1")));
    EXPECT_NE(ids[0].uid, ids[2].uid);
    EXPECT_NE(ids[0].uid, UidType());
    // The same name gives the same uid at every start.
    EXPECT_EQ(fromList(QStringLiteral("Wren"))[0].uid, ids[0].uid);
    EXPECT_TRUE(fromList(QString()).isEmpty());
}

TEST(EmulatedLoudspeakers, environmentVariableGivesOneReadyController)
{
    QTemporaryDir folder;
    qputenv("XDG_CONFIG_HOME", folder.path().toLocal8Bit());
    QCoreApplication::setOrganizationName(QStringLiteral("Velt"));
    QCoreApplication::setApplicationName(QStringLiteral("Tessel"));

    DeviceFeaturesFactorySingleton features;
    DeviceFeatures::Registrator::registerAll();
    DevicesFactory factory;
    DeviceInfoCollection catalogue;
    // Its browser on a network of the test's own: nothing is announced.
    DeviceDetector detector(FakeMdnsTransport::offNetworkBrowser());
    DevicesList list(detector);

    qputenv(velt::EmulatedLoudspeakers::variableName, "Wren");
    velt::EmulatedLoudspeakers::injectFromEnvironment(detector);
    qunsetenv(velt::EmulatedLoudspeakers::variableName);

    ASSERT_EQ(list.devices().size(), 1);
    const DeviceControllerPtr controller = list.devices().front();
    EXPECT_EQ(controller->codename(), QStringLiteral("Wren"));
    EXPECT_TRUE(tessel_test::waitFor(
        [&] { return controller->stateHandler()->state() == StateHandler::IsReady; }));

    velt::EmulatedLoudspeakers::injectFromEnvironment(detector);
    EXPECT_EQ(list.devices().size(), 1);
    QThreadPool::globalInstance()->waitForDone();
}

// Names are the catalogue's code names, case and all; any other is left out
// with a warning that names it and the valid names.
TEST(EmulatedLoudspeakers, unknownNamesAreReportedAndLeftOut)
{
    DeviceInfoCollection catalogue;
    DeviceDetector detector(FakeMdnsTransport::offNetworkBrowser());
    tessel_test::LogCapture& log = tessel_test::LogCapture::instance();
    log.clear();

    qputenv(velt::EmulatedLoudspeakers::variableName, "wren,Lark,Robin");
    velt::EmulatedLoudspeakers::injectFromEnvironment(detector);
    qunsetenv(velt::EmulatedLoudspeakers::variableName);

    ASSERT_EQ(detector.listAllDevices().size(), 1);
    std::vector<std::string> warnings;
    for (std::size_t i = 0; i < log.messages().size(); ++i) {
        if (log.severities().at(i) == Logging::Warn)
            warnings.push_back(log.messages().at(i));
    }
    // Texts are quoted by the log.
    const std::string names = "; the names (case matters) are \"Lark, Wren, Finch, Heron\"";
    EXPECT_THAT(
        warnings,
        ElementsAre("TESSEL_EMULATED_LOUDSPEAKERS: no loudspeaker is called \"wren\"" + names,
                    "TESSEL_EMULATED_LOUDSPEAKERS: no loudspeaker is called \"Robin\"" + names));
}

} // namespace
