// The device detector on the real network, for the namespace test: a fake
// loudspeaker on 127.0.0.1 at the port given, and the detector as the
// application makes it. Standard output gets "loudspeaker <port>" once the
// fake listens, "connected <name> <address> <port>" and "disconnected ..."
// for the detector's reports, and "log <severity> <module> <message>" for
// every log record. With --hold-mdns-port it first takes port 5353 for
// itself, as a program that does not share it would.

#include <L01-base-types/devicedetector.h>

#include <fake_loudspeaker/fakeloudspeaker.h>
#include <logging/modulelogger.h>
#include <logging/sinks.h>

#include <QCoreApplication>
#include <QUdpSocket>

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

namespace {

class StdoutSink : public Logging::ISink
{
public:
    void write(const std::vector<unsigned char>&, const Logging::Record& record) override
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        std::printf("log %d %s %s\n", int(record.severity()),
                    record.moduleName() ? record.moduleName() : "-",
                    std::string(record.messageView()).c_str());
        std::fflush(stdout);
    }

private:
    std::mutex m_mutex;
};

void report(const char* what, const SomeLowDeviceId& id)
{
    const auto* discovered = std::get_if<LowZeroConfDeviceId>(&id);
    if (!discovered)
        return;
    std::printf("%s %s %s %u\n", what, qPrintable(discovered->canonicalName),
                qPrintable(discovered->hostAddress.toString()), unsigned(discovered->port));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 2)
        return 2;

    Logging::Internal::DefaultLoggerHolder holder;
    holder.logger()->setMode(Logging::Logger::Synchronous);
    holder.logger()->pipeline().reset();
    holder.logger()->pipeline().sinks().add(std::make_shared<StdoutSink>());
    holder.setReady();

    FakeLoudspeaker loudspeaker;
    if (!loudspeaker.listen(quint16(arguments.at(1).toUInt())))
        return 3;
    std::printf("loudspeaker %u\n", unsigned(loudspeaker.port()));
    std::fflush(stdout);

    QUdpSocket mdnsPort;
    if (arguments.contains(QStringLiteral("--hold-mdns-port")) &&
        !mdnsPort.bind(QHostAddress::AnyIPv4, 5353, QUdpSocket::DontShareAddress))
        return 4;

    DeviceDetector detector;
    QObject::connect(&detector, &DeviceDetector::connected,
                     [](const SomeLowDeviceId& id) { report("connected", id); });
    QObject::connect(&detector, &DeviceDetector::disconnected,
                     [](const SomeLowDeviceId& id) { report("disconnected", id); });
    return app.exec();
}
