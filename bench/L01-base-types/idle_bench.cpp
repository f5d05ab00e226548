// The cost of keeping loudspeakers connected while nothing happens: the
// device detector is told of N fake loudspeakers on 127.0.0.1, its wrappers
// connect to them with the system's timing, and once all are connected the
// process is left idle for a while. Reports the CPU time this process spent
// (per loudspeaker and in all), its context switches and the timer events
// it delivered, per second of wall time.
//
// The loudspeakers run in a child process (this program started with
// --serve N), so that only the connecting side is measured.
//
//   L01_base_types_bench [--loudspeakers 20,64] [--seconds 30]

#include <L01-base-types/devicedetector.h>

#include <fake_loudspeaker/fakeloudspeaker.h>
#include <fake_mdns_transport/fakemdnstransport.h>
#include <logging/logger.h>
#include <logging/modulelogger.h>
#include <logging/sinks.h>
#include <mdns-discover/mdnsdiscover.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Counts the timer events delivered on every thread of the process.
class CountingApplication : public QCoreApplication
{
public:
    using QCoreApplication::QCoreApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (event->type() == QEvent::Timer)
            timerEvents.fetch_add(1, std::memory_order_relaxed);
        return QCoreApplication::notify(receiver, event);
    }

    std::atomic<quint64> timerEvents{0};
};

// The loudspeakers' side: N fakes, their ports on standard output, served
// until the parent ends the process.
int serve(int count)
{
    std::vector<std::unique_ptr<FakeLoudspeaker>> loudspeakers;
    for (int i = 0; i < count; ++i) {
        auto loudspeaker = std::make_unique<FakeLoudspeaker>();
        loudspeaker->addStandardManagers();
        if (!loudspeaker->listen())
            return 1;
        std::printf("%u\n", unsigned(loudspeaker->port()));
        loudspeakers.push_back(std::move(loudspeaker));
    }
    std::fflush(stdout);
    return QCoreApplication::exec();
}

struct Usage
{
    double cpuSeconds = 0;
    long contextSwitches = 0;
};

Usage usageNow()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
    return {seconds(usage.ru_utime) + seconds(usage.ru_stime), usage.ru_nvcsw + usage.ru_nivcsw};
}

// Runs the event loop until done() holds or timeoutMs have passed.
template <typename Predicate>
bool runUntil(Predicate done, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

void runFor(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

bool measure(CountingApplication& app, int count, int seconds)
{
    QProcess loudspeakers;
    loudspeakers.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    loudspeakers.start(QCoreApplication::applicationFilePath(),
                       {QStringLiteral("--serve"), QString::number(count)});
    std::vector<quint16> ports;
    const bool started = runUntil(
        [&] {
            while (loudspeakers.canReadLine())
                ports.push_back(quint16(loudspeakers.readLine().trimmed().toUInt()));
            return int(ports.size()) == count || loudspeakers.state() == QProcess::NotRunning;
        },
        30000);
    if (!started || int(ports.size()) != count) {
        std::fprintf(stderr, "the fake loudspeakers did not start\n");
        return false;
    }

    auto browser = FakeMdnsTransport::offNetworkBrowser();
    mdns_discover::MdnsDiscover* const mdns = browser.get();
    int connected = 0;
    int disconnected = 0;
    {
        DeviceDetector detector(std::move(browser));
        QObject::connect(&detector, &DeviceDetector::connected, [&] { ++connected; });
        QObject::connect(&detector, &DeviceDetector::disconnected, [&] { ++disconnected; });
        for (int i = 0; i < count; ++i) {
            const QString name =
                QStringLiteral("Lumo-%1._oca._udp.local").arg(i + 1, 4, 10, QChar('0'));
            const quint16 port = ports[std::size_t(i)];
            QMetaObject::invokeMethod(
                mdns, [=] { Q_EMIT mdns->serviceUpdate(name, QHostAddress::LocalHost, port); },
                Qt::BlockingQueuedConnection);
        }
        if (!runUntil([&] { return connected == count; }, 60000)) {
            std::fprintf(stderr, "%d of %d loudspeakers connected\n", connected, count);
            return false;
        }
        // What connecting set going settles before the idle time counts.
        runFor(3000);

        const Usage before = usageNow();
        const quint64 timersBefore = app.timerEvents.load();
        QElapsedTimer wall;
        wall.start();
        runFor(seconds * 1000);
        const double elapsed = double(wall.nsecsElapsed()) / 1e9;
        const Usage after = usageNow();
        const quint64 timers = app.timerEvents.load() - timersBefore;

        const double cpuPercent = 100.0 * (after.cpuSeconds - before.cpuSeconds) / elapsed;
        std::printf("loudspeakers %d, %.1f s idle: CPU %.3f %% of one core (%.4f %% per "
                    "loudspeaker), %.1f context switches/s, %.1f timer events/s, "
                    "%d still connected\n",
                    count, elapsed, cpuPercent, cpuPercent / count,
                    double(after.contextSwitches - before.contextSwitches) / elapsed,
                    double(timers) / elapsed, count - disconnected);
        std::fflush(stdout);
    }
    // The wrappers are deleted from the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    loudspeakers.kill();
    loudspeakers.waitForFinished();
    return disconnected == 0;
}

} // namespace

int main(int argc, char** argv)
{
    CountingApplication app(argc, argv);

    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption serveOption(
        QStringLiteral("serve"), QStringLiteral("Serve N fake loudspeakers."), QStringLiteral("N"));
    const QCommandLineOption countOption(QStringLiteral("loudspeakers"),
                                         QStringLiteral("Loudspeaker counts, comma-separated."),
                                         QStringLiteral("list"), QStringLiteral("20,64"));
    const QCommandLineOption secondsOption(QStringLiteral("seconds"),
                                           QStringLiteral("Idle time measured."),
                                           QStringLiteral("seconds"), QStringLiteral("30"));
    parser.addOptions({serveOption, countOption, secondsOption});
    parser.process(app);

    if (parser.isSet(serveOption))
        return serve(parser.value(serveOption).toInt());

    // The records go to a file, as the program's do, synchronously.
    QTemporaryDir logDir;
    const std::string logPath = logDir.filePath(QStringLiteral("idle.log")).toStdString();
    Logging::Internal::DefaultLoggerHolder holder;
    holder.logger()->setMode(Logging::Logger::Synchronous);
    holder.logger()->setAutoflush(true);
    holder.logger()->pipeline().sinks().clear();
    holder.logger()->pipeline().sinks().add(
        std::make_shared<Logging::Sinks::File>(logPath.c_str(), false));
    holder.setReady();

    const int seconds = parser.value(secondsOption).toInt();
    bool ok = true;
    for (const QString& count : parser.value(countOption).split(QLatin1Char(',')))
        ok = measure(app, count.toInt(), seconds) && ok;
    return ok ? 0 : 1;
}
