#include <qml-tools/screenavailablegeometry.h>

#include <QGuiApplication>
#include <QPoint>
#include <QQmlEngine>
#include <QScreen>

ScreenAvailableGeometry::ScreenAvailableGeometry() = default;

ScreenAvailableGeometry::~ScreenAvailableGeometry() = default;

void ScreenAvailableGeometry::registerTypes(const char* uri)
{
    // QML reads the screen's geometry only when it knows the pointer type,
    // which QtQuick.Window registers but a plain engine does not.
    qRegisterMetaType<QScreen*>();
    // The engine keeps a guarded pointer only and never deletes the object.
    if (auto* object = instance())
        QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
    qmlRegisterSingletonInstance<ScreenAvailableGeometry>(uri, 1, 0, "ScreenAvailableGeometry",
                                                          instance());
}

QScreen* ScreenAvailableGeometry::primaryScreen() const
{
    // A parentless object handed to QML would become the engine's to
    // delete; the screen belongs to the application.
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen)
        QQmlEngine::setObjectOwnership(screen, QQmlEngine::CppOwnership);
    return screen;
}

bool ScreenAvailableGeometry::isVisibleVirtualPosition(int virtualX, int virtualY) const
{
    return QGuiApplication::screenAt(QPoint(virtualX, virtualY)) != nullptr;
}
