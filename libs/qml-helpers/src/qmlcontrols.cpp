#include <qml-helpers/qmlcontrols.h>

#include <qml-helpers/imageproviderscaled.h>
#include <qml-helpers/listmodelitemproxy.h>
#include <qml-helpers/listmodeltools.h>

#include <QQmlEngine>

// The resource initialiser must be called from the global namespace.
static void initQmlControlsResource()
{
    Q_INIT_RESOURCE(QmlControls);
}

namespace QmlControls {

void init(QQmlEngine& engine)
{
    initQmlControlsResource();
    engine.addImportPath(QStringLiteral(":/QtTools"));
    engine.addImportPath(QStringLiteral("qrc:/QtTools"));
    // Repeater2 is built on these two.
    ListModelItemProxy::registerTypes();
    ListModelTools::registerTypes();
    ImageProviderScaled::registerTypes(engine);
}

} // namespace QmlControls
