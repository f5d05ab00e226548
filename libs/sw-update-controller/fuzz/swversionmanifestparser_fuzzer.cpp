// Feeds arbitrary bytes to the manifest parser: any input gives a value or
// nothing, never a crash, a hang or an escaping exception; a value always
// names an https page.

#include <sw-update-controller/swversionmanifestparser.h>

#include <tessel_test/silentlogger.h>

#include <QUrl>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A ready logger that writes nowhere, so that records do not pile up.
    static const tessel_test::SilentLogger logger;
    static const QtMessageHandler previous = qInstallMessageHandler(quiet);
    Q_UNUSED(previous)

    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    const auto info = SwVersionManifestParser::parseManifest(bytes);
    if (info) {
        const QUrl url(info->infoUrl, QUrl::StrictMode);
        if (url.scheme() != QLatin1String("https") || url.host().isEmpty())
            std::abort();
    }
    return 0;
}
