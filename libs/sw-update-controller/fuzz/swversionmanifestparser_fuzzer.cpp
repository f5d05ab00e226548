// Feeds arbitrary bytes to the manifest parser: any input gives a value or
// nothing, never a crash, a hang or an escaping exception; a value always
// names an https page.

#include <sw-update-controller/swversionmanifestparser.h>

#include <logging/modulelogger.h>

#include <QUrl>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

// A ready logger that writes nowhere, so that records do not pile up.
Logging::Internal::DefaultLoggerHolder& silentLogger()
{
    static Logging::Internal::DefaultLoggerHolder holder;
    holder.logger()->setMode(Logging::Logger::Synchronous);
    holder.logger()->pipeline().reset();
    holder.setReady();
    return holder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static auto& logger = silentLogger();
    static const QtMessageHandler previous = qInstallMessageHandler(quiet);
    Q_UNUSED(logger)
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
