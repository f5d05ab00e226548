#include <qml-helpers/qmlasync/qml.h>

#include <QQmlEngine>
#include <QString>

// The resource lives in a static library: nothing pulls it in but this call,
// which must be made outside any namespace.
static void initResources()
{
    Q_INIT_RESOURCE(Qml);
}

namespace QmlAsync {
namespace Qml {

void init(QQmlEngine& engine)
{
    initResources();
    engine.addImportPath(QStringLiteral(":/QmlAsync"));
    engine.addImportPath(QStringLiteral("qrc:/QmlAsync"));
}

} // namespace Qml
} // namespace QmlAsync
