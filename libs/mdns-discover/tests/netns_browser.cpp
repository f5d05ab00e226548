// The browser on the real network, for the namespace test: it browses
// "_oca._udp.local" and writes one line to standard output for every
// report, "update <name> <address> <port>" or "removed <name>", and its
// diagnostic texts to standard error.

#include <mdns-discover/mdnsdiscover.h>

#include <QCoreApplication>
#include <QTextStream>

#include <chrono>
#include <cstdio>

using namespace std::chrono_literals;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);

    mdns_discover::MdnsDiscover browser({QStringLiteral("_oca._udp.local")});
    browser.setAutoRejoinMulticastGroupOnEachDiscoveryEnabled(true);
    QObject::connect(&browser, &mdns_discover::MdnsDiscover::serviceUpdate,
                     [&](const QString& name, const QHostAddress& ip, ushort port) {
                         out << "update " << name << ' ' << ip.toString() << ' ' << port
                             << Qt::endl;
                     });
    QObject::connect(&browser, &mdns_discover::MdnsDiscover::serviceRemoved,
                     [&](const QString& name) { out << "removed " << name << Qt::endl; });
    QObject::connect(&browser, &mdns_discover::MdnsDiscover::dbg,
                     [&](const QString& text) { err << text << Qt::endl; });

    const auto [bound, text] = browser.initNetworking();
    if (!bound)
        return 1;
    browser.startDiscovery(2000ms, 2);
    return app.exec();
}
