#pragma once

#include <QQuickImageProvider>

class QQmlEngine;

// Serves image files scaled to the size a QML Image asks for through
// "image://QtTools-Scaled/<path>". Without state: it also runs in Qt's
// image-loader thread for asynchronous images.
class ImageProviderScaled : public QQuickImageProvider
{
public:
    ImageProviderScaled();

    // Adds a new provider to engine, which owns it, as "QtTools-Scaled".
    static void registerTypes(QQmlEngine& engine);

    // size receives the file's own size (invalid when it cannot be read).
    // Without a requested size of at least 1 x 1 the image is a transparent
    // 1 x 1 pixel; otherwise it is the file stretched to exactly that size.
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};
