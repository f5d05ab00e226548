#pragma once

// A network namespace of the test's own, and programs run inside it, for
// tests that need the real network stack (multicast, port 5353) without
// touching the machine's own network.
//
//     tessel_test::NetworkNamespace space(QStringLiteral("tessel-mdns"));
//     if (!space.created())
//         GTEST_SKIP() << "No network namespace: " << space.error().toStdString();
//     tessel_test::NamespaceProcess program(space, path, arguments);
//     ASSERT_TRUE(program.waitForLine(QStringLiteral("ready")));

#include <tessel_test/eventloop.h>

#include <QCoreApplication>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace tessel_test {

namespace Internal {

inline int runIp(const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral("ip"), arguments);
    if (!process.waitForFinished(30000))
        return -1;
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

} // namespace Internal

// A network namespace named prefix-<pid>, deleted with this object.
class NetworkNamespace
{
public:
    explicit NetworkNamespace(const QString& prefix)
        : m_name(QStringLiteral("%1-%2").arg(prefix).arg(QCoreApplication::applicationPid()))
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
            Internal::runIp({QStringLiteral("netns"), QStringLiteral("delete"), m_name});
    }

    NetworkNamespace(const NetworkNamespace&) = delete;
    NetworkNamespace& operator=(const NetworkNamespace&) = delete;

    bool created() const { return m_created; }
    QString error() const { return m_error; }

    // Runs ip with arguments inside the namespace; its exit code.
    int ip(const QStringList& arguments) const
    {
        return Internal::runIp(QStringList{QStringLiteral("-n"), m_name} + arguments);
    }

    // Loopback up with multicast and a route for the multicast range: the
    // whole network a multicast DNS responder and browser need.
    bool setUpLoopbackMulticast() const
    {
        return ip({QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"),
                   QStringLiteral("up")}) == 0 &&
            ip({QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"),
                QStringLiteral("multicast"), QStringLiteral("on")}) == 0 &&
            ip({QStringLiteral("route"), QStringLiteral("add"), QStringLiteral("224.0.0.0/4"),
                QStringLiteral("dev"), QStringLiteral("lo")}) == 0;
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

    NamespaceProcess(const NamespaceProcess&) = delete;
    NamespaceProcess& operator=(const NamespaceProcess&) = delete;

    // Waits until a line of standard output equals line; every line read
    // is kept.
    bool waitForLine(const QString& line, int timeoutMs = 30000)
    {
        if (m_lines.contains(line))
            return true;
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

} // namespace tessel_test
