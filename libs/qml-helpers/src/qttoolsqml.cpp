/*
 * Registers the library's QML helper types with the QML type system in one call, and passes the
 * engine to the parts that need it: QmlControls receives it through init, and JsTransformer keeps
 * its address in a static member. Because the QmlUtils singleton is created here, this function
 * has to run on the main thread.
 */
#include <qml-helpers/qttoolsqml.h>

#include <qml-helpers/abstracttransformer.h>
#include <qml-helpers/filewatcher.h>
#include <qml-helpers/geometry.h>
#include <qml-helpers/jstransformer.h>
#include <qml-helpers/listmodelitemproxy.h>
#include <qml-helpers/listmodeltools.h>
#include <qml-helpers/mergedlistmodel.h>
#include <qml-helpers/multibinding.h>
#include <qml-helpers/multibindingitem.h>
#include <qml-helpers/numericalvalidator.h>
#include <qml-helpers/numericvalidatorint.h>
#include <qml-helpers/pathelider.h>
#include <qml-helpers/polygon.h>
#include <qml-helpers/qmlcontrols.h>
#include <qml-helpers/qmlutils.h>
#include <qml-helpers/scalenum.h>

#include <QQmlEngine>

namespace QtTools {
namespace Qml {

void registerAll(QQmlEngine& engine)
{
    // QmlControls is the only registration that takes the engine, and it runs first.
    QmlControls::init(engine);
    FileWatcher::registerTypes();
    PathElider::registerTypes();
    ListModelItemProxy::registerTypes();
    ListModelTools::registerTypes();
    Multibinding::registerTypes();
    MultibindingItem::registerTypes();
    // ScaleNum::registerTypes calls this again further down, so this registration runs at least
    // twice in one call.
    AbstractTransformer::registerTypes();
    JsTransformer::registerTypes();
    // Only the address is stored, so the engine has to stay alive for as long as JsTransformer may
    // use this pointer.
    JsTransformer::s_jsEngine = &engine;
    ScaleNum::registerTypes();
    NumericalValidator::registerTypes();
    NumericValidatorInt::registerTypes();
    // Made here, on the main thread: the image provider uses it from the
    // image-loader thread.
    QmlUtils::instance();
    QmlUtils::registerTypes();
    Geometry::registerTypes();
    Polygon::registerTypes();
    MergedListModel::registerTypes();
}

} // namespace Qml
} // namespace QtTools
