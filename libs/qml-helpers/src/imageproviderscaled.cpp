#include <qml-helpers/imageproviderscaled.h>

#include <qml-helpers/qmlutils.h>

#include <QQmlEngine>

ImageProviderScaled::ImageProviderScaled()
    : QQuickImageProvider(QQmlImageProviderBase::Image)
{
}

void ImageProviderScaled::registerTypes(QQmlEngine& engine)
{
    engine.addImageProvider(QStringLiteral("QtTools-Scaled"), new ImageProviderScaled);
}

QImage ImageProviderScaled::requestImage(const QString& id, QSize* size, const QSize& requestedSize)
{
    // The helpers used here only read their arguments: QmlUtils was made on
    // the main thread before any image was requested.
    const QmlUtils& utils = *QmlUtils::instance();
    if (size)
        *size = utils.imageSize(id);
    if (requestedSize.width() >= 1 && requestedSize.height() >= 1) {
        return QImage(utils.normalizePath(id))
            .scaled(requestedSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    QImage pixel(1, 1, QImage::Format_ARGB32);
    pixel.fill(Qt::transparent);
    return pixel;
}
