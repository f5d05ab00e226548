// The device detector on the real network, inside a network namespace of
// the test's own: Debian's python3-zeroconf announces a loudspeaker at
// 127.0.0.1 whose port a fake loudspeaker serves beside the detector, then
// withdraws it. And the detector beside a program holding port 5353.

#include <tessel_test/networknamespace.h>

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

using tessel_test::NamespaceProcess;
using tessel_test::NetworkNamespace;

// Both the responder script and the detector program get this port, so the port announced is the
// one the fake loudspeaker serves, and the expected report lines can be built from it.
constexpr int loudspeakerPort = 50002;

// Joins all lines a process has printed so far, so a failed expectation shows the whole output.
QString lines(const NamespaceProcess& process)
{
    return process.lines().join(QLatin1Char('\n'));
}

TEST(DetectorNetworkNamespace, announcedLoudspeakerIsConnectedAndItsWithdrawalReported)
{
    NetworkNamespace space(QStringLiteral("tessel-detector"));
    // Making a namespace needs rights to run ip netns, so the test is skipped rather than failed
    // where it can't be made.
    if (!space.created())
        GTEST_SKIP() << "No network namespace could be made (rights for ip netns needed): "
                     << space.error().toStdString();
    // Both processes run on this namespace's loopback, which must carry multicast before the
    // responder starts.
    ASSERT_TRUE(space.setUpLoopbackMulticast());

    NamespaceProcess responder(
        space, QStringLiteral("/usr/bin/python3"),
        {QStringLiteral(ZEROCONF_RESPONDER), QString::number(loudspeakerPort)});
    // The detector is started only once the responder reports that the loudspeaker is registered.
    ASSERT_TRUE(responder.waitForLine(QStringLiteral("registered")))
        << "python3-zeroconf did not start: " << responder.errors().toStdString();

    NamespaceProcess detector(space, QStringLiteral(NETNS_DETECTOR),
                              {QString::number(loudspeakerPort)});
    // The detector program prints this line only after its fake loudspeaker listens; if listening
    // fails it exits with code 3 and no line comes.
    ASSERT_TRUE(detector.waitForLine(QStringLiteral("loudspeaker %1").arg(loudspeakerPort)))
        << detector.errors().toStdString();
    const QString device = QStringLiteral("Lumo-1234 127.0.0.1 %1").arg(loudspeakerPort);
    ASSERT_TRUE(detector.waitForLine(QStringLiteral("connected ") + device))
        << lines(detector).toStdString() << '\n'
        << detector.errors().toStdString();
    // Log lines read "log <severity> <module> <message>", with the severity printed as its number.
    EXPECT_TRUE(detector.waitForLine(
        QStringLiteral("log 0 DeviceDetector Found new device: \"Lumo-1234\"")))
        << lines(detector).toStdString();

    // A newline on its input makes the responder withdraw the announcement, which it confirms with
    // "withdrawn".
    responder.write("\n");
    ASSERT_TRUE(responder.waitForLine(QStringLiteral("withdrawn")));
    EXPECT_TRUE(detector.waitForLine(QStringLiteral("disconnected ") + device))
        << lines(detector).toStdString();
    // The lost-device log gives the name in lower case, while the found log kept its case.
    EXPECT_TRUE(
        detector.waitForLine(QStringLiteral("log 0 DeviceDetector Device lost: \"lumo-1234\"")));
    // A second newline lets the responder finish, which must happen within 10 seconds.
    responder.write("\n");
    EXPECT_TRUE(responder.process().waitForFinished(10000));
}

TEST(DetectorNetworkNamespace, portHeldExclusivelyIsWarned)
{
    NetworkNamespace space(QStringLiteral("tessel-detector-held"));
    if (!space.created())
        GTEST_SKIP() << "No network namespace could be made (rights for ip netns needed): "
                     << space.error().toStdString();
    ASSERT_TRUE(space.setUpLoopbackMulticast());

    // With --hold-mdns-port, the program binds port 5353 without sharing before making the
    // detector, so the detector's own bind fails.
    NamespaceProcess detector(
        space, QStringLiteral(NETNS_DETECTOR),
        {QString::number(loudspeakerPort), QStringLiteral("--hold-mdns-port")});
    // That failure must appear as a severity-3 log line from the detector's multicast DNS browser.
    EXPECT_TRUE(detector.waitForLine(QStringLiteral(
        "log 3 DeviceDetector Multicast DNS browser: \"Binding to 0.0.0.0:5353 failed.\"")))
        << lines(detector).toStdString() << '\n'
        << detector.errors().toStdString();
}

} // namespace
