#include <qml-tools/macosscreengeometrynotifier.h>

#include <QQmlEngine>

// Holds the platform listener where there is one; this platform has none.
struct MacOSScreenGeometryNotifier::Private
{};

MacOSScreenGeometryNotifier::MacOSScreenGeometryNotifier()
    : d(std::make_unique<Private>())
{
}

MacOSScreenGeometryNotifier::~MacOSScreenGeometryNotifier() = default;

void MacOSScreenGeometryNotifier::registerTypes(const char* uri)
{
    if (auto* object = instance())
        QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
    qmlRegisterSingletonInstance<MacOSScreenGeometryNotifier>(
        uri, 1, 0, "MacOSScreenGeometryNotifier", instance());
}
