// The browser against a real responder: inside a network namespace of its
// own (loopback up, multicast on, a route for the multicast range), Debian's
// python3-zeroconf announces a loudspeaker at 127.0.0.1 and holds port 5353
// beside the browser, then withdraws it.

#include <tessel_test/eventloop.h>

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

using tessel_test::waitFor;

namespace {

constexpr int responderPort = 50001;

int run(const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral("ip"), arguments);
    if (!process.waitForFinished(30000))
        return -1;
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// A network namespace, deleted with this object.
class NetworkNamespace
{
public:
    NetworkNamespace()
        : m_name(QStringLiteral("tessel-mdns-%1").arg(QCoreApplication::applicationPid()))
    {
        QProcess add;
        add.start(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("add"), m_name});
        m_created = add.waitForFinished(30000) && add.exitStatus() == QProcess::NormalExit &&
            add.exitCode() == 0;
        if (!m_created)
            m_error =
                QString::fromLocal8Bit(add.readAllStandardError()).trimmed() + add.errorString();
    }

    ~NetworkNamespace()
    {
        if (m_created)
            run({QStringLiteral("netns"), QStringLiteral("delete"), m_name});
    }

    bool created() const { return m_created; }
    QString error() const { return m_error; }

    // Runs ip with arguments inside the namespace.
    int ip(const QStringList& arguments) const
    {
        return run(QStringList{QStringLiteral("-n"), m_name} + arguments);
    }

    // The arguments that start program inside the namespace through ip.
    QStringList exec(const QString& program, const QStringList& arguments) const
    {
        return QStringList{QStringLiteral("netns"), QStringLiteral("exec"), m_name, program} +
            arguments;
    }

private:
    QString m_name;
    bool m_created = false;
    QString m_error;
};

// A program inside the namespace whose output is read line by line; ended
// with this object.
class NamespaceProcess
{
public:
    NamespaceProcess(const NetworkNamespace& space, const QString& program,
                     const QStringList& arguments)
    {
        m_process.start(QStringLiteral("ip"), space.exec(program, arguments));
    }

    ~NamespaceProcess()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // Waits until a line of standard output equals line.
    bool waitForLine(const QString& line, int timeoutMs = 30000)
    {
        return waitFor(
            [&] {
                while (m_process.canReadLine()) {
                    const QString read = QString::fromUtf8(m_process.readLine()).trimmed();
                    m_lines.append(read);
                    if (read == line)
                        return true;
                }
                return false;
            },
            timeoutMs);
    }

    void write(const QByteArray& bytes) { m_process.write(bytes); }
    QString errors() { return QString::fromUtf8(m_process.readAllStandardError()); }
    QStringList lines() const { return m_lines; }
    QProcess& process() { return m_process; }

private:
    QProcess m_process;
    QStringList m_lines;
};

TEST(NetworkNamespace, realResponderIsFoundAndItsWithdrawalReported)
{
    NetworkNamespace space;
    if (!space.created())
        GTEST_SKIP() << "No network namespace could be made (rights for ip netns needed): "
                     << space.error().toStdString();
    ASSERT_EQ(space.ip({"link", "set", "lo", "up"}), 0);
    ASSERT_EQ(space.ip({"link", "set", "lo", "multicast", "on"}), 0);
    ASSERT_EQ(space.ip({"route", "add", "224.0.0.0/4", "dev", "lo"}), 0);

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
