// The browser against a real responder: inside a network namespace of its
// own (loopback up, multicast on, a route for the multicast range), Debian's
// python3-zeroconf announces a loudspeaker at 127.0.0.1 and holds port 5353
// beside the browser, then withdraws it.

#include <tessel_test/networknamespace.h>

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

using tessel_test::NamespaceProcess;

constexpr int responderPort = 50001;

TEST(NetworkNamespace, realResponderIsFoundAndItsWithdrawalReported)
{
    tessel_test::NetworkNamespace space(QStringLiteral("tessel-mdns"));
    if (!space.created())
        GTEST_SKIP() << "No network namespace could be made (rights for ip netns needed): "
                     << space.error().toStdString();
    ASSERT_TRUE(space.setUpLoopbackMulticast());

    NamespaceProcess responder(
        space, QStringLiteral("/usr/bin/python3"),
        {QStringLiteral(ZEROCONF_RESPONDER), QString::number(responderPort)});
    ASSERT_TRUE(responder.waitForLine(QStringLiteral("registered")))
        << "python3-zeroconf did not start: " << responder.errors().toStdString();

    NamespaceProcess browser(space, QStringLiteral(MDNS_NETNS_BROWSER), {});
    const QString update =
        QStringLiteral("update Lumo-1234._oca._udp.local 127.0.0.1 %1").arg(responderPort);
    ASSERT_TRUE(browser.waitForLine(update)) << browser.lines().join('\n').toStdString() << '\n'
                                             << browser.errors().toStdString();
    // The browser shares port 5353 with the responder.
    EXPECT_TRUE(browser.errors().contains(QStringLiteral("Binding to 0.0.0.0:5353 succeeded.")));

    responder.write("\n");
    ASSERT_TRUE(responder.waitForLine(QStringLiteral("withdrawn")));
    EXPECT_TRUE(browser.waitForLine(QStringLiteral("removed lumo-1234._oca._udp.local")))
        << browser.lines().join('\n').toStdString();
    responder.write("\n");
    EXPECT_TRUE(responder.process().waitForFinished(10000));
}

} // namespace
